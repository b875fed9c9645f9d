/*
 * Links the session to the companion apps through custom URL schemes and named pasteboards, with
 * all links kept in one process-wide State. registerApp sets the "corvo<appId>" scheme and stores
 * the session and its delegate weakly. authorizeWithPermission and shareWithKZoneWithData archive
 * a request dictionary to a uniquely named pasteboard, then open a companion URL that carries the
 * scheme and the pasteboard name. The companion's return URL goes through handleOpenURL to
 * processMessage, which reads the reply from the last saved pasteboard, removes that pasteboard,
 * and either signs the session in or forwards a story result. Only one request is pending at a
 * time, and registerApp must come first, because without a scheme the openers refuse and no reply
 * is recognised.
 */
#include "partner-kit/oauth/open_api.h"

#include "partner-kit/oauth/corvo_oauth.h"
#include "partner-kit/open-api/tc_api_tool.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/format.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/whole_number.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"

namespace corvo {

namespace {

// Holds the login delegate either strongly or weakly, never both at once after a reset. get()
// prefers the strong one.
struct LoginDelegateHold {
    std::shared_ptr<CorvoLoginDelegate> strong;
    std::weak_ptr<CorvoLoginDelegate> weak;
    std::shared_ptr<CorvoLoginDelegate> get() const { return strong ? strong : weak.lock(); }
    void reset() { *this = {}; }
};

// lastPasteboardName names the single pending request's pasteboard and is empty when none is
// pending.
struct State {
    std::shared_ptr<ns::String> registeredScheme;
    std::weak_ptr<CorvoOAuth> oldApi;
    std::weak_ptr<CorvoSessionDelegate> sessionDelegate;
    LoginDelegateHold loginDelegate;
    std::string lastPasteboardName;
};

State& state()
{
    // Built on first use; resetForTesting replaces it wholesale.
    static State shared;
    return shared;
}

// Uses the text as given, while openText percent-escapes first.
bool canOpen(const std::string& text)
{
    auto url = ns::URL::URLWithString(text);
    return url && ui::Application::sharedApplication().canOpenURL(url);
}

bool openText(const std::string& text)
{
    auto url = ns::URL::URLWithString(ns::stringByAddingPercentEscapes(text));
    return url && ui::Application::sharedApplication().openURL(url);
}

// Both openers refuse unless TcApiTool finds the registered scheme in the app's own bundle.
bool schemeRegistered()
{
    return state().registeredScheme && TcApiTool::isRegistSchemeInfoPlistFile(state().registeredScheme, *ui::Application::sharedApplication().bundle());
}

// A string goes through longLongValue, so "3600" gives 3600. Anything that is neither number nor
// string gives nullopt.
std::optional<long long> integerOf(const ns::Id& value)
{
    // A number must be a whole one: 0.5 cut to 0 would make a token that never expires.
    if (auto number = ns::as<ns::Number>(value))
        return ns::wholeNumber<long long>(*number);
    if (auto text = ns::as<ns::String>(value))
        return text->longLongValue();
    return std::nullopt;
}

// The pasteboards are any program's to write: their archives make property-list classes only.
ns::Id unarchivePropertyList(const ns::Data& archive)
{
    return ns::KeyedUnarchiver::unarchivedObjectOfClasses(ns::KeyedUnarchiver::propertyListClasses(), archive);
}

// A story's answer: the response object and the property lists it holds.
const std::set<std::string, std::less<>>& responseClasses()
{
    static const auto classes = [] {
        auto allowed = ns::KeyedUnarchiver::propertyListClasses();
        allowed.insert("APIResponse");
        return allowed;
    }();
    return classes;
}

} // namespace

// cancelled is true only for the exact string "YES". Missing keys stay null.
SignOnReply SignOnReply::fromDictionary(const ns::Dictionary& reply)
{
    SignOnReply result;
    auto cancelled = reply.objectForKeyAs<ns::String>("user_cancelled");
    result.cancelled = cancelled && cancelled->utf8() == "YES";
    result.openid = reply.objectForKeyAs<ns::String>("openid");
    result.accessToken = reply.objectForKeyAs<ns::String>("access_token");
    result.encrytoken = reply.objectForKeyAs<ns::String>("encrytoken");
    result.expiresIn = integerOf(reply.objectForKey("expires_in"));
    return result;
}

// A non-dictionary root or any unarchiving exception yields nullopt.
std::optional<SignOnReply> SignOnReply::fromArchive(const ns::Data& archive)
{
    try {
        auto dictionary = ns::as<ns::Dictionary>(unarchivePropertyList(archive));
        if (!dictionary)
            return std::nullopt;
        return fromDictionary(*dictionary);
    } catch (const ns::Exception&) {
        return std::nullopt;
    }
}

// Without expires_in, the token lasts 2592000 seconds (30 days). A zero means it never expires,
// and any other value counts seconds from now, so 3600 gives an hour.
std::shared_ptr<ns::Date> SignOnReply::expirationDate() const
{
    double now = ns::Date::now()->timeIntervalSinceReferenceDate();
    if (!expiresIn)
        return ns::Date::withTimeIntervalSinceReferenceDate(now + 2592000);
    if (*expiresIn == 0)
        return ns::Date::distantFuture();
    return ns::Date::withTimeIntervalSinceReferenceDate(now + static_cast<double>(*expiresIn));
}

bool OpenApi::registerApp(const std::shared_ptr<ns::String>& appId)
{
    // A null appId yields the scheme "corvo(null)".
    state().registeredScheme = ns::str("corvo" + (appId ? appId->utf8() : std::string("(null)")));
    return true;
}

bool OpenApi::registerApp(const std::shared_ptr<ns::String>& appId, const std::weak_ptr<CorvoSessionDelegate>& delegate,
    const std::weak_ptr<CorvoOAuth>& oldApi)
{
    // Only weak pointers are kept: registering never keeps the session or its delegate alive.
    state().sessionDelegate = delegate;
    state().oldApi = oldApi;
    return registerApp(appId);
}

// The scheme and the pending pasteboard name are left as they are.
void OpenApi::clearParam()
{
    state().oldApi.reset();
    state().loginDelegate.reset();
    state().sessionDelegate.reset();
}

std::shared_ptr<ns::String> OpenApi::registeredScheme() { return state().registeredScheme; }

int OpenApi::kkVersion() { return canOpen("mkkOpensdkSSoLogin://SSoLogin") ? 1 : 0; }

// 2 when the api scheme opens, 1 when only the older one does, 0 when neither does.
int OpenApi::kzoneVersion()
{
    if (canOpen("mkzoneopensdkapi://qzapp"))
        return 2;
    return canOpen("mkzoneopensdk://qzapp") ? 1 : 0;
}

bool OpenApi::isKZoneInstalled() { return canOpen("mkzoneopensdk://qzapp") || canOpen("mkzoneopensdkapi://qzapp"); }

bool OpenApi::canParseURL(const std::shared_ptr<ns::URL>& url) { return url && ui::Application::sharedApplication().canOpenURL(url); }

bool OpenApi::authorizeWithPermission(const std::shared_ptr<ns::Array>& permissions, const std::shared_ptr<CorvoLoginDelegate>& delegate, bool firstCall)
{
    // At least one route must exist: KZone at version 2, or kk.
    if (kzoneVersion() < 2 && kkVersion() == 0)
        return false;
    auto scope = permissions ? permissions->componentsJoinedByString(",") : ns::str("");
    auto displayName = ns::as<ns::String>(ui::Application::sharedApplication().bundle()->objectForInfoDictionaryKey("CFBundleDisplayName"));
    auto oldApi = state().oldApi.lock();
    if (!oldApi)
        return false;
    auto appId = oldApi->appId();
    if (!appId || appId->length() == 0 || !displayName || displayName->length() == 0) {
        ns::log("SDK错误 拉起KZone登录错误,请重新尝试登录");
        return false;
    }
    // app_id and client_id both carry the session's app id, and the scope is the permissions
    // joined by commas.
    auto request = ns::Dictionary::create({ { "scope", scope }, { "app_id", appId }, { "client_id", appId }, { "app_name", displayName },
        { "response_type", ns::str("token") } });
    auto name = saveDictionaryToPasteBoard(request, nullptr);
    if (!name)
        return false;
    // firstCall tries kk before KZone; otherwise KZone goes first. Both use command 0, the
    // sign-on.
    bool opened = firstCall ? (openKKWithCommand(0, name->utf8()) || openKZoneWithCommand(0, name->utf8()))
                            : (openKZoneWithCommand(0, name->utf8()) || openKKWithCommand(0, name->utf8()));
    if (!opened) {
        // Nobody will read it: the request does not stay behind for other programs to see.
        ui::Pasteboard::removePasteboardWithName(name->utf8());
        return false;
    }
    // The object itself as its own login delegate is held weakly: a pending sign-on never keeps it.
    state().loginDelegate.reset();
    if (delegate && delegate.get() == static_cast<CorvoLoginDelegate*>(oldApi.get()))
        state().loginDelegate.weak = delegate;
    else
        state().loginDelegate.strong = delegate;
    return true;
}

bool OpenApi::shareWithKZoneWithData(const std::shared_ptr<ns::Dictionary>& data)
{
    auto name = saveDictionaryToPasteBoard(data, nullptr);
    return name && openKZoneWithCommand(1, name->utf8());
}

bool OpenApi::handleOpenURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return false;
    auto& shared = state();
    // Only the registered scheme with host "qzapp" is treated as a companion reply. Every other
    // URL goes to the session's own handleOpenURL.
    if (shared.registeredScheme && url->scheme() == shared.registeredScheme->utf8() && url->host() == "qzapp")
        return processMessage(url);
    auto oldApi = shared.oldApi.lock();
    return oldApi ? oldApi->handleOpenURL(url) : false;
}

bool OpenApi::processMessage(const std::shared_ptr<ns::URL>& url)
{
    auto& shared = state();
    if (!url || !shared.registeredScheme || url->scheme() != shared.registeredScheme->utf8())
        return false;
    auto components = url->pathComponents();
    // A reply path has exactly three components, the third being the command number. Other shapes
    // go to the session.
    if (components.size() != 3) {
        auto oldApi = shared.oldApi.lock();
        return oldApi ? oldApi->handleOpenURL(url) : false;
    }
    long long command = ns::str(components[2])->longLongValue();
    // The reply is read from the last pasteboard this process saved, not from any name in the URL.
    std::string name = shared.lastPasteboardName;
    ns::Id reply = name.empty() ? nullptr : getDictionaryFromPasteBoard(name);
    // The reply carries the token: it does not stay where every program on the device reads it.
    if (!name.empty() && (command == 0 || command == 1))
        ui::Pasteboard::removePasteboardWithName(name);
    auto dictionary = ns::as<ns::Dictionary>(reply);

    // Command 1 is a story result. Its APIResponse is unarchived with only responseClasses
    // allowed, and registerClass runs first. Any failure is dropped silently, and the URL still
    // counts as handled.
    if (command == 1) {
        auto data = dictionary ? dictionary->objectForKeyAs<ns::Data>("response_data") : nullptr;
        if (data) {
            std::shared_ptr<APIResponse> response;
            try {
                APIResponse::registerClass();
                response = ns::as<APIResponse>(ns::KeyedUnarchiver::unarchivedObjectOfClasses(responseClasses(), *data));
            } catch (const ns::Exception&) {
            }
            auto delegate = shared.sessionDelegate.lock();
            if (response && delegate && delegate->implementsSendStoryResponse())
                delegate->sendStoryResponse(response);
        }
        return true;
    }
    // Unknown commands are swallowed as handled, and their pasteboard is left in place.
    if (command != 0)
        return true;

    // One reply per sign-on: a replayed reply URL finds nobody waiting.
    auto delegate = shared.loginDelegate.get();
    shared.loginDelegate.reset();
    auto oldApi = shared.oldApi.lock();
    if (!dictionary || !oldApi) {
        // A reply whose data is gone or unreadable still ends the sign-on.
        if (delegate)
            delegate->corvoDidNotLogin(false);
        return true;
    }
    auto answer = SignOnReply::fromDictionary(*dictionary);
    if (answer.cancelled) {
        if (delegate)
            delegate->corvoDidNotLogin(true);
        return true;
    }
    // All four values are set even when some are null. Login succeeds only when open id, token and
    // expiry are all present afterwards.
    oldApi->setOpenId(answer.openid);
    oldApi->setAccessToken(answer.accessToken);
    oldApi->setExpirationDate(answer.expirationDate());
    oldApi->setEncryToken(answer.encrytoken);
    if (delegate) {
        if (oldApi->openId() && oldApi->accessToken() && oldApi->expirationDate())
            delegate->corvoDidLogin();
        else
            delegate->corvoDidNotLogin(false);
    }
    return true;
}

std::shared_ptr<ns::String> OpenApi::saveDictionaryToPasteBoard(const std::shared_ptr<ns::Dictionary>& dictionary,
    const std::shared_ptr<ui::Pasteboard>& given)
{
    auto& shared = state();
    // Without a given pasteboard, a new uniquely named one is made.
    auto board = given ? given : ui::Pasteboard::pasteboardWithUniqueName();
    if (!board)
        return nullptr;
    // A request replaced by a new one is never answered: its pasteboard goes.
    if (!shared.lastPasteboardName.empty() && shared.lastPasteboardName != board->name())
        ui::Pasteboard::removePasteboardWithName(shared.lastPasteboardName);
    auto archive = ns::KeyedArchiver::archivedDataWithRootObject(dictionary);
    // On failure, a board made here is removed while a given one is kept. The pending name is
    // cleared either way, so a later reply finds nothing.
    if (!archive || !board->setData(archive, OpenApiPasteboardType)) {
        if (!given)
            ui::Pasteboard::removePasteboardWithName(board->name());
        shared.lastPasteboardName.clear();
        return nullptr;
    }
    shared.lastPasteboardName = board->name();
    return ns::str(board->name());
}

ns::Id OpenApi::getDictionaryFromPasteBoard(const std::string& name)
{
    // Any unarchiving exception yields null, so callers see an unreadable reply as absent.
    auto board = ui::Pasteboard::pasteboardWithName(name, false);
    if (!board)
        return nullptr;
    auto data = board->dataForPasteboardType(OpenApiPasteboardType);
    if (!data)
        return nullptr;
    try {
        return unarchivePropertyList(*data);
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

std::string OpenApi::lastPasteboardName() { return state().lastPasteboardName; }

bool OpenApi::openKKWithCommand(int command, const std::string& pasteboardName)
{
    if (kkVersion() == 0 || command != 0 || !schemeRegistered())
        return false;
    return openText(ns::format("%@://%@/%@/%@", ns::str("mkkOpensdkSSoLogin"), ns::str("SSoLogin"), state().registeredScheme, ns::str(pasteboardName)));
}

bool OpenApi::openKZoneWithCommand(int command, const std::string& pasteboardName)
{
    if (kzoneVersion() != 2 || !schemeRegistered())
        return false;
    // KZone needs version 2. Its URL adds the command number and a fixed query after the
    // pasteboard name.
    return openText(ns::format("%@://%@/%@/%@/%u?a=b&c=d", ns::str("mkzoneopensdkapi"), ns::str("qzapp"), state().registeredScheme, ns::str(pasteboardName),
        static_cast<unsigned>(command)));
}

bool OpenApi::openKZone()
{
    // Works at version 1 or 2 through the older scheme, with no pasteboard or command.
    if (!isKZoneInstalled())
        return false;
    auto scheme = state().registeredScheme;
    auto url = ns::URL::URLWithString("mkzoneopensdk://qzapp/" + (scheme ? scheme->utf8() : std::string()) + "/");
    return url && ui::Application::sharedApplication().openURL(url);
}

// True while a sign-on is pending, until processMessage or clearParam drops the delegate, or a
// weakly held one expires.
bool OpenApi::hasLoginDelegate() { return state().loginDelegate.get() != nullptr; }

void OpenApi::resetForTesting() { state() = State {}; }

} // namespace corvo
