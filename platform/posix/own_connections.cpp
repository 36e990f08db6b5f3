/*
 * Finds a TCP connection of this process by its port pair and resets it or ends its sending side,
 * working on the descriptor that is already open.
 */
#include "platform/own_connections.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace qlm {

namespace {

// The descriptor of the connection, looked up among this process's open descriptors, or -1.
int FindConnection(std::uint16_t localPort, std::uint16_t remotePort) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = ::readdir(dir)) {
    int fd = 0;
    const auto [end, ec] = std::from_chars(e->d_name, e->d_name + std::strlen(e->d_name), fd);
    // The entries "." and ".." are not numbers and drop out here.
    if (ec != std::errc() || *end != '\0') continue;
    sockaddr_in peer{};
    sockaddr_in self{};
    socklen_t peerLength = sizeof peer;
    socklen_t selfLength = sizeof self;
    // Fails on files, pipes and unconnected sockets, the descriptor of this directory listing
    // included; IPv6 sockets are passed over.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET)
      continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0) continue;
    // Addresses play no part: the first descriptor with both ports wins.
    if (ntohs(peer.sin_port) == remotePort && ntohs(self.sin_port) == localPort) {
      found = fd;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool ResetOwnConnection(std::uint16_t localPort, std::uint16_t remotePort) {
  const int fd = FindConnection(localPort, remotePort);
  if (fd < 0) return false;
  // Disconnecting a TCP socket sends RST and leaves the descriptor valid.
  sockaddr none{};
  none.sa_family = AF_UNSPEC;
  return ::connect(fd, &none, sizeof none) == 0;
}

// Shuts down only the sending half, so the peer's remaining data can still be read; false if
// nothing matches.
bool EndOwnConnectionSending(std::uint16_t localPort, std::uint16_t remotePort) {
  const int fd = FindConnection(localPort, remotePort);
  return fd >= 0 && ::shutdown(fd, SHUT_WR) == 0;
}

}  // namespace qlm
