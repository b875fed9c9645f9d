/*
 * Answers tel URLs by showing an alert with the number and recording a call when the button other
 * than cancel is tapped. open makes a Question that serves as the alert's delegate and keeps it in
 * m_question. Its clickedButtonAtIndex appends the number to m_calls, and its
 * didDismissWithButtonIndex makes the application active again and clears m_question, which lets
 * open ask about the next URL.
 */
#include "platform/ui/phone_stand_in.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"

#include <cctype>

namespace ui {

class PhoneStandIn::Question final : public AlertViewDelegate {
public:
    explicit Question(std::string number) : m_number(std::move(number)) { }

    void clickedButtonAtIndex(AlertView& alert, long index) override
    {
        // Any button other than the cancel button counts as placing the call.
        if (index != alert.cancelButtonIndex())
            PhoneStandIn::shared().m_calls.push_back(m_number);
    }
    void didDismissWithButtonIndex(AlertView&, long) override
    {
        auto& application = Application::sharedApplication();
        if (application.isLaunched())
            application.becomeActive();
        auto& phone = PhoneStandIn::shared();
        // Clears the slot only when it still holds this question, so a question opened after reset
        // is not dropped by an older alert's dismissal.
        if (phone.m_question.get() == this)
            phone.m_question.reset();
    }

private:
    std::string m_number;
};

PhoneStandIn& PhoneStandIn::shared()
{
    static auto* phone = new PhoneStandIn();
    return *phone;
}

void PhoneStandIn::install()
{
    // The handler captures this; shared never destroys its instance, so the pointer stays valid.
    URLSchemeRegistry::shared().registerProgram(std::string(PhoneProgramName), { "tel" },
        [this](const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) { open(url); });
}

std::string PhoneStandIn::numberOfURL(const ns::URL& url)
{
    auto scheme = url.scheme();
    if (!scheme)
        return {};
    std::string lower = *scheme;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "tel")
        return {};
    std::string rest = url.resourceSpecifier();
    if (rest.rfind("//", 0) == 0)
        rest.erase(0, 2);
    return ns::percentUnescape(rest).value_or(rest);
}

void PhoneStandIn::open(const std::shared_ptr<ns::URL>& url)
{
    std::string number = url ? numberOfURL(*url) : std::string();
    // One question at a time, as the device asks.
    if (number.empty() || m_question)
        return;
    m_question = std::make_shared<Question>(number);
    auto alert = AlertView::create(number, "", m_question, std::string("取消"), { "呼叫" });
    auto& application = Application::sharedApplication();
    if (application.isLaunched())
        application.resignActive();
    alert->show();
}

void PhoneStandIn::reset()
{
    m_calls.clear();
    m_question.reset();
}

} // namespace ui
