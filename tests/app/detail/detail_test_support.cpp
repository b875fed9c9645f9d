/*
 * Sets up and tears down the shared state that every detail case relies on, and builds the model
 * objects those cases use. prepareDetailState fixes the time zone, resets the shared engine, the
 * catalogs and the defaults, registers the model classes and installs a FontMetrics text measure.
 * clearDetailState hides any tip, removes the measure and resets the same stores. ViewTest's
 * constructor calls prepareDetailState before it creates and shows its window. Its destructor
 * hides and drops the window before calling clearDetailState, so the window is gone before the
 * stores are emptied.
 */
#include "tests/app/detail/detail_test_support.h"

#include "core/service/server_engine.h"
#include "core/model/text_measure.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "toolkit/tips/tip_window.h"

#include "platform/foundation/date.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"

#include <cstdlib>
#include <ctime>

namespace detail_testing {

namespace {

// The model's row heights measured with the fonts the rows are drawn in.
class FontMetrics final : public core::TextMeasure {
public:
    // The line-break mode argument is ignored. Text is always measured with word wrap in the
    // system font of that size, bounded by width and maxHeight.
    core::TextSize sizeWithFont(std::string_view text, double fontSize, double width, double maxHeight, core::LineBreakMode) const override
    {
        cg::Size size = cg::sizeWithFont(text, cg::Font::systemFontOfSize(fontSize), cg::Size { width, maxHeight }, cg::LineBreakMode::WordWrap);
        return { size.width, size.height };
    }
    double lineHeight(double fontSize) const override { return cg::Font::systemFontOfSize(fontSize).lineHeight(); }
};

} // namespace

long long sessionNow()
{
    // The cast drops the fraction of the current second.
    return static_cast<long long>(ns::Date::now()->timeIntervalSince1970());
}

std::shared_ptr<core::ExpressInfo> makeExpressInfo(const std::string& exid, const std::string& name, int type)
{
    auto info = core::ExpressInfo::create();
    info->setExid(ns::str(exid));
    info->setName(ns::str(name));
    info->setType(type);
    return info;
}

std::shared_ptr<core::SubExpress> makeSubExpress(const std::string& exid, const std::string& exnum, long long time,
    const std::vector<std::pair<long long, std::string>>& lines, const std::string& msg)
{
    auto express = core::SubExpress::create();
    express->setExid(ns::str(exid));
    express->setExnum(ns::str(exnum));
    // Times are stored in 32 bits, so a time outside int32's range does not keep its 64-bit value.
    express->setTime(static_cast<int32_t>(time));
    // An empty msg sets no message at all.
    if (!msg.empty())
        express->setMsg(ns::str(msg));
    auto progress = ns::MutableArray::create();
    for (auto& [at, text] : lines) {
        auto line = core::ExProgress::create();
        line->setTime(static_cast<int32_t>(at));
        line->setText(ns::str(text));
        progress->addObject(line);
    }
    // Set even when there are no lines, so every number built here has a progress array, possibly
    // an empty one.
    express->setExProgress(progress);
    return express;
}

void prepareDetailState()
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A client an earlier case made (a screen asks for it) would keep that case's service.
    core::ServerEngine::resetSharedServerEngine();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    core::KKModel::registerModelClasses();
    // Installed before any screen exists, so row heights are measured with the real fonts from the
    // start.
    core::TextMeasure::install(std::make_shared<FontMetrics>());
    ui::testing::setPictureFolders(DETAIL_REFERENCES_DIR, DETAIL_RENDERED_DIR);
}

void clearDetailState()
{
    // The tip window lives for the process: a tip left showing would cover the next case.
    toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
    // The measure is removed before the stores are reset.
    core::TextMeasure::install(nullptr);
    core::ServerEngine::resetSharedServerEngine();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
}

ViewTest::ViewTest()
{
    prepareDetailState();
    m_window = ui::Window::create();
    m_window->makeKeyAndVisible();
}

ViewTest::~ViewTest()
{
    m_window->setHidden(true);
    m_window.reset();
    clearDetailState();
}

} // namespace detail_testing
