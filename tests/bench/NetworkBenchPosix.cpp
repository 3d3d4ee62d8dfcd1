// The peer of the network benchmark: non-blocking loopback sockets and poll() in one thread.
#include "NetworkBenchPosix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace NetworkBenchPosix {

namespace {

// Holds one connected loopback pair in two globals, which Open() sets, MoveBlock() uses and
// Close() resets to -1. MoveBlock() plays both ends in a single thread, with poll() deciding
// whether to send or receive next. Open() has to succeed before a block is moved.
int g_sender = -1;
int g_receiver = -1;

void NonBlocking(int fd)
{
    // Reads the current flags first, so that the others stay set.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

bool Open()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, and getsockname reads it back for the
    // connect below.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    g_sender = socket(AF_INET, SOCK_STREAM, 0);
    // The listen queue completes the connection before accept() is called, so one thread can do
    // both while the sockets still block.
    if (connect(g_sender, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    g_receiver = accept(listener, nullptr, nullptr);
    close(listener);
    NonBlocking(g_sender);
    NonBlocking(g_receiver);
    return g_receiver >= 0;
}

void Close()
{
    close(g_sender);
    close(g_receiver);
    g_sender = g_receiver = -1;
}

bool MoveBlock(const char* payload, int size, char* received)
{
    // The length goes out in native byte order, which suits two ends in one process.
    const uint32_t header = static_cast<uint32_t>(size);
    const char* pieces[2] = {reinterpret_cast<const char*>(&header), payload};
    const size_t lengths[2] = {4, static_cast<size_t>(size)};
    int piece = 0;
    size_t sent = 0;
    size_t got = 0;
    uint32_t incoming = 0;
    size_t headerGot = 0;
    while (headerGot < 4 || got < incoming) {
        // Once header and payload are sent, the sender asks for no events; a writable socket would
        // otherwise wake poll() at once each time.
        pollfd fds[2] = {{g_sender, static_cast<short>(piece < 2 ? POLLOUT : 0), 0}, {g_receiver, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0) return false;
        if (piece < 2 && (fds[0].revents & POLLOUT)) {
            const ssize_t n = send(g_sender, pieces[piece] + sent, lengths[piece] - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            // A send may take only part of a piece, so the next piece starts only when this one is
            // complete.
            if (sent == lengths[piece]) {
                ++piece;
                sent = 0;
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                ssize_t n;
                if (headerGot < 4) {
                    n = recv(g_receiver, reinterpret_cast<char*>(&incoming) + headerGot, 4 - headerGot, 0);
                    if (n > 0) headerGot += static_cast<size_t>(n);
                } else if (got < incoming) {
                    // Asking for no more than the rest of the block keeps received within its
                    // size.
                    n = recv(g_receiver, received + got, incoming - got, 0);
                    if (n > 0) got += static_cast<size_t>(n);
                } else {
                    break;
                }
                // Nothing left to read for now: back to poll(), which also lets the sender go on.
                if (n <= 0) break;
            }
        }
    }
    return true;
}

} // namespace NetworkBenchPosix
