// The device as the interface sees it (the platform's UIDevice): its facts and which way up it
// is held.
//
// For: the name, system name and version, model, idiom and multitasking support that screens
// and kits ask for (read from ns::DeviceRecord::current() at every ask), and the device's
// orientation with its change notification.
// Not for: the interface's orientation (controllers and the status bar follow it, not the
// device), or the screen (screen.h).
// Rules:
//  - The orientation reads Unknown unless someone asked for orientation notifications, as on
//    the phone. Requests nest: each begin needs its end, and notifications stop with the last
//    end (an end without a begin is ignored).
//  - While notifications are on, every change of the orientation the device answers posts
//    DeviceOrientationDidChangeNotification (no object) on the main thread: when the device is
//    turned, and when the first begin makes a held orientation known. A change made off the
//    main thread is posted there later.
//  - The vendor identifier is one UUID kept in the device folder ("identifier-for-vendor"), made
//    at the first ask; it exists from system version 6.0 on and is empty before, as on the phone.
//  - There is no accelerometer: tests and the display turn the device with `setOrientation`,
//    which takes effect at once from any thread. `reset` puts it back upright, notifications off.
#pragma once

#include "platform/foundation/device_record.h"

#include <mutex>
#include <string>
#include <string_view>

namespace ui {

using UserInterfaceIdiom = ns::UserInterfaceIdiom;

enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };

inline constexpr std::string_view DeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class Device {
public:
    static Device& currentDevice();

    std::string name() const;
    std::string systemName() const;
    std::string systemVersion() const;
    std::string model() const;
    UserInterfaceIdiom userInterfaceIdiom() const;
    bool isMultitaskingSupported() const;
    std::string identifierForVendor() const;

    DeviceOrientation orientation() const;
    bool isGeneratingDeviceOrientationNotifications() const;
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();

    // The test hook that turns the device (starts Portrait).
    void setOrientation(DeviceOrientation orientation);
    // Upright, notifications off, for the next test.
    void reset();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

private:
    Device() = default;
    // Posts the change on the main thread, now when this is it.
    static void postChange();

    mutable std::mutex m_lock;
    DeviceOrientation m_held = DeviceOrientation::Portrait;  // how the device is held
    int m_generating = 0;                                    // begins not yet ended
};

} // namespace ui
