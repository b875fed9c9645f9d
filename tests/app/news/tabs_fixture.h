// What the news, deals and settings tests add to the screens' shared fixture: the service ready
// once the client has its user id and base information, pulling and swiping tables, the
// service's record of favourites, and news items and deals made field by field.
#pragma once

#include "core/model/catalog_objects.h"

#include "tests/support/screen_test.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace app::testing {

class TabsTest : public diru::testing::ScreenTest {
protected:
    // `pictures`: the folder of this suite's references and the one for its rendered pictures.
    TabsTest(std::string references, std::string rendered);

    // Starts the local service, points the client at it and waits for its user id and base
    // information.
    void startService();
    // `root` as the only tab's root, shown in the key window.
    void showRoot(const std::shared_ptr<ui::ViewController>& root) { showInTabBar(root); }

    static std::vector<std::string> rowTitles(ui::TableView& table) { return rowTexts(table); }
    // Pulls the table down past its top (refresh) or up past its end (more) through the screen.
    static void pullDown(ui::TableView& table);
    static void pullUp(ui::TableView& table);
    static void swipeRow(ui::TableView& table, long row);

    // The service's favourite gids of the client's user.
    std::vector<std::string> serviceFavourites() const;

public:
    static std::shared_ptr<core::ProductObject> makeDeal(const std::string& gid, const std::string& title, const std::string& price);
    static std::shared_ptr<core::InfoObject> makeInfo(const std::string& sid, const std::string& title, const std::string& link);
};

} // namespace app::testing
