// The classes that data from outside (keyed archives) may name.
//
// A descriptor says how to make an empty object of the class and how to fill it from an
// archive; its parent names give the class's line of ancestors, which archives record.
// Rules: nothing is ever created from a name that is not registered. Registering a name
// again replaces its descriptor. All members are thread-safe.
#pragma once

#include "platform/foundation/object.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class KeyedUnarchiver;

struct ClassDescriptor {
    std::string name;                                       // as archives name it: "OrderObject"
    std::string parent;                                     // empty for a direct NSObject subclass
    std::function<Id()> create;                             // an empty object of the class
    std::function<void(Object&, KeyedUnarchiver&)> decode;  // initWithCoder; empty leaves the object as created
};

class ClassRegistry {
public:
    static ClassRegistry& shared();

    void registerClass(ClassDescriptor descriptor);
    // nil when `name` is not registered.
    std::shared_ptr<const ClassDescriptor> classNamed(std::string_view name) const;
    // The name and its ancestors, nearest first, ending with "NSObject": an archive's `$classes`.
    // Ancestors that are not registered end the line after their own name.
    std::vector<std::string> classHierarchy(std::string_view name) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<const ClassDescriptor>, std::less<>> m_classes;
};

} // namespace ns
