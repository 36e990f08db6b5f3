// This process's own TCP connections on IPv4, found by their ports, for a server library that
// does not hand out its sockets: the development update server cuts its answers short with them.
#pragma once

#include <cstdint>

namespace qlm {

// Resets the connection from remotePort to localPort: the peer sees RST instead of an end of
// stream. The socket stays open for its owner to close. False when no such connection is found.
bool ResetOwnConnection(std::uint16_t localPort, std::uint16_t remotePort);

// Ends what this side sends on that connection (the peer reads the end of the stream) while it
// may still receive. False when no such connection is found.
bool EndOwnConnectionSending(std::uint16_t localPort, std::uint16_t remotePort);

}  // namespace qlm
