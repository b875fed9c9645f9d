// A colour as a field of a model object holds it (the news item's title colour): the value
// object of the platform's UIColor, archived with the platform's keys (UIColorComponentCount,
// UIRed, UIGreen, UIBlue, UIAlpha) so that the news cache keeps its colours.
// Not for: drawing; views take the plain cg::Color it carries.
#pragma once

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform/graphics/color.h"

#include <memory>

namespace core {

class ColorObject final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "UIColor";

    static std::shared_ptr<ColorObject> colorWithColor(const cg::Color& color);

    std::string_view className() const override { return ClassName; }
    bool isEqual(const ns::Object& other) const override;
    size_t hash() const override;
    // "UIDeviceRGBColorSpace 1 0 0 1", as the platform describes a colour.
    std::string description() const override;
    ns::Id copy() const override { return self(); }

    const cg::Color& color() const { return m_color; }

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    // Registered with ns::ClassRegistry by KKModel::registerModelClasses.
    static void registerClass();

    explicit ColorObject(const cg::Color& color) : m_color(color) { }

private:
    cg::Color m_color;
};

} // namespace core
