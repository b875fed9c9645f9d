// RetryPackage: the finished request bodies of deletions whose transfer failed, kept in the
// property list "failed.info" (an array of texts) in the documents folder until they are sent
// again.
//
// Not for: sending (the client resends what it takes from here) or any other command.
// Rules:
//  - One lock guards the bodies and the file: reply threads append while the main thread
//    resends, and nothing appended meanwhile may be lost.
//  - A resend takes every waiting body in one step; the taken bodies stay in the file until
//    their resend ends, so a process that dies meanwhile sends them again at its next start
//    (deleting twice is harmless, never deleting is not). A resend whose transfer fails puts
//    its body back.
//  - The file always holds what waits and what is being resent; it is removed when both are
//    empty, and replaced atomically otherwise.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace core {

class RetryPackage {
public:
    static constexpr std::string_view FileName = "failed.info";

    // Reads the file of the current sandbox in place of what is held. Answers whether the file
    // held any body. A file that is not an array of texts is set aside as "failed.info.corrupt"
    // (its elements that are texts are kept).
    bool load();
    // Adds a body and writes the file.
    void append(std::string body);
    // Every waiting body, in order; they now count as being resent.
    std::vector<std::string> takeForResend();
    // Ends the resend of one body taken by takeForResend; a failed transfer puts it back.
    void finishResend(const std::string& body, bool transferFailed);

    // The bodies waiting, in order (those being resent not included).
    std::vector<std::string> bodies() const;
    bool isEmpty() const;

    // Writes the file now (as `saveExpectionPack`).
    void save();
    // Forgets every waiting body and removes the file unless resends are under way.
    void removeAll();

    static std::string filePath();

private:
    void saveLocked() const;

    mutable std::mutex m_lock;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_resending;
};

} // namespace core
