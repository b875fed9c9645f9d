/*
 * Answers the device's facts by reading the current device record at each call. It also keeps one
 * orientation state behind a mutex: the held orientation and a count of open notification
 * requests. setOrientation, the begin/end pair and reset change that state under the lock, and any
 * notification is posted through postChange after the lock is released.
 */
#include "platform/ui/device.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/run_loop.h"

#include <cstdio>
#include <random>

namespace ui {

Device& Device::currentDevice()
{
    static Device device;
    return device;
}

std::string Device::name() const
{
    return ns::DeviceRecord::current().name();
}

std::string Device::systemName() const
{
    return ns::DeviceRecord::current().systemName();
}

std::string Device::systemVersion() const
{
    return ns::DeviceRecord::current().systemVersion();
}

std::string Device::identifierForVendor() const
{
    // The numeric comparison orders "5.1" before "6.0", so older systems get an empty string
    // without the file being touched.
    if (ns::str(systemVersion())->compare(*ns::str("6.0"), { .numeric = true }) == ns::ComparisonResult::Ascending)
        return {};
    // The lock covers both the read and the write, so two first calls on different threads cannot
    // each make and keep a different identifier.
    std::lock_guard lock(m_lock);
    const std::string path = ns::sandbox::deviceDirectory() + "/identifier-for-vendor";
    // Only a 36-character value (32 hex digits and four hyphens) counts as kept; anything else is
    // replaced by a new one.
    if (auto kept = ns::readFile(path); kept && kept->size() == 36)
        return std::string(kept->begin(), kept->end());
    // A random (version 4) UUID in the platform's upper-case form.
    std::random_device random;
    uint8_t bytes[16];
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    // Sets the version nibble and sets the top two variant bits to binary 10.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    // 40 bytes hold the 36 characters and the terminating null.
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3],
        bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    ns::writeFileAtomically(path, std::string_view(text), ns::PrivateFileMode);
    return text;
}

std::string Device::model() const
{
    return ns::DeviceRecord::current().model();
}

UserInterfaceIdiom Device::userInterfaceIdiom() const
{
    return ns::DeviceRecord::current().userInterfaceIdiom();
}

bool Device::isMultitaskingSupported() const
{
    return ns::DeviceRecord::current().isMultitaskingSupported();
}

DeviceOrientation Device::orientation() const
{
    std::lock_guard lock(m_lock);
    // Unknown whenever the request count is zero, although the held orientation is still kept.
    return m_generating ? m_held : DeviceOrientation::Unknown;
}

bool Device::isGeneratingDeviceOrientationNotifications() const
{
    std::lock_guard lock(m_lock);
    return m_generating > 0;
}

void Device::beginGeneratingDeviceOrientationNotifications()
{
    bool becameKnown = false;
    {
        std::lock_guard lock(m_lock);
        // Posts only on the step from 0 to 1, and only when the held orientation is not Unknown;
        // nested begins post nothing.
        becameKnown = m_generating++ == 0 && m_held != DeviceOrientation::Unknown;
    }
    // The post comes after the lock is released because on the main thread observers run at once
    // and may call orientation(), which takes the same mutex.
    if (becameKnown)
        postChange();
}

void Device::endGeneratingDeviceOrientationNotifications()
{
    std::lock_guard lock(m_lock);
    if (m_generating > 0)
        --m_generating;
}

void Device::setOrientation(DeviceOrientation orientation)
{
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        changed = m_generating && m_held != orientation;
        // The orientation is stored even while notifications are off, so a later first begin
        // reports it.
        m_held = orientation;
    }
    if (changed)
        postChange();
}

void Device::reset()
{
    std::lock_guard lock(m_lock);
    // Nothing is posted here.
    m_held = DeviceOrientation::Portrait;
    m_generating = 0;
}

void Device::postChange()
{
    // Passes whether the caller is on the main thread, so the post runs at once there and is
    // queued to the main thread otherwise.
    ns::runOnMain([] { ns::NotificationCenter::defaultCenter()->postNotification(DeviceOrientationDidChangeNotification); }, ns::isMainThread());
}

} // namespace ui
