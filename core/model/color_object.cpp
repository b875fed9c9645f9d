/*
 * Wraps a cg::Color as an archivable, comparable object under the platform's colour class name.
 * encodeWithCoder writes four float components under the platform's keys, and the decode hook
 * registered by registerClass reads them back as doubles into a blank object from `create`. The
 * key names in the two must stay in step.
 */
#include "core/model/color_object.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/format.h"

#include <functional>

namespace core {

std::shared_ptr<ColorObject> ColorObject::colorWithColor(const cg::Color& color)
{
    return std::make_shared<ColorObject>(cg::Color::colorWithRed(color.red, color.green, color.blue, color.alpha));
}

bool ColorObject::isEqual(const ns::Object& other) const
{
    auto* color = dynamic_cast<const ColorObject*>(&other);
    return color && color->m_color == m_color;
}

size_t ColorObject::hash() const
{
    std::hash<double> hasher;
    // Each component's hash is shifted by a different amount before the XOR, so swapping two
    // components, such as red and green, usually changes the result.
    return hasher(m_color.red) ^ (hasher(m_color.green) << 1) ^ (hasher(m_color.blue) << 2) ^ (hasher(m_color.alpha) << 3);
}

std::string ColorObject::description() const
{
    return ns::format("UIDeviceRGBColorSpace %g %g %g %g", m_color.red, m_color.green, m_color.blue, m_color.alpha);
}

void ColorObject::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    coder.encodeInt(4, "UIColorComponentCount");
    // Components are narrowed to float, so a restored colour can differ from the archived one in a
    // double's low bits.
    coder.encodeFloat(static_cast<float>(m_color.red), "UIRed");
    coder.encodeFloat(static_cast<float>(m_color.green), "UIGreen");
    coder.encodeFloat(static_cast<float>(m_color.blue), "UIBlue");
    coder.encodeFloat(static_cast<float>(m_color.alpha), "UIAlpha");
}

void ColorObject::registerClass()
{
    ns::ClassRegistry::shared().registerClass({
        .name = std::string(ClassName),
        .parent = {},
        .create = [] { return std::make_shared<ColorObject>(cg::Color {}); },
        .decode = [](ns::Object& object, ns::KeyedUnarchiver& coder) {
            // A colour without its components reads as opaque black, as a blank colour does.
            auto& color = static_cast<ColorObject&>(object).m_color;
            color = cg::Color::colorWithRed(coder.decodeDoubleForKey("UIRed"), coder.decodeDoubleForKey("UIGreen"),
                coder.decodeDoubleForKey("UIBlue"),
                coder.containsValueForKey("UIAlpha") ? coder.decodeDoubleForKey("UIAlpha") : 1.0);
        },
    });
}

} // namespace core
