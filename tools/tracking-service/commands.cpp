/*
 * Dispatches the service's JSON commands. handleRequest opens the envelope, finds the command in a
 * fixed table, checks the user id and consumes any one-shot refusal queued by refuseNext. It then
 * runs the command's member function, inside a store transaction when the table marks it as using
 * the store. Handlers read parameters through helpers that throw CommandError, which becomes an
 * error reply with that code and message; any other std::exception becomes ServerFailure.
 * Shipments move forward only when query.exnum or get.unread.list calls advance, which stores
 * newly revealed route lines and queues pushes for watchers, later drained by takePendingPushes.
 */
#include "tools/tracking-service/commands.h"

#include "tools/tracking-service/catalogue.h"
#include "tools/tracking-service/envelope.h"
#include "tools/tracking-service/pages.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace tracking {

namespace {

using json = nlohmann::json;

// A command's failure; becomes the reply's code and message.
struct CommandError {
    int code;
    std::string message;
};

// These limits count bytes of the text, so a title of multibyte characters holds fewer than 1024
// characters.
constexpr size_t kMaxTitleBytes = 1024;
constexpr size_t kMaxNumberBytes = 64;
constexpr size_t kMaxTokenBytes = 512;

// The whole text must be one decimal integer within int64 range: "12a", " 12", "+12" and
// overflowing values fail, while "-3" and "007" parse.
std::optional<int64_t> parseInteger(std::string_view text)
{
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A param that is not an object and an absent or null key both raise the same BadParameter
// message, which names the key.
const json& field(const json& param, const char* key)
{
    if (!param.is_object())
        throw CommandError { BadParameter, std::string("missing parameter: ") + key };
    auto it = param.find(key);
    if (it == param.end() || it->is_null())
        throw CommandError { BadParameter, std::string("missing parameter: ") + key };
    return *it;
}

// Text, or an integer as its decimal text (clients format some ids either way).
std::string textParam(const json& param, const char* key, bool allowEmpty = false)
{
    // Floats, booleans, arrays and objects are rejected; the integer 42 becomes "42".
    const json& value = field(param, key);
    std::string text;
    if (value.is_string())
        text = value.get<std::string>();
    else if (value.is_number_integer())
        text = value.dump();
    else
        throw CommandError { BadParameter, std::string("parameter ") + key + " must be text" };
    if (text.empty() && !allowEmpty)
        throw CommandError { BadParameter, std::string("parameter ") + key + " is empty" };
    return text;
}

// Accepts a JSON integer or a string that parseInteger takes, so 17 and "17" give the same result
// and "17.0" fails.
int64_t integerParam(const json& param, const char* key)
{
    const json& value = field(param, key);
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_string()) {
        if (auto n = parseInteger(value.get_ref<const std::string&>()))
            return *n;
    }
    throw CommandError { BadParameter, std::string("parameter ") + key + " must be an integer" };
}

// Any number counts, with nonzero meaning true, so 0.5 is true; among strings only "1", "true",
// "0" and "false" are accepted.
bool flagParam(const json& param, const char* key)
{
    const json& value = field(param, key);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "1" || text == "true")
            return true;
        if (text == "0" || text == "false")
            return false;
    }
    throw CommandError { BadParameter, std::string("parameter ") + key + " must be a boolean" };
}

std::string numberParam(const json& param)
{
    std::string exnum = textParam(param, "exnum");
    // Each byte must be visible ASCII from 0x21 to 0x7E, which rejects spaces, control characters
    // and any non-ASCII byte, whether char is signed or not.
    bool printable = std::all_of(exnum.begin(), exnum.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (exnum.size() > kMaxNumberBytes || !printable)
        throw CommandError { BadParameter, "bad courier number" };
    return exnum;
}

const Courier& courierParam(const json& param)
{
    const Courier* courier = findCourier(textParam(param, "exid"));
    if (!courier)
        throw CommandError { NotFound, "unknown courier company" };
    return *courier;
}

// The uid text of an envelope: 0 for none, -1 for text that is no user id at all.
int64_t parseUid(const std::string& uid)
{
    // Texts longer than 18 characters are refused before parsing, and any result that is not
    // positive, such as "-5" or "00", gives -1; only the exact text "0" or an empty one means
    // none.
    if (uid.empty() || uid == "0")
        return 0;
    auto n = uid.size() <= 18 ? parseInteger(uid) : std::nullopt;
    return n && *n > 0 ? *n : -1;
}

// A shipment as a query reports it.
struct NumberState {
    std::vector<ProgressLine> lines;
    int status;
    std::string msg;
};

} // namespace

// param refers into the envelope held by handleRequest, so a Request lives only for the one
// command it is built for.
struct TrackingService::Request {
    const json& param;
    int64_t uid;
    int64_t now;
};

// needsUser requires a positive uid; usesStore runs the handler inside a store transaction.
struct TrackingService::Command {
    const char* name;
    bool needsUser;
    bool usesStore;
    json (TrackingService::*run)(const Request&);
};

const TrackingService::Command* TrackingService::findCommand(std::string_view name)
{
    // The lookup is an exact, case-sensitive linear scan. Every command that needs a user also
    // uses the store, so adopting the user always happens inside a transaction.
    static const Command commands[] = {
        { "register", false, true, &TrackingService::doRegister },
        { "get.baseinfo", false, true, &TrackingService::doBaseInfo },
        { "report.pushid", true, true, &TrackingService::doReportPushId },
        { "create.order", true, true, &TrackingService::doCreateOrder },
        { "update.order", true, true, &TrackingService::doUpdateOrder },
        { "delete.order", true, true, &TrackingService::doDeleteOrder },
        { "delete.exnum", true, true, &TrackingService::doDeleteNumber },
        { "query.exnum", true, true, &TrackingService::doQueryNumber },
        { "get.unread.list", true, true, &TrackingService::doUnreadList },
        { "query.forwardex.list", false, false, &TrackingService::doForwardingList },
        { "query.standardex.list", false, false, &TrackingService::doStandardList },
        { "get.info.list", false, false, &TrackingService::doInfoList },
        { "get.info.sub", false, false, &TrackingService::doInfoSub },
        { "get.goods_info.list", false, false, &TrackingService::doDeals },
        { "goods.unread.check", false, false, &TrackingService::doDealsUnread },
        { "goods.collect", true, true, &TrackingService::doCollect },
        { "goods.uncollect", true, true, &TrackingService::doUncollect },
        { "get.order.list", true, true, &TrackingService::doOrderList },
    };
    for (const auto& command : commands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

TrackingService::TrackingService(TrackingStore& store, uint64_t seed)
    : m_store(store)
    , m_tracker(seed)
{
}

TrackingService::Outcome TrackingService::handleRequest(std::string_view body, int64_t now)
{
    Outcome outcome;
    // Fills in the error fields and returns a copy of outcome, so the refusal path below can call
    // it and then amend outcome itself.
    auto fail = [&](int code, std::string message) {
        outcome.code = code;
        outcome.message = std::move(message);
        outcome.reply = makeErrorReply(code, outcome.message, outcome.cmd, now);
        return outcome;
    };

    // A rejected envelope still reports whatever cmd it carried, so the error reply names the
    // command.
    auto opened = openEnvelope(body);
    if (auto* error = std::get_if<EnvelopeError>(&opened)) {
        outcome.cmd = error->cmd;
        return fail(error->code, error->message);
    }
    auto& envelope = std::get<Envelope>(opened);
    outcome.cmd = envelope.cmd;
    outcome.uid = envelope.uid;

    const Command* command = findCommand(envelope.cmd);
    if (!command)
        return fail(UnknownCommand, "unknown command: " + envelope.cmd);

    // A missing uid (0) gives BadParameter and text that is no user id (-1) gives NotFound;
    // commands without needsUser still receive whichever value parseUid produced.
    int64_t uid = parseUid(envelope.uid);
    if (command->needsUser && uid == 0)
        return fail(BadParameter, "this command needs a user id: send register first");
    if (command->needsUser && uid < 0)
        return fail(NotFound, "unknown user");

    // A queued refusal is consumed only after the user checks pass, so a request with a bad uid
    // leaves it pending. The refusal reply keeps the error code but replaces data with order_id,
    // exid and exnum echoed from param.
    if (auto refusal = takeRefusal(envelope.cmd)) {
        fail(refusal->code, refusal->message);
        auto named = json::object();
        if (envelope.param.is_object()) {
            for (const char* key : { "order_id", "exid", "exnum" }) {
                if (auto value = envelope.param.find(key); value != envelope.param.end())
                    named[key] = *value;
            }
        }
        outcome.reply["data"] = std::move(named);
        return outcome;
    }

    Request request { envelope.param, uid, now };
    auto run = [&] {
        // A client keeps its uid across service restarts with a fresh store: adopt it.
        if (command->needsUser)
            m_store.adoptUser(uid, now);
        return (this->*command->run)(request);
    };
    // CommandError is a plain struct, not a std::exception, so it needs its own catch clause.
    try {
        json data = command->usesStore ? m_store.transaction(run) : run();
        outcome.reply = makeReply(envelope.cmd, std::move(data), now);
        return outcome;
    } catch (const CommandError& error) {
        return fail(error.code, error.message);
    } catch (const std::exception& error) {
        return fail(ServerFailure, std::string("service failure: ") + error.what());
    }
}

// Each command name holds at most one pending refusal, and a second call before the first is taken
// replaces it; m_refusals_lock guards the map shared with takeRefusal.
void TrackingService::refuseNext(std::string cmd, int code, std::string message)
{
    std::lock_guard lock(m_refusals_lock);
    m_refusals[std::move(cmd)] = Refusal { code, std::move(message) };
}

std::optional<TrackingService::Refusal> TrackingService::takeRefusal(std::string_view cmd)
{
    std::lock_guard lock(m_refusals_lock);
    auto found = m_refusals.find(cmd);
    if (found == m_refusals.end())
        return std::nullopt;
    Refusal refusal = std::move(found->second);
    m_refusals.erase(found);
    return refusal;
}

// All of the token's payloads are taken in one transaction. Parsing with exceptions off turns text
// that is not JSON into a discarded value instead of throwing.
json TrackingService::takePendingPushes(std::string_view token)
{
    auto payloads = json::array();
    for (const auto& text : m_store.transaction([&] { return m_store.takePushes(token); }))
        payloads.push_back(json::parse(text, nullptr, false));
    return { { "token", std::string(token) }, { "payloads", std::move(payloads) } };
}

bool TrackingService::registerPushToken(std::string_view uidText, std::string_view token, int64_t now)
{
    // A uid that is not a positive decimal, or a token that is empty or longer than 512 bytes,
    // returns false without touching the store.
    auto uid = parseInteger(uidText);
    if (!uid || *uid <= 0 || token.empty() || token.size() > kMaxTokenBytes)
        return false;
    m_store.transaction([&] {
        m_store.adoptUser(*uid, now);
        m_store.setPushToken(*uid, token);
    });
    return true;
}

OrderRow TrackingService::ownedOrder(const Request& request)
{
    // The lookup uses the uid and the order id together, so another user's order reports NotFound,
    // just like a missing one.
    auto id = parseInteger(textParam(request.param, "order_id"));
    // Ids that are not numbers (a client's local "$..." ids) name no order here.
    auto order = id ? m_store.order(request.uid, *id) : std::nullopt;
    if (!order)
        throw CommandError { NotFound, "no such order" };
    return *order;
}

// Reveals further route lines for one shipment. A courier that cannot be queried, or a shipment
// whose whole route is already stored, returns false without counting a tick. Otherwise each call
// adds one tick, appends up to revealedAt lines and gives every watcher a push naming the newest
// line.
bool TrackingService::advance(const Courier& courier, const std::string& exnum, int64_t now)
{
    if (!courier.queryable)
        return false;
    auto route = m_tracker.route(courier, exnum);
    auto lines = m_store.lines(courier.exid, exnum);
    if (lines.size() >= route.size())
        return false;
    int64_t tick = m_store.ticks(courier.exid, exnum);
    // The min keeps the index inside the route: with 5 route lines, 3 stored and revealedAt giving
    // 4, only 2 lines are appended.
    size_t count = std::min(route.size() - lines.size(), m_tracker.revealedAt(courier.exid, exnum, tick));
    int64_t spacing = m_tracker.spacing(courier.exid, exnum);
    int64_t previous = lines.empty() ? 0 : lines.back().time;
    for (size_t i = 0; i < count; ++i) {
        size_t index = lines.size() + i;
        // New lines are backdated spacing apart so the last one falls at now, and none is earlier
        // than the previous line: with count 2, spacing 600 and now 10000, the times are 9400 and
        // 10000.
        int64_t time = std::max(previous, now - static_cast<int64_t>(count - 1 - i) * spacing);
        m_store.appendLine(courier.exid, exnum, static_cast<int64_t>(index), route[index], time);
        previous = time;
    }
    m_store.setTicks(courier.exid, exnum, tick + 1);

    const std::string& latest = route[lines.size() + count - 1];
    for (const auto& watcher : m_store.watchers(courier.exid, exnum)) {
        json payload = {
            { "aps", { { "alert", std::string(courier.name) + "（" + exnum + "）：" + latest }, { "badge", 1 }, { "sound", "default" } } },
            { "order_id", std::to_string(watcher.orderId) },
            { "exid", courier.exid },
            { "exnum", exnum },
        };
        // The payload is stored as JSON text under each watcher's token until takePendingPushes
        // drains it.
        m_store.addPush(watcher.token, dumpJson(payload));
    }
    return true;
}

namespace {

// Reads stored lines without advancing. A courier that cannot be queried keeps NoInformation and a
// message with its phone number. Otherwise the status compares the stored line count with the
// route length, and the message is the newest line or a no-information text.
NumberState numberState(TrackingStore& store, const Tracker& tracker, const Courier& courier, const std::string& exnum)
{
    NumberState state { store.lines(courier.exid, exnum), NoInformation, {} };
    if (!courier.queryable) {
        state.msg = std::string("该快递公司暂不支持在线查询，请拨打客服电话 ") + courier.tel;
        return state;
    }
    state.status = shipmentStatus(state.lines.size(), tracker.route(courier, exnum).size());
    state.msg = state.lines.empty() ? "暂无物流信息" : state.lines.back().text;
    return state;
}

} // namespace

json TrackingService::doRegister(const Request& request)
{
    return { { "uid", std::to_string(m_store.registerUser(request.now)) } };
}

// client_id is optional and is ignored without a positive uid, but when it is recorded it must
// still be valid text of at most 512 bytes. update_flag and update_text are set only while
// m_announced_version is non-empty.
json TrackingService::doBaseInfo(const Request& request)
{
    // The token is optional here; it is recorded only for a known user.
    if (request.uid > 0 && request.param.is_object() && request.param.contains("client_id")) {
        std::string token = textParam(request.param, "client_id");
        if (token.size() > kMaxTokenBytes)
            throw CommandError { BadParameter, "client_id is too long" };
        m_store.adoptUser(request.uid, request.now);
        m_store.setPushToken(request.uid, token);
    }
    bool announcing = !m_announced_version.empty();
    return {
        { "app_ver", announcing ? m_announced_version : "1.0" },
        { "forwardex_flag", kForwardexFlag },
        { "infolist_flag", kInfolistFlag },
        { "standardex_flag", kStandardexFlag },
        { "update_flag", announcing ? 1 : 0 },
        { "update_text", announcing ? "新版本 " + m_announced_version + " 已发布，查件更快更稳定，是否立即更新？" : "" },
        { "update_url", std::string(kDownloadPage) },
        { "rate_url", std::string(kRatePage) },
        { "fav_url", std::string(kFavouritesPage) },
    };
}

json TrackingService::doReportPushId(const Request& request)
{
    std::string token = textParam(request.param, "client_id");
    if (token.size() > kMaxTokenBytes)
        throw CommandError { BadParameter, "client_id is too long" };
    m_store.setPushToken(request.uid, token);
    return json::object();
}

json TrackingService::doCreateOrder(const Request& request)
{
    // An empty title is allowed, and an integer title is stored as its decimal text.
    std::string title = textParam(request.param, "title", true);
    if (title.size() > kMaxTitleBytes)
        throw CommandError { BadParameter, "title is too long" };
    return { { "order_id", std::to_string(m_store.createOrder(request.uid, title, request.now)) } };
}

json TrackingService::doUpdateOrder(const Request& request)
{
    // Ownership is checked before the other parameters, so an unknown order reports NotFound even
    // when status or title are also bad.
    OrderRow order = ownedOrder(request);
    bool done = flagParam(request.param, "status");
    std::string title = textParam(request.param, "title", true);
    if (title.size() > kMaxTitleBytes)
        throw CommandError { BadParameter, "title is too long" };
    m_store.updateOrder(order.orderId, done, title);
    return json::object();
}

json TrackingService::doDeleteOrder(const Request& request)
{
    // Deleting what is already gone succeeds: clients resend deletions after a failed transfer.
    auto id = parseInteger(textParam(request.param, "order_id"));
    // A non-numeric id or another user's order is skipped silently and still answers success.
    if (id && m_store.order(request.uid, *id))
        m_store.deleteOrder(*id);
    return json::object();
}

json TrackingService::doDeleteNumber(const Request& request)
{
    auto id = parseInteger(textParam(request.param, "order_id"));
    std::string exid = textParam(request.param, "exid");
    std::string exnum = numberParam(request.param);
    // exid is not checked against the catalogue here, while exnum must still pass numberParam even
    // when nothing is deleted.
    if (id && m_store.order(request.uid, *id))
        m_store.deleteNumber(*id, exid, exnum);
    return json::object();
}

json TrackingService::doQueryNumber(const Request& request)
{
    OrderRow order = ownedOrder(request);
    const Courier& courier = courierParam(request.param);
    std::string exnum = numberParam(request.param);

    // The first query of a number adds it to the order, and advance runs afterwards, so a new
    // number can show lines on its first query.
    auto known = m_store.number(order.orderId, courier.exid, exnum);
    if (!known)
        m_store.addNumber(order.orderId, courier.exid, exnum, request.now);
    advance(courier, exnum, request.now);

    NumberState state = numberState(m_store, m_tracker, courier, exnum);
    // isnew compares the visible lines with the count recorded at the last query, then records the
    // new count. With seen 2 and 4 lines, isnew is 1, and a repeat with no new lines gives 0; a
    // number just added starts from 0.
    int64_t seen = known ? known->seen : 0;
    auto visible = static_cast<int64_t>(state.lines.size());
    m_store.setSeen(order.orderId, courier.exid, exnum, visible);

    auto progress = json::array();
    // Progress is listed newest first; exts holds the order's other numbers.
    for (auto line = state.lines.rbegin(); line != state.lines.rend(); ++line)
        progress.push_back({ { "text", line->text }, { "time", line->time } });
    auto exts = json::array();
    for (const auto& other : m_store.numbers(order.orderId)) {
        if (other.exid != courier.exid || other.exnum != exnum)
            exts.push_back({ { "exid", other.exid }, { "exnum", other.exnum } });
    }
    return {
        { "order_id", std::to_string(order.orderId) },
        { "exid", courier.exid },
        { "exnum", exnum },
        { "msg", state.msg },
        { "status", state.status },
        { "isnew", visible > seen ? 1 : 0 },
        { "progress", std::move(progress) },
        { "exts", std::move(exts) },
    };
}

json TrackingService::doUnreadList(const Request& request)
{
    // Looking for news is what lets time pass for the user's shipments.
    std::set<std::pair<std::string, std::string>> listed;
    auto unread = json::array();
    for (const auto& order : m_store.orders(request.uid)) {
        for (const auto& number : m_store.numbers(order.orderId)) {
            const Courier* courier = findCourier(number.exid);
            if (!courier)
                continue;
            // A pair already listed as unread is not advanced again or listed twice when it
            // appears on several orders.
            if (!listed.count({ number.exid, number.exnum }))
                advance(*courier, number.exnum, request.now);
            auto visible = static_cast<int64_t>(m_store.lines(number.exid, number.exnum).size());
            if (visible > number.seen && listed.insert({ number.exid, number.exnum }).second)
                unread.push_back({ { "exid", number.exid }, { "exnum", number.exnum } });
        }
    }
    return { { "unread", std::move(unread) } };
}

// The catalogue commands read only built-in data, so their table entries skip the store.
json TrackingService::doForwardingList(const Request&)
{
    return { { "items", courierListJson(true) } };
}

json TrackingService::doStandardList(const Request&)
{
    return { { "items", courierListJson(false) } };
}

json TrackingService::doInfoList(const Request&)
{
    return { { "sub_items", newsSectionsJson() } };
}

json TrackingService::doInfoSub(const Request& request)
{
    std::string sectionId = textParam(request.param, "sub_id");
    auto items = newsItemsJson(sectionId);
    // A section that is a link reports NotFound, just like an unknown one.
    if (!items)
        throw CommandError { NotFound, "no such news section" };
    return { { "sub_id", sectionId }, { "items", std::move(*items) } };
}

json TrackingService::doDeals(const Request& request)
{
    int64_t tag = integerParam(request.param, "tagid");
    // tagid 0 asks for the first page and a positive value for deals below that id; negatives are
    // rejected here, but goods.unread.check passes any integer through.
    if (tag < 0)
        throw CommandError { BadParameter, "tagid must not be negative" };
    DealPage page = dealPage(tag);
    return { { "info_list", std::move(page.items) }, { "minid", page.minId } };
}

json TrackingService::doDealsUnread(const Request& request)
{
    return { { "count", dealsNewerThan(integerParam(request.param, "tagid")) } };
}

json TrackingService::doCollect(const Request& request)
{
    std::string gid = textParam(request.param, "gid");
    // Only known deals can be collected, while uncollect below accepts any gid.
    if (!dealExists(gid))
        throw CommandError { NotFound, "no such goods" };
    m_store.setFavourite(request.uid, gid, true);
    return json::object();
}

json TrackingService::doUncollect(const Request& request)
{
    m_store.setFavourite(request.uid, textParam(request.param, "gid"), false);
    return json::object();
}

json TrackingService::doOrderList(const Request& request)
{
    // The param's uid must parse to the envelope's user, and needsUser has made that positive, so
    // "0" or text that is no user id never matches.
    if (parseUid(textParam(request.param, "uid")) != request.uid)
        throw CommandError { BadParameter, "uid does not match the envelope's" };
    auto list = json::array();
    for (const auto& order : m_store.orders(request.uid)) {
        auto express = json::array();
        for (const auto& number : m_store.numbers(order.orderId)) {
            const Courier* courier = findCourier(number.exid);
            // This list reads only stored lines and never advances shipments; a number whose
            // courier is unknown reports NoInformation with an empty msg.
            NumberState state = courier ? numberState(m_store, m_tracker, *courier, number.exnum) : NumberState { {}, NoInformation, "" };
            express.push_back({ { "exid", number.exid }, { "exnum", number.exnum }, { "msg", state.msg }, { "status", state.status } });
        }
        list.push_back({ { "order_id", std::to_string(order.orderId) }, { "title", order.title }, { "status", order.done ? 1 : 0 }, { "express", std::move(express) } });
    }
    return { { "uid", std::to_string(request.uid) }, { "order_list", std::move(list) } };
}

} // namespace tracking
