/*
 * Keeps the tracking service's data in one SQLite file through the `Database` and `Statement`
 * wrappers. The constructor sets the journal mode and creates the schema if it is missing; each
 * other method runs one or two prepared statements on the shared `m_db` connection, binding
 * parameters by 1-based position. Orders belong to users, and `order_numbers` links each order to
 * courier numbers keyed by (exid, exnum). Those same keys index `shipments` ticks and `progress`
 * lines, so one shipment's data is shared by every order that carries its number. The header
 * requires these calls to run inside `transaction`, which holds the mutex and commits or rolls
 * back the whole group.
 */
#include "tools/tracking-service/store.h"

namespace tracking {

namespace {

// IF NOT EXISTS lets the schema run on every open without touching existing data. AUTOINCREMENT
// keeps ids of deleted users, orders and pushes from being handed out again. The two extra indexes
// serve the lookups that do not start with the primary key: finding orders by number in
// `watchers`, and finding payloads by token in `takePushes`.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
    uid INTEGER PRIMARY KEY AUTOINCREMENT,
    created INTEGER NOT NULL,
    push_token TEXT);
CREATE TABLE IF NOT EXISTS orders(
    order_id INTEGER PRIMARY KEY AUTOINCREMENT,
    uid INTEGER NOT NULL,
    title TEXT NOT NULL,
    done INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS orders_by_user ON orders(uid);
CREATE TABLE IF NOT EXISTS order_numbers(
    order_id INTEGER NOT NULL,
    exid TEXT NOT NULL,
    exnum TEXT NOT NULL,
    seen INTEGER NOT NULL DEFAULT 0,
    added INTEGER NOT NULL,
    PRIMARY KEY(order_id, exid, exnum));
CREATE INDEX IF NOT EXISTS order_numbers_by_number ON order_numbers(exid, exnum);
CREATE TABLE IF NOT EXISTS shipments(
    exid TEXT NOT NULL,
    exnum TEXT NOT NULL,
    ticks INTEGER NOT NULL,
    PRIMARY KEY(exid, exnum));
CREATE TABLE IF NOT EXISTS progress(
    exid TEXT NOT NULL,
    exnum TEXT NOT NULL,
    idx INTEGER NOT NULL,
    text TEXT NOT NULL,
    time INTEGER NOT NULL,
    PRIMARY KEY(exid, exnum, idx));
CREATE TABLE IF NOT EXISTS favourites(
    uid INTEGER NOT NULL,
    gid TEXT NOT NULL,
    PRIMARY KEY(uid, gid));
CREATE TABLE IF NOT EXISTS pushes(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    token TEXT NOT NULL,
    payload TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS pushes_by_token ON pushes(token);
)sql";

} // namespace

TrackingStore::TrackingStore(const std::string& path)
    : m_db(path)
{
    // WAL without a sync on every commit: the store is a test peer's, not a bank's.
    m_db.execute("PRAGMA journal_mode=WAL");
    m_db.execute("PRAGMA synchronous=NORMAL");
    m_db.execute(kSchema);
}

// Called from `transaction` while an exception is in flight. Swallowing a second SqliteError here
// means the caller sees the original failure, not the failed ROLLBACK.
void TrackingStore::rollback()
{
    try {
        m_db.execute("ROLLBACK");
    } catch (const SqliteError&) {
        // SQLite may already have rolled back on its own (a full disk, an I/O error).
    }
}

// The new row's rowid is its uid, because an INTEGER PRIMARY KEY column is the rowid.
// AUTOINCREMENT starts at 1, so ids are positive.
int64_t TrackingStore::registerUser(int64_t now)
{
    Statement(m_db, "INSERT INTO users(created) VALUES(?)").bind(1, now).run();
    return m_db.lastInsertRowId();
}

// An uid that already exists is left as it is, including its original created time. Because of
// AUTOINCREMENT, inserting an explicit uid also moves the sequence past it, so a later
// `registerUser` does not hand out the same id.
void TrackingStore::adoptUser(int64_t uid, int64_t now)
{
    Statement(m_db, "INSERT OR IGNORE INTO users(uid, created) VALUES(?, ?)").bind(1, uid).bind(2, now).run();
}

namespace {

// Clients report a device token as the description of its data ("<0a1b2c3d 4e5f...>") while
// the device's push channel asks with bare hex: keep and look tokens up in one form.
std::string canonicalToken(std::string_view token)
{
    // Only '<', '>' and space are dropped, and only ASCII A to Z is lowered; every other byte
    // passes through unchanged. For example, "<0A1b 2C>" becomes "0a1b2c".
    std::string canonical;
    canonical.reserve(token.size());
    for (char c : token) {
        if (c == '<' || c == '>' || c == ' ')
            continue;
        canonical += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return canonical;
}

} // namespace

void TrackingStore::setPushToken(int64_t uid, std::string_view token)
{
    // An unknown uid matches no row, so the call does nothing and raises no error. An empty token
    // is stored as '', which `watchers` skips.
    Statement(m_db, "UPDATE users SET push_token = ? WHERE uid = ?").bind(1, canonicalToken(token)).bind(2, uid).run();
}

int64_t TrackingStore::createOrder(int64_t uid, std::string_view title, int64_t now)
{
    Statement(m_db, "INSERT INTO orders(uid, title, created) VALUES(?, ?, ?)").bind(1, uid).bind(2, title).bind(3, now).run();
    return m_db.lastInsertRowId();
}

// The uid is part of the WHERE clause, so asking for another user's order gives nullopt, just like
// an id that does not exist.
std::optional<OrderRow> TrackingStore::order(int64_t uid, int64_t orderId)
{
    Statement s(m_db, "SELECT title, done FROM orders WHERE order_id = ? AND uid = ?");
    s.bind(1, orderId).bind(2, uid);
    if (!s.step())
        return std::nullopt;
    return OrderRow { orderId, s.textColumn(0), s.integerColumn(1) != 0 };
}

std::vector<OrderRow> TrackingStore::orders(int64_t uid)
{
    // Ordering by order_id lists orders in the order they were created.
    Statement s(m_db, "SELECT order_id, title, done FROM orders WHERE uid = ? ORDER BY order_id");
    s.bind(1, uid);
    std::vector<OrderRow> rows;
    while (s.step())
        rows.push_back({ s.integerColumn(0), s.textColumn(1), s.integerColumn(2) != 0 });
    return rows;
}

// Matches by order id alone. Callers that must confine the change to one user check with
// `order(uid, orderId)` first.
void TrackingStore::updateOrder(int64_t orderId, bool done, std::string_view title)
{
    Statement(m_db, "UPDATE orders SET done = ?, title = ? WHERE order_id = ?").bind(1, done ? 1 : 0).bind(2, title).bind(3, orderId).run();
}

void TrackingStore::deleteOrder(int64_t orderId)
{
    // The order's numbers go first, because the schema has no cascade. The shipments and progress
    // rows stay, since other orders may carry the same number.
    Statement(m_db, "DELETE FROM order_numbers WHERE order_id = ?").bind(1, orderId).run();
    Statement(m_db, "DELETE FROM orders WHERE order_id = ?").bind(1, orderId).run();
}

std::vector<NumberRow> TrackingStore::numbers(int64_t orderId)
{
    // Orders by added time, then by rowid, so numbers added with the same `now` keep their
    // insertion order.
    Statement s(m_db, "SELECT exid, exnum, seen FROM order_numbers WHERE order_id = ? ORDER BY added, rowid");
    s.bind(1, orderId);
    std::vector<NumberRow> rows;
    while (s.step())
        rows.push_back({ s.textColumn(0), s.textColumn(1), s.integerColumn(2) });
    return rows;
}

std::optional<NumberRow> TrackingStore::number(int64_t orderId, std::string_view exid, std::string_view exnum)
{
    Statement s(m_db, "SELECT seen FROM order_numbers WHERE order_id = ? AND exid = ? AND exnum = ?");
    s.bind(1, orderId).bind(2, exid).bind(3, exnum);
    if (!s.step())
        return std::nullopt;
    // Only `seen` is read; exid and exnum are copied from the arguments, which matched the row
    // exactly.
    return NumberRow { std::string(exid), std::string(exnum), s.integerColumn(0) };
}

void TrackingStore::addNumber(int64_t orderId, std::string_view exid, std::string_view exnum, int64_t now)
{
    // OR IGNORE makes adding a number the order already has a no-op that keeps its original added
    // time and seen count.
    Statement(m_db, "INSERT OR IGNORE INTO order_numbers(order_id, exid, exnum, added) VALUES(?, ?, ?, ?)")
        .bind(1, orderId).bind(2, exid).bind(3, exnum).bind(4, now).run();
}

void TrackingStore::setSeen(int64_t orderId, std::string_view exid, std::string_view exnum, int64_t seen)
{
    // A number the order does not have matches no row and nothing changes.
    Statement(m_db, "UPDATE order_numbers SET seen = ? WHERE order_id = ? AND exid = ? AND exnum = ?")
        .bind(1, seen).bind(2, orderId).bind(3, exid).bind(4, exnum).run();
}

void TrackingStore::deleteNumber(int64_t orderId, std::string_view exid, std::string_view exnum)
{
    Statement(m_db, "DELETE FROM order_numbers WHERE order_id = ? AND exid = ? AND exnum = ?")
        .bind(1, orderId).bind(2, exid).bind(3, exnum).run();
}

std::vector<Watcher> TrackingStore::watchers(std::string_view exid, std::string_view exnum)
{
    // Joins number to order to user. The result has one row per matching order, so a user with two
    // orders on the same number appears twice. Users whose token is NULL or empty are left out.
    Statement s(m_db,
        "SELECT n.order_id, u.push_token FROM order_numbers n"
        " JOIN orders o ON o.order_id = n.order_id JOIN users u ON u.uid = o.uid"
        " WHERE n.exid = ? AND n.exnum = ? AND u.push_token IS NOT NULL AND u.push_token <> ''"
        " ORDER BY n.order_id");
    s.bind(1, exid).bind(2, exnum);
    std::vector<Watcher> rows;
    while (s.step())
        rows.push_back({ s.integerColumn(0), s.textColumn(1) });
    return rows;
}

int64_t TrackingStore::ticks(std::string_view exid, std::string_view exnum)
{
    Statement s(m_db, "SELECT ticks FROM shipments WHERE exid = ? AND exnum = ?");
    s.bind(1, exid).bind(2, exnum);
    // A shipment never stored reads as 0 ticks.
    return s.step() ? s.integerColumn(0) : 0;
}

void TrackingStore::setTicks(std::string_view exid, std::string_view exnum, int64_t ticks)
{
    // An upsert: the first call for a number inserts the row, and later calls overwrite its ticks.
    Statement(m_db, "INSERT INTO shipments(exid, exnum, ticks) VALUES(?, ?, ?) ON CONFLICT(exid, exnum) DO UPDATE SET ticks = excluded.ticks")
        .bind(1, exid).bind(2, exnum).bind(3, ticks).run();
}

std::vector<ProgressLine> TrackingStore::lines(std::string_view exid, std::string_view exnum)
{
    Statement s(m_db, "SELECT text, time FROM progress WHERE exid = ? AND exnum = ? ORDER BY idx");
    s.bind(1, exid).bind(2, exnum);
    std::vector<ProgressLine> rows;
    while (s.step())
        rows.push_back({ s.textColumn(0), s.integerColumn(1) });
    return rows;
}

// A plain INSERT, so reusing an index already stored for the same shipment violates the primary
// key and throws. The caller picks the next free index, for example the size of `lines()`.
void TrackingStore::appendLine(std::string_view exid, std::string_view exnum, int64_t index, std::string_view text, int64_t time)
{
    Statement(m_db, "INSERT INTO progress(exid, exnum, idx, text, time) VALUES(?, ?, ?, ?, ?)")
        .bind(1, exid).bind(2, exnum).bind(3, index).bind(4, text).bind(5, time).run();
}

void TrackingStore::setFavourite(int64_t uid, std::string_view gid, bool favourite)
{
    // Both directions are idempotent: adding an existing favourite is ignored, and removing a
    // missing one deletes nothing.
    if (favourite)
        Statement(m_db, "INSERT OR IGNORE INTO favourites(uid, gid) VALUES(?, ?)").bind(1, uid).bind(2, gid).run();
    else
        Statement(m_db, "DELETE FROM favourites WHERE uid = ? AND gid = ?").bind(1, uid).bind(2, gid).run();
}

void TrackingStore::addPush(std::string_view token, std::string_view payload)
{
    Statement(m_db, "INSERT INTO pushes(token, payload) VALUES(?, ?)").bind(1, token).bind(2, payload).run();
}

// The SELECT and the DELETE use the same canonical token, so inside one transaction the payloads
// returned are exactly the rows removed. Only stored tokens equal to that canonical form match.
std::vector<std::string> TrackingStore::takePushes(std::string_view token)
{
    const std::string canonical = canonicalToken(token);
    Statement s(m_db, "SELECT payload FROM pushes WHERE token = ? ORDER BY id");
    s.bind(1, canonical);
    std::vector<std::string> payloads;
    while (s.step())
        payloads.push_back(s.textColumn(0));
    Statement(m_db, "DELETE FROM pushes WHERE token = ?").bind(1, canonical).run();
    return payloads;
}

} // namespace tracking
