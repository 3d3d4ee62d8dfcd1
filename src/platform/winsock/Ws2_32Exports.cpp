// ws2_32's export table: the functions that GetProcAddress finds in ws2_32.dll.
#include "PlatformWinsock.h"
#include "core/PlatformModule.h"

namespace platform {

// Pairs each exported name with the address of its function and wraps the pairs in one module
// description, built on the first call. Later calls return a reference to that same object, which
// lives until the program ends.
const PlatformModule& Ws2_32Module()
{
    // A function added to Ws2_32.cpp is found by name only once it has a row here; the
    // PlatformTest functions are left out.
    static const ModuleExport exports[] = {
        {"WSAStartup", Export(&WSAStartup)},
        {"WSACleanup", Export(&WSACleanup)},
        {"WSAGetLastError", Export(&WSAGetLastError)},
        {"WSASetLastError", Export(&WSASetLastError)},
        {"WSAAsyncSelect", Export(&WSAAsyncSelect)},
        {"socket", Export(&socket)},
        {"bind", Export(&bind)},
        {"listen", Export(&listen)},
        {"connect", Export(&connect)},
        {"accept", Export(&accept)},
        {"recv", Export(&recv)},
        {"send", Export(&send)},
        {"closesocket", Export(&closesocket)},
        {"shutdown", Export(&shutdown)},
        {"getsockname", Export(&getsockname)},
        {"htons", Export(&htons)},
        {"ntohs", Export(&ntohs)},
        {"htonl", Export(&htonl)},
        {"ntohl", Export(&ntohl)},
        {"inet_addr", Export(&inet_addr)},
    };
    static const PlatformModule module = ModuleTable("ws2_32.dll", exports);
    return module;
}

} // namespace platform
