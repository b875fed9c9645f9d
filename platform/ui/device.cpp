#include "platform/ui/device.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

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
        becameKnown = m_generating++ == 0 && m_held != DeviceOrientation::Unknown;
    }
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
        m_held = orientation;
    }
    if (changed)
        postChange();
}

void Device::reset()
{
    std::lock_guard lock(m_lock);
    m_held = DeviceOrientation::Portrait;
    m_generating = 0;
}

void Device::postChange()
{
    ns::runOnMain([] { ns::NotificationCenter::defaultCenter()->postNotification(DeviceOrientationDidChangeNotification); }, ns::isMainThread());
}

} // namespace ui
