// Two row writers the library carries for exercising a connection from threads. Each inserts
// rows into a table named test (columns a to e) through the given open database.
// Nothing in the application calls them.
#pragma once

#include <memory>

namespace base {

class SqlDatabase;

class testDb {
public:
    // Rows 1 to 200.
    void testThread1(const std::shared_ptr<SqlDatabase>& db);
    // Rows 1001 to 12000.
    void testThread2(const std::shared_ptr<SqlDatabase>& db);
};

} // namespace base
