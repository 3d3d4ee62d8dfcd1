// The loopback address of a Winsock family (AF_INET: 127.0.0.1, AF_INET6: ::1) with a port in
// network order, in the platform's layouts.
#pragma once

#include "PlatformWinsock.h"

// Fills *address (big enough for either family) and returns the length of its layout.
inline int LoopbackAddress(int family, USHORT port, sockaddr_in6* address)
{
    *address = sockaddr_in6{};
    if (family == AF_INET6) {
        address->sin6_family = AF_INET6;
        address->sin6_port = port;
        address->sin6_addr.u.Byte[15] = 1;
        return sizeof(sockaddr_in6);
    }
    auto* inet = reinterpret_cast<sockaddr_in*>(address);
    inet->sin_family = AF_INET;
    inet->sin_port = port;
    inet->sin_addr.s_addr = inet_addr("127.0.0.1");
    return sizeof(sockaddr_in);
}
