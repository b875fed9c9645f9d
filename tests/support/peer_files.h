// What the helpers that start a real server or proxy on loopback share: free ports to give it,
// its configuration files written and its logs read back, and the check that it listens.
#pragma once

#include <string>
#include <vector>

namespace diru::testing {

// `count` distinct loopback ports that were free a moment ago (the peer binds them at once).
// Throws when none can be had.
std::vector<int> freeLoopbackPorts(int count);
// True when something accepts a connection on the loopback port.
bool acceptsOnLoopback(int port);
// Writes a peer's file, readable by the unprivileged user a peer may drop to. Throws when it
// cannot be written.
void writePeerFile(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read (a log not written yet).
std::string readPeerFile(const std::string& path);

} // namespace diru::testing
