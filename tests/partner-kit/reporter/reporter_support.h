// What the reporter's suites share: a sandbox per case, the reporter's shared objects forgotten
// between cases, waiting for its three queues, and reading its database with python's sqlite3.
#pragma once

#include "partner-kit/reporter/cma.h"
#include "partner-kit/reporter/cma_config.h"
#include "partner-kit/reporter/cma_dispatcher.h"
#include "partner-kit/reporter/cma_helper.h"
#include "partner-kit/reporter/cma_store.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/host_map.h"
#include "platform/net/reachability.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace corvo::testing {

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
        ns::RunLoop::main();
        forget();
        ns::UserDefaults::resetStandardUserDefaults();
        ns::DeviceRecord::current().setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0x11, 0x22, 0x33, 0x44, 0x55 });
        net::testing::setReachabilityFlags(0);
    }
    void TearDown() override
    {
        drain();
        forget();
        ns::UserDefaults::resetStandardUserDefaults();
        ns::DeviceRecord::current().reset();
        net::HostMap::shared().clearEntries();
        net::testing::setReachabilityFlags(std::nullopt);
    }

    static void forget()
    {
        CMA::resetForTesting();
        CMADataConfigHolder::resetForTesting();
        CMAStore::resetForTesting();
        CMAHelper::resetForTesting();
        CMAConfig::getInstance().reset();
    }

    // Waits until the reporter's, the dispatcher's and the store's queues have nothing left.
    static void drain()
    {
        for (int round = 0; round < 4; ++round) {
            if (auto cma = CMA::instanceIfMade())
                ns::dispatch::sync(cma->getTaskQueue(), [] {});
            ns::dispatch::sync(CMADispatcher::getInstance()->queue(), [] {});
            ns::dispatch::sync(CMAStore::getInstance()->queue(), [] {});
        }
    }

    std::string databasePath() const { return ns::sandbox::documentsDirectory() + "/corvo_analysis.db"; }

    // Runs python3 with `script` (reading the database path as sys.argv[1]); answers its output.
    std::string python(const std::string& script)
    {
        const std::string scriptPath = m_directory.file("read.py");
        std::ofstream(scriptPath) << script;
        std::string output;
        if (FILE* pipe = ::popen(("python3 '" + scriptPath + "' '" + databasePath() + "' 2>&1").c_str(), "r")) {
            char buffer[4096];
            while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, got);
            EXPECT_EQ(::pclose(pipe), 0) << output;
        }
        return output;
    }

    // The events table as JSON: [[event_id, content, status, send_count, ts], ...] in id order.
    nlohmann::json rows()
    {
        drain();
        return nlohmann::json::parse(python("import sqlite3,sys,json\n"
                                            "c=sqlite3.connect(sys.argv[1])\n"
                                            "print(json.dumps([list(r) for r in c.execute('select event_id,content,status,send_count,ts from events order by event_id')]))\n"));
    }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_directory;
};

} // namespace corvo::testing
