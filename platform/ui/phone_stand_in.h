// ui::PhoneStandIn: what opens tel URLs on this device (there is no telephone).
//
// For: openURL of a telephone number, which the device answers by asking first: an alert with the
// number, "取消" and "呼叫". "呼叫" places the call, which here is only recorded (calls()); the
// application resigns active while the question is shown and is active again after it.
// Not for: anything a call would do.
// Rules: main thread only. Registered with the scheme registry under PhoneProgramName whenever
// Application registers its own schemes (again after a registry reset).
#pragma once

#include "platform/foundation/url.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class AlertView;

inline constexpr std::string_view PhoneProgramName = "device.phone";

class PhoneStandIn {
public:
    static PhoneStandIn& shared();
    void install();

    // Asks whether to call the URL's number; nothing happens for a URL without one.
    void open(const std::shared_ptr<ns::URL>& url);
    // The number of a tel URL as shown ("tel://400-820-1234" gives "400-820-1234"); empty for
    // another URL.
    static std::string numberOfURL(const ns::URL& url);

    // For tests: the numbers called, in order.
    const std::vector<std::string>& calls() const { return m_calls; }
    void reset();

    PhoneStandIn(const PhoneStandIn&) = delete;
    PhoneStandIn& operator=(const PhoneStandIn&) = delete;

private:
    class Question;
    PhoneStandIn() = default;

    std::vector<std::string> m_calls;
    std::shared_ptr<Question> m_question;
};

} // namespace ui
