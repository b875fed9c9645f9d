// The application's sandbox: one folder holding Documents/, Library/Caches/,
// Library/Preferences/ and tmp/. Its root is $DIRU_HOME, else $XDG_DATA_HOME/diru, else
// ~/.local/share/diru (the home from the password database when HOME is unset; with none,
// NSInternalInconsistencyException rather than a folder other users can reach). The device
// folder ($DIRU_DEVICE_DIR, else device/ inside the sandbox root) holds what applications on the
// device share (pasteboards, URL schemes, inboxes, the push token). Every folder these answer is
// made the owner's alone (0700), also one an older version made open; one that cannot be (another
// user made it, in a place everyone may write) raises NSInternalInconsistencyException rather than
// be answered and written into. root() raises so too when the folder there is not ours.
// Tests give every case its own root through `setRoot`.
#pragma once

#include <optional>
#include <string>

namespace ns::sandbox {

std::string root();
std::string documentsDirectory();
std::string cachesDirectory();
std::string preferencesDirectory();
std::string temporaryDirectory();
std::string deviceDirectory();

// For a program that keeps its state in the sandbox, before it reads or writes anything there:
// checks that the sandbox and the device folder are the user's own with no folder in either that
// another user made (one an older version left open to everyone may hold one), and makes the
// sandbox's folders. Answers what keeps this process out, for a person: the refused folder. Empty
// when all is the user's own.
std::string checkForProcess();

// For the program that keeps its state in the sandbox alone (the application): checks as
// checkForProcess does, then holds the sandbox for the rest of the process's life (a lock on
// ".running" in its root, which names our pid), so that two copies never run over one home and
// neither writes its old state over what the other saved. Answers what keeps this process out, for
// a person: a refused folder, or the holder's pid. Empty once held.
std::string holdForProcess();

// Replaces the roots the environment gives (nullopt goes back to the environment).
void setRoot(std::optional<std::string> root);
void setDeviceDirectory(std::optional<std::string> directory);

} // namespace ns::sandbox
