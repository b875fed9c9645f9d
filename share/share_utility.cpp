/*
 * Small stateless helpers used across the kit. Query strings are split and unescaped, text is
 * form-encoded, a token's expiry seconds become a date, and reachability flags are tested.
 * Pictures come from the resource bundle or a URL and can be scaled. Error codes map to messages,
 * and the frontmost controller is found from the key window. A failure goes to the caller's
 * handler or, when there is none, to the single error alert.
 */
#include "share/share_utility.h"

#include "platform/crypto/md5.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/url.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/net/reachability.h"
#include "platform/net/url_connection.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <array>
#include <charconv>

namespace share {

namespace {

// Keeps empty pieces: "a&&b" gives "a", "", "b", and an empty text gives one empty piece.
// parseURLParams drops these because they contain no '='.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Falls back to the raw text when the escapes do not decode, so a value such as "%zz" is kept
// rather than lost.
std::string unescapedOrRaw(std::string_view text)
{
    auto decoded = ns::percentUnescape(text);
    return decoded ? *decoded : std::string(text);
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// never rescanned. For example, replacing "a" by "aa" in "aa" gives "aaaa" and stops.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::shared_ptr<ns::Dictionary> VVSocialShareUtility::parseURLParams(std::string_view query)
{
    auto params = ns::MutableDictionary::create();
    for (auto piece : split(query, '&')) {
        // The value runs to the piece's end: a token's Base64 padding ("==") is part of it.
        const size_t equals = piece.find('=');
        // Pieces without '=' are skipped. For "a=1&b&a=2" only key a survives, holding "2",
        // because setObject replaces the earlier entry.
        if (equals == std::string_view::npos)
            continue;
        params->setObject(ns::str(unescapedOrRaw(piece.substr(equals + 1))), std::string(piece.substr(0, equals)));
    }
    return params;
}

Text VVSocialShareUtility::getValueStringFromUrl(std::string_view url, std::string_view param)
{
    // Takes the value after the first "param=" up to the next '&' or the text's end. For
    // "a?code=12&x=1" and "code" the result is "12"; when the name is absent the result is nil.
    std::string needle = std::string(param) + "=";
    auto at = url.find(needle);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto value = url.substr(at + needle.size());
    value = value.substr(0, value.find('&'));
    return unescapedOrRaw(value);
}

std::string VVSocialShareUtility::md5HexDigest(std::string_view text) { return crypto::md5Hex(text); }

std::string VVSocialShareUtility::encodeString(std::string_view text)
{
    std::string out = ns::stringByAddingPercentEscapes(text);
    // The pairs are applied in this order. "+" is handled before " ", so a "+" produced for a
    // space is not escaped again.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> Replacements { {
        { "&", "%26" }, { "+", "%2B" }, { ",", "%2C" }, { "/", "%2F" }, { ":", "%3A" }, { ";", "%3B" }, { "=", "%3D" }, { "?", "%3F" },
        { "@", "%40" }, { " ", "+" }, { "\t", "%09" }, { "#", "%23" }, { "<", "%3C" }, { ">", "%3E" }, { "\"", "%22" }, { "\n", "%0A" },
    } };
    for (const auto& [from, to] : Replacements)
        replaceAll(out, from, to);
    return out;
}

std::shared_ptr<ns::Date> VVSocialShareUtility::getDateFromString(const Text& seconds)
{
    if (!seconds)
        return nullptr;
    long long value = 0;
    std::string_view text = *seconds;
    // Leading spaces, tabs, newlines and one '+' are skipped because from_chars accepts none of
    // them. A '-' is still parsed, so "-5" gives a date five seconds in the past.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::from_chars(text.data(), text.data() + text.size(), value);
    // Zero, and any text that does not start with digits, mean no expiry. " +3600" gives now plus
    // an hour, while "abc" gives the distant future.
    if (value == 0)
        return ns::Date::distantFuture();
    return ns::Date::now()->dateByAddingTimeInterval(static_cast<double>(value));
}

bool VVSocialShareUtility::isExistenceNetwork()
{
    auto probe = net::NetworkReachability::createWithAddress(in_addr { 0 });
    if (!probe)
        return false;
    auto flags = probe->flags();
    if (!flags || !(*flags & net::ReachabilityFlagsReachable))
        return false;
    // A reachable path counts as usable in three cases: no connection is needed, one would start
    // on demand or on traffic without the user stepping in, or the path is cellular.
    bool usable = !(*flags & net::ReachabilityFlagsConnectionRequired)
        || ((*flags & (net::ReachabilityFlagsConnectionOnDemand | net::ReachabilityFlagsConnectionOnTraffic)) && !(*flags & net::ReachabilityFlagsInterventionRequired))
        || (*flags & net::ReachabilityFlagsIsWWAN);
    return usable;
}

void VVSocialShareUtility::showErrorAlertWithError(const std::shared_ptr<ns::Error>& error)
{
    if (!error)
        return;
    // The message shows the error's numeric code and its localized description.
    auto message = ns::format("错误ID:%d\n错误信息:%@", static_cast<int>(error->code()), ns::str(error->localizedDescription()));
    ui::AlertView::create("发生错误", message, {}, std::string("确定"))->show();
}

std::shared_ptr<cg::Image> VVSocialShareUtility::getBundleSourceImage(const Text& name)
{
    if (!name)
        return nullptr;
    auto bundle = ui::Application::sharedApplication().bundle();
    if (!bundle)
        return nullptr;
    return cg::Image::imageWithContentsOfFile(bundle->resourcePath() + "/VavarSocialShareSource.bundle/" + *name);
}

std::string VVSocialShareUtility::getAuthErrorMsgWithCode(int code)
{
    // Any code not listed gives an empty string.
    switch (code) {
    case 1: return "Unknown error";
    case 2: return "Service temporarily unavailable";
    case 3: return "Request frequently";
    case 4: return "Third platform error";
    case 100: return "Missing parameter";
    case 111: return "Session expired";
    default: return "";
    }
}

std::string VVSocialShareUtility::getLocalErrorMsgWithCode(int code)
{
    switch (code) {
    case 1000: return "SDK uninitialized";
    case 1001: return "No network";
    case 1002: return "Invaild Access Token";
    case 1003: return "Invaild share type";
    case 1004: return "Invaild share content";
    case 1005: return "Palaver is not installed";
    case 1006: return "Invalid palaver app id";
    case 1007: return "Other palaver error";
    case 1008: return "Send SMS failed";
    case 1009: return "Send Email failed";
    default: return "";
    }
}

std::string VVSocialShareUtility::getAPIErrorMsgWithCode(int code) { return code == 101 ? "Invalid api key" : ""; }

std::shared_ptr<cg::Image> VVSocialShareUtility::imageWithImageSimple(const std::shared_ptr<cg::Image>& image, cg::Size size)
{
    // Scale 1 makes the result's pixel size equal the requested size, and the non-opaque context
    // keeps transparency. With a nil image, the result is a blank transparent picture of that
    // size.
    cg::GraphicsBeginImageContextWithOptions(size, false, 1);
    if (image)
        image->drawInRect(cg::Rect { { 0, 0 }, size });
    auto scaled = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return scaled;
}

std::shared_ptr<ui::ViewController> VVSocialShareUtility::getTopViewController()
{
    auto window = ui::Application::sharedApplication().keyWindow();
    if (!window || window->subviews().empty())
        return nullptr;
    // Only a controller is asked for itself: the chain ends in the window and the application,
    // which no shared pointer holds.
    for (ui::View* view = window->subviews().back().get(); view; view = view->superview()) {
        // A view's next responder is a controller when the view is that controller's root view.
        // The walk starts at the key window's last, frontmost subview and returns the first such
        // controller that still has a shared owner.
        if (auto* controller = dynamic_cast<ui::ViewController*>(view->nextResponder()))
            if (auto shared = controller->shared())
                return shared;
    }
    return nullptr;
}

void reportFailure(const ShareResultHandler& handler, const Text& shareType, const std::shared_ptr<ns::Error>& error)
{
    // The handler receives the failure, the share type and the error, with no result data.
    if (handler)
        handler(VVSocialShareResultFail, shareType, nullptr, error);
    else
        VVSocialShareUtility::showErrorAlertWithError(error);
}

std::shared_ptr<cg::Image> readPictureAtAddress(const std::string& address)
{
    auto url = ns::URL::URLWithString(address);
    if (!url)
        return nullptr;
    std::shared_ptr<ns::Error> error;
    // Blocks until the request finishes. An address that is not a URL, a failed load or empty data
    // each give nil.
    auto data = net::URLConnection::sendSynchronousRequest(net::URLRequest::requestWithURL(url), nullptr, &error);
    return data && data->length() ? cg::Image::imageWithData(*data) : nullptr;
}

} // namespace share
