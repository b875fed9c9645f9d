// What the challenge suites share: one nginx for all of a suite's tests, in a fresh folder of its own.
#pragma once

#include "platform/foundation/run_loop.h"
#include "tests/support/nginx_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

class NginxSuiteTest : public ::testing::Test {
protected:
    // `name` tells the suites' folders apart.
    static void startNginx(const std::string& name)
    {
        ns::RunLoop::setMainThread();
        s_dir = ::testing::TempDir() + "/" + name + "-" + std::to_string(::getpid());
        std::system(("rm -rf " + s_dir + " && mkdir -p " + s_dir).c_str());
        s_nginx = new diru::testing::NginxServer(s_dir + "/nginx");
    }
    static void stopNginx()
    {
        delete s_nginx;
        s_nginx = nullptr;
        std::system(("rm -rf " + s_dir).c_str());
    }
    diru::testing::NginxServer& nginx() { return *s_nginx; }

private:
    static inline std::string s_dir;
    static inline diru::testing::NginxServer* s_nginx = nullptr;
};
