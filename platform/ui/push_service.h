// ui::PushService: the device's push delivery, as a stand-in (this machine has no push network).
//
// For: registering for remote notifications (a device token), and delivering payloads to the
// running application: from a test hook, or from a local channel — a URL that answers the
// payloads waiting for this device's token (the local tracking service's
// `GET /push/pending?token=<hex>`), polled on the process clock.
// Not for: alerts, sounds or badges shown by the system while the application is not running.
// Rules:
//  - Main thread only. Results arrive on the main run loop (ui's pending work, which
//    ui::testing drops between cases), never inside the call that asked.
//  - The token is 32 bytes, made once per device and kept in the device folder
//    (`ns::sandbox::deviceDirectory()/push-token`), so it stays the same across launches.
//  - The channel's URL is setPushURL's, else $DIRU_PUSH_URL; "token=<hex>" is added to its
//    query. The answer is a JSON array of payloads, or an object whose "payloads" is one.
//    Polling starts when registration succeeds with a channel set, repeats every
//    `pollInterval()` seconds and stops on stopPolling (the application's termination).
//    A failed or malformed poll delivers nothing and polling goes on.
//  - Payloads that are not dictionaries are skipped. Every payload delivered is recorded.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class PushService {
public:
    static PushService& shared();

    // This device's token; nil only when the device folder cannot be written.
    std::shared_ptr<ns::Data> deviceToken();
    // Lower-case hex of the token, as the channel's query carries it.
    std::string deviceTokenHex();

    using RegistrationHandler = std::function<void(const std::shared_ptr<ns::Data>& token, const std::shared_ptr<ns::Error>& error)>;
    // Answers later with the token, or with the error the test hook set.
    void registerDevice(RegistrationHandler handler);
    bool isRegistered() const { return m_registered; }

    // Where payloads go (the application installs itself).
    std::function<void(const std::shared_ptr<ns::Dictionary>& payload)> on_payload;

    // Test hooks: the next registrations fail with this error (nil: they succeed); a payload
    // arrives as if pushed.
    void setRegistrationError(std::shared_ptr<ns::Error> error) { m_registration_error = std::move(error); }
    void deliverPayload(const std::shared_ptr<ns::Dictionary>& payload);

    // The local channel.
    std::optional<std::string> pushURL() const;
    void setPushURL(std::optional<std::string> url) { m_push_url = std::move(url); }
    double pollInterval() const { return m_poll_interval; }
    void setPollInterval(double seconds) { m_poll_interval = seconds > 0 ? seconds : 5; }
    bool isPolling() const { return m_polling; }
    void startPolling();
    void stopPolling();

    std::vector<std::shared_ptr<ns::Dictionary>> deliveredPayloads() const { return m_delivered; }
    // For tests: back to a fresh state (the token stays with the device folder).
    void reset();

    // The payloads of a channel answer; nullopt when it is not JSON of either shape.
    static std::optional<std::vector<std::shared_ptr<ns::Dictionary>>> payloadsFromJSON(std::string_view text);

    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

private:
    PushService() = default;
    void schedulePoll();
    void poll();
    void hand(const std::shared_ptr<ns::Dictionary>& payload);

    bool m_registered = false;
    bool m_polling = false;
    unsigned m_generation = 0;
    double m_poll_interval = 5;
    std::optional<std::string> m_push_url;
    std::shared_ptr<ns::Error> m_registration_error;
    std::vector<std::shared_ptr<ns::Dictionary>> m_delivered;
};

} // namespace ui
