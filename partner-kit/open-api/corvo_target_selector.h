// CorvoTargetSelector: a target and the call to make on it, held together. The target is not
// owned: the call is only to be made while it lives.
#pragma once

#include "platform/foundation/object.h"

#include <functional>
#include <memory>

namespace corvo {

class CorvoTargetSelector final {
public:
    using Selector = std::function<void(const ns::Id&)>;

    static std::shared_ptr<CorvoTargetSelector> target(std::weak_ptr<const void> target, Selector selector)
    {
        auto holder = std::make_shared<CorvoTargetSelector>();
        holder->m_target = std::move(target);
        holder->m_selector = std::move(selector);
        return holder;
    }

    std::shared_ptr<const void> target() const { return m_target.lock(); }
    const Selector& selector() const { return m_selector; }

private:
    std::weak_ptr<const void> m_target;
    Selector m_selector;
};

} // namespace corvo
