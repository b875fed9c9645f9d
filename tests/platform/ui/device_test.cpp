// The device as the interface sees it: its facts follow the device record, and its orientation
// is known and announced only while someone asked for orientation notifications, each change
// posted once, on the main thread, however the requests nest and whichever thread turns it.
#include "platform/ui/device.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/testing/driver.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using ui::Device;
using ui::DeviceOrientation;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the observer is added, so nothing the reset might post reaches
        // m_posts.
        Device::currentDevice().reset();
        // The observer asks the device inside the callback, so m_posts holds what orientation()
        // answered when each post arrived, not a value carried by the notification.
        ns::NotificationCenter::defaultCenter()->addObserver(this, ui::DeviceOrientationDidChangeNotification, nullptr,
            [this](const std::shared_ptr<ns::Notification>&) {
                m_posts.push_back(Device::currentDevice().orientation());
                m_on_main.push_back(ns::isMainThread());
            });
    }
    void TearDown() override
    {
        // The observer's lambda captures this, and the fixture is destroyed after TearDown;
        // removing the observer here keeps the center from calling into a dead fixture.
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
        Device::currentDevice().reset();
        // The record is reset as well because FactsFollowTheDeviceRecord changes its name,
        // multitasking flag and system version.
        ns::DeviceRecord::current().reset();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ui::testing::Session m_session;
    std::vector<DeviceOrientation> m_posts;  // what the device answered at each post
    // Runs in step with m_posts: entry i tells whether post i ran on the main thread.
    std::vector<bool> m_on_main;
};

TEST_F(DeviceTest, FactsFollowTheDeviceRecord)
{
    auto& record = ns::DeviceRecord::current();
    auto& device = Device::currentDevice();
    EXPECT_EQ(device.systemName(), "iPhone OS");
    EXPECT_EQ(device.model(), "iPhone");
    EXPECT_TRUE(device.isMultitaskingSupported());
    // The record's setters show through the device at once, with no reset or refresh between them.
    record.setName("Test Phone");
    record.setMultitaskingSupported(false);
    record.setSystemVersion("4.3");
    EXPECT_EQ(device.name(), "Test Phone");
    EXPECT_FALSE(device.isMultitaskingSupported());
    EXPECT_EQ(device.systemVersion(), "4.3");
}

TEST_F(DeviceTest, OrientationIsKnownAndPostedOnlyWhileAskedFor)
{
    auto& device = Device::currentDevice();
    // A turn made while nobody asked is kept but hidden, so orientation() answers Unknown.
    device.setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(device.orientation(), DeviceOrientation::Unknown);
    EXPECT_TRUE(m_posts.empty()) << "nobody asked";

    // The first begin reveals the kept turn and posts it, which gives the LandscapeLeft at the
    // front of m_posts.
    device.beginGeneratingDeviceOrientationNotifications();
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeLeft);
    device.beginGeneratingDeviceOrientationNotifications(); // a second user: no news
    device.setOrientation(DeviceOrientation::FaceUp);
    device.setOrientation(DeviceOrientation::FaceUp);       // not a change
    device.endGeneratingDeviceOrientationNotifications();  // one user left
    EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications());
    device.setOrientation(DeviceOrientation::Portrait);
    // Three posts come from the first begin, the first FaceUp and Portrait. The second begin and
    // the repeated FaceUp add none.
    EXPECT_EQ(m_posts, (std::vector<DeviceOrientation> { DeviceOrientation::LandscapeLeft, DeviceOrientation::FaceUp, DeviceOrientation::Portrait }));

    device.endGeneratingDeviceOrientationNotifications();
    device.endGeneratingDeviceOrientationNotifications(); // one end too many is ignored
    EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());
    // Once the count of begins is back to zero, the device answers Unknown again.
    EXPECT_EQ(device.orientation(), DeviceOrientation::Unknown);
    device.setOrientation(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(m_posts.size(), 3u);
    device.beginGeneratingDeviceOrientationNotifications();
    EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications()) << "the extra end left no debt";
    // The turn made while off is posted when generation begins again, making it the fourth entry.
    EXPECT_EQ(m_posts.back(), DeviceOrientation::PortraitUpsideDown);
}

TEST_F(DeviceTest, TurnedOffTheMainThreadPostsOnIt)
{
    auto& device = Device::currentDevice();
    device.beginGeneratingDeviceOrientationNotifications();
    // Clears the post from the begin above, so that only the turn made on the other thread is
    // counted.
    m_posts.clear();
    m_on_main.clear();
    // join waits for the turn to finish on its own thread before the checks run.
    std::thread([&] { device.setOrientation(DeviceOrientation::LandscapeRight); }).join();
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeRight) << "the device turned at once";
    EXPECT_TRUE(m_posts.empty()) << "the news waits for the main loop";
    // Advancing the clock by zero runs the main loop, which delivers the deferred post.
    ui::testing::advanceClock(0);
    EXPECT_EQ(m_posts, std::vector<DeviceOrientation> { DeviceOrientation::LandscapeRight });
    EXPECT_EQ(m_on_main, std::vector<bool> { true });
}

} // namespace
