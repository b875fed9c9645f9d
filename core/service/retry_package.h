// RetryPackage: the finished request bodies of the requests that must reach the service in the
// end (deletions, order updates), kept in the property list "failed.info" (an array of texts) in
// the documents folder from the moment they are sent until the service took them.
//
// Not for: sending (the client sends and resends what it records here) or any other command.
// Rules:
//  - One lock guards the bodies and the file: reply threads finish sends while the main thread
//    resends, and nothing recorded meanwhile may be lost.
//  - A body is in the file while it is being sent, first time or again, so a process that ends
//    before its answer sends it again at its next start (deleting twice is harmless, never
//    deleting is not). A send whose transfer fails leaves its body waiting for a resend.
//  - A body may carry a key (the order, or the order's number, it is about): a newer request of
//    the same key supersedes it, waiting or being sent, so that it is never sent after the newer
//    one and its failure is not kept.
//  - The file always holds what waits and what is being sent; it is removed when both are
//    empty, and replaced atomically otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace core {

class RetryPackage {
public:
    static constexpr std::string_view FileName = "failed.info";

    // A body being sent; `id` tells it apart from an equal body sent again.
    struct Sending {
        uint64_t id;
        std::string body;
        std::string key;
    };

    // Reads the file of the current sandbox in place of what is held; every body read waits.
    // `keyOf` gives each body's key. Answers whether the file held any body. A file that is not
    // an array of texts is set aside as "failed.info.corrupt" (its elements that are texts are kept).
    bool load(const std::function<std::string(const std::string&)>& keyOf = {});
    // Adds a waiting body and writes the file.
    void append(std::string body, std::string key = {});
    // Records a body about to be sent (written to the file before it goes) and answers its id.
    uint64_t beginSend(std::string body, std::string key = {});
    // Every waiting body, in order; they now count as being sent.
    std::vector<Sending> takeForResend();
    // Ends the send `id`; a failed transfer leaves its body waiting, unless it was superseded.
    // Answers whether it was still recorded (not superseded).
    bool finishSend(uint64_t id, bool transferFailed);
    // Forgets every body of `key`, waiting or being sent: a newer request stands for them.
    void supersede(const std::string& key);

    // The bodies waiting, in order (those being sent not included).
    std::vector<std::string> bodies() const;
    bool isEmpty() const;

    // Writes the file now (as `saveExpectionPack`).
    void save();
    // Forgets every waiting body and removes the file unless sends are under way.
    void removeAll();

    static std::string filePath();

private:
    struct Entry {
        uint64_t id;
        std::string body;
        std::string key;
    };
    void saveLocked() const;

    mutable std::mutex m_lock;
    uint64_t m_next_id = 1;
    std::vector<Entry> m_waiting;
    std::vector<Entry> m_sending;
};

} // namespace core
