// ./run on a machine without a display: it starts the local tracking service and the
// application on a fresh sandbox, writes the first screen and ends, leaving no service behind.
#include "tests/support/png_compare.h"
#include "tests/support/sandbox.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

TEST(RunScriptTest, HeadlessScreenshotShowsTheOrdersTabWithItsGuide)
{
    diru::testing::TemporaryDirectory home;
    std::string picture = home.file("first.png");
    std::string command = "env -u DIRU_SERVICE_URL -u DIRU_PUSH_URL DIRU_HOME='" + home.path() + "' DIRU_SKIP_BUILD=1 DIRU_BUILD_DIR='" DIRU_BUILD_ROOT "' TZ=Asia/Shanghai DIRU_STATUS_BAR_TIME=14:30 '"
        + diru::testing::sourceDirectory() + "/run' --headless --screenshot '" + picture + "' >'" + home.file("run.log") + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream log(home.file("run.log"));
    std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << output;
    // Standard error stays quiet about requests: no envelopes, no device identifiers.
    for (const char* traced : { "UID == 0", "qua = ", "cmd = " })
        EXPECT_EQ(output.find(traced), std::string::npos) << traced << " in:\n" << output;

    auto image = cg::Image::imageWithContentsOfFile(picture);
    ASSERT_TRUE(image) << output;
    EXPECT_EQ(image->size(), (cg::Size { 640, 960 }));
    // The first screen: the orders tab under its guide overlay, below the status bar (its clock
    // held still).
    EXPECT_TRUE(diru::testing::pngMatchesReference(picture, std::string(SHELL_REFERENCES_DIR) + "/run_headless_first_screen.png", { 0, 0 }));

    // The service went with the application: nobody listens on its port any more.
    std::ifstream portFile(home.path() + "/tracking-service.port");
    std::string line;
    std::getline(portFile, line);
    constexpr std::string_view prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    int port = std::stoi(line.substr(prefix.size()));
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_NE(::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(probe);
    // The sandbox is the one named, with the order list's folder in it.
    EXPECT_TRUE(std::ifstream(home.path() + "/tracking-service.db").good());
}

} // namespace
