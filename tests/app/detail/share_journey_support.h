// Sharing a screenshot through the share kit's grid menu as a person does, from either way in:
// the order detail's more menu (the numbers masked first) or a long press on a tab root's title
// bar. What the journeys read back: every result tip shown, the kit's edit screen and its sign-in
// page, the share service stand-in's state, and the partner programs on the device that a share
// goes through (each answering as its mode file says and recording what came).
#pragma once

#include "tests/app/detail/journey_support.h"

#include "share/share_edit_view_controller.h"

#include "platform/graphics/image.h"
#include "platform/ui/web_view.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/share_open_api.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace detail_testing {

enum class ShareEntry {
    // The detail screen's more menu, "截图分享", on an order with one number made first.
    DetailMoreMenu,
    // A long press on the orders tab root's title bar.
    TabRootLongPress,
};

// A partner program installed on the device: its own sandbox, the device folder shared. It
// answers as "<name>.mode" in the device folder says, records what came as JSON lines in
// "<name>.jsonl", and leaves when idle; the destructor waits until it has.
class PartnerProgram {
public:
    PartnerProgram(std::string path, std::string name, std::string programId, std::vector<std::string> installArguments);
    ~PartnerProgram();
    PartnerProgram(const PartnerProgram&) = delete;
    PartnerProgram& operator=(const PartnerProgram&) = delete;

    void mode(const std::string& text) const;
    std::vector<nlohmann::json> records() const;

private:
    std::string m_name;
    std::string m_program_id;
    diru::testing::TemporaryDirectory m_home;
};

class ShareJourney : public JourneyTest {
protected:
    static constexpr const char* OrderNumber = "8806172635";

    explicit ShareJourney(ShareEntry entry = ShareEntry::DetailMoreMenu, diru::testing::ShareOpenApiService::Options service = {});
    ~ShareJourney() override;
    static void resetKit();

    // The screenshot sheet, reached from this journey's way in; the screen as it was drawn just
    // before is kept in m_screenBeforeSheet.
    void openScreenShotSheet();
    // Through the sheet's "分享" to the grid menu's button `title`, tapped; the tips heard
    // start afresh with the tap.
    void shareTo(const std::string& title);

    // Runs until `done` holds. Every result tip is heard as it is shown: the client's own
    // refresh may put "更新成功" over a share's tip within one pass of the loop.
    static bool runNotingTips(const std::function<bool()>& done, double seconds = 30) { return runUntil(done, seconds); }
    bool sawTip(const std::string& text) const;
    // Lets the share's ending play out and says whether either share tip showed.
    bool sawAShareTip();
    // A partner program answers in its own process, in real time, while this one's clock is
    // virtual and jumps whenever the process is idle: look again, without moving the clock.
    static bool waitForPartner(const std::function<bool()>& done);

    // The person types a recipient into the front composer's "To:" (it sends nothing without one).
    static void typeRecipient(const std::string& who);

    std::shared_ptr<share::VVSocialShareEditViewController> editScreen();
    // The edit screen's button by its place in the panel (401: the bar; 403 "取消", 404 "分享").
    std::shared_ptr<ui::View> panelButton(long tag);
    // The sign-in page inside the edit screen, loaded; nil when there is none.
    std::shared_ptr<ui::WebView> signInPage();
    static bool hasStoredToken(const std::string& type);
    bool shareWindowGone();
    nlohmann::json serviceState();
    // The picture the service received with its latest share; nil when none went along.
    std::shared_ptr<cg::Image> lastSharedPicture();

    // The programs a share reaches on the device; KK signs on through the Corvo kit, whose own
    // services answer anything with nothing.
    void installPalaver();
    void installKK();

    ShareEntry m_entry;
    std::unique_ptr<diru::testing::ShareOpenApiService> m_service;
    std::shared_ptr<cg::Image> m_screenBeforeSheet;
    std::vector<std::string> m_sawTip;
    std::unique_ptr<PartnerProgram> m_palaver;
    std::unique_ptr<diru::testing::LoopbackHTTPServer> m_corvo_services;
    std::unique_ptr<PartnerProgram> m_kk;
};

} // namespace detail_testing
