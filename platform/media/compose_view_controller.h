// media::ComposeViewController: what the mail and message composer stand-ins share — the sheet
// under a bar with Cancel and Send, finishing once, and the record of every composer that
// appeared (ComposeRecords).
//
// For: MailComposeViewController and MessageComposeViewController only.
// Not for: callers, which use those two classes.
// Rules:
//  - Create, present and finish on the main thread; contentChanged may be called from any
//    thread and refreshes the sheet on the main run loop.
//  - Cancel and Send call cancelTapped/sendTapped while the composer lives. As on the phone,
//    Send is greyed out while the composer has no recipient (blank entries do not count); it
//    comes on when one is given, by the caller or typed by the person into "To:" (entries
//    separated by "," or ";").
//  - ComposeRecords: one per composer class. A composer is recorded when it first appears; its
//    record is replaced when it finishes (or added then, if it never appeared since the last
//    reset). The front composer is the last one to appear that is still presented and has not
//    finished.
#pragma once

#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace media {

class ComposeSheet;

class ComposeViewController : public ui::NavigationController {
public:
    ~ComposeViewController() override;

    bool isFinished() const { return m_finished; }
    // Whether the composer has someone to send to; without one it cannot send.
    virtual bool hasRecipient() const = 0;

    // Where a composer's record is: the records' generation and the index in it.
    using RecordSlot = std::optional<std::pair<unsigned long, size_t>>;

protected:
    ComposeViewController();
    // Puts Cancel and Send on the bar, shows the sheet and fills it; called once from create().
    void setUpSheet();
    virtual void cancelTapped() = 0;
    virtual void sendTapped() = 0;
    virtual void refreshSheet() = 0;
    // The person typed these into "To:"; the sheet is left as it is (the field is being edited).
    virtual void recipientsTyped(std::vector<std::string> recipients) = 0;
    void contentChanged();
    // Sets Send on or off by hasRecipient(); the subclasses' refreshSheet calls it.
    void updateSendButton();
    // Whether the list holds an entry that is not blank.
    static bool anyRecipient(const std::vector<std::string>& recipients);
    // Marks the composer finished; false when it already was.
    bool markFinished();

    mutable std::mutex m_lock;
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<ComposeSheet> m_sheet;
    std::shared_ptr<ui::BarButtonItem> m_send;
    RecordSlot m_record;

private:
    bool m_finished = false;
};

template<typename Record>
class ComposeRecords {
public:
    using Slot = ComposeViewController::RecordSlot;

    // The composer appeared: records what it holds, unless it was recorded before.
    void appeared(Slot& slot, const std::shared_ptr<ComposeViewController>& composer, Record record)
    {
        if (slot)
            return;
        std::lock_guard guard(m_lock);
        slot = std::pair(m_generation, m_records.size());
        m_records.push_back(std::move(record));
        m_shown.push_back(composer);
    }

    // The composer finished: its record becomes what it holds now, with the result.
    void finished(Slot& slot, Record record)
    {
        std::lock_guard guard(m_lock);
        if (!slot || slot->first != m_generation) {
            slot = std::pair(m_generation, m_records.size());
            m_records.push_back(record);
        }
        m_records[slot->second] = std::move(record);
    }

    std::shared_ptr<ComposeViewController> front()
    {
        std::vector<std::weak_ptr<ComposeViewController>> shown;
        {
            std::lock_guard guard(m_lock);
            std::erase_if(m_shown, [](auto& weak) { return weak.expired(); });
            shown = m_shown;
        }
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            auto composer = it->lock();
            if (composer && !composer->isFinished() && composer->presentingViewController())
                return composer;
        }
        return nullptr;
    }

    std::vector<Record> all()
    {
        std::lock_guard guard(m_lock);
        return m_records;
    }

    // Forgets the records and the composers seen; canSend answers true again.
    void reset()
    {
        std::lock_guard guard(m_lock);
        m_records.clear();
        m_shown.clear();
        ++m_generation;
        canSend.store(true);
    }

    std::atomic<bool> canSend { true };

private:
    std::mutex m_lock;
    std::vector<Record> m_records;
    unsigned long m_generation = 0;
    // Main thread only: the composers that appeared, oldest first.
    std::vector<std::weak_ptr<ComposeViewController>> m_shown;
};

} // namespace media
