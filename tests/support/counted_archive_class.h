// A class of its own for keyed archives, whose objects are counted as unarchivers make them: an
// archive holding one shows whether a decoder that may make only certain classes made it anyway.
#pragma once

#include "platform/foundation/class_registry.h"
#include "platform/foundation/keyed_archive.h"

#include <memory>
#include <string>

namespace diru::testing {

class CountedArchiveClass {
public:
    // Registers `name` (again: anew, counting from 0).
    explicit CountedArchiveClass(std::string name)
        : m_name(std::make_shared<std::string>(std::move(name)))
    {
        ns::ClassRegistry::shared().registerClass({
            .name = *m_name,
            .parent = "NSObject",
            .create = [name = m_name, made = m_made] { ++*made; return std::make_shared<Instance>(name); },
            .decode = nullptr,
        });
    }

    // An object that archives under the class's name.
    ns::Id object() const { return std::make_shared<Instance>(m_name); }
    // Objects of the class unarchivers have made since it was registered.
    int made() const { return *m_made; }

private:
    class Instance final : public ns::Object, public ns::Coding {
    public:
        explicit Instance(std::shared_ptr<std::string> name)
            : m_name(std::move(name))
        {
        }
        std::string_view className() const override { return *m_name; }
        void encodeWithCoder(ns::KeyedArchiver&) const override { }

    private:
        std::shared_ptr<std::string> m_name;
    };

    std::shared_ptr<std::string> m_name;
    std::shared_ptr<int> m_made = std::make_shared<int>(0);
};

} // namespace diru::testing
