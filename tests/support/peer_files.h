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

// The names of the user and group this process runs as. A server started as root keeps its
// workers as them: only they are sure to reach the test's folder, wherever TMPDIR is (a folder
// only its owner may enter, as `mktemp -d` makes, stops every other user on the way).
struct RunningUser {
    std::string user;
    std::string group;
    bool root = false;
};
RunningUser runningUser();
// Sends `request` to the loopback port and answers what came back before the peer closed or
// `seconds` passed (at most 64 KB); empty when nothing could be sent.
std::string askOnLoopback(int port, const std::string& request, double seconds = 10);
// The lines of what a server said that tell it was refused one of its files ("Permission
// denied", any case); empty when there are none.
std::string refusedFileLines(const std::string& said);

} // namespace diru::testing
