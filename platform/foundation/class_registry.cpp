/*
 * Keeps a process-wide map from class names to immutable descriptors, guarded by one mutex, and
 * answers name lookups and ancestor lines from it. Descriptors are handed out as shared const
 * pointers, so a caller holding one keeps it even after the name is registered again.
 */
#include "platform/foundation/class_registry.h"

#include <algorithm>

namespace ns {

ClassRegistry& ClassRegistry::shared()
{
    // Never destroyed: threads that outlive static destruction still create objects by name.
    static auto* registry = new ClassRegistry;
    return *registry;
}

void ClassRegistry::registerClass(ClassDescriptor descriptor)
{
    // Checked before the lock is taken, so a rejected registration leaves the map untouched.
    if (descriptor.name.empty() || !descriptor.create)
        Exception::raise(NSInvalidArgumentException, "a class needs a name and a factory to be registered");
    std::lock_guard lock(m_lock);
    // The name is copied first because the descriptor is moved into the map in the next statement.
    std::string name = descriptor.name;
    m_classes[name] = std::make_shared<const ClassDescriptor>(std::move(descriptor));
}

std::shared_ptr<const ClassDescriptor> ClassRegistry::classNamed(std::string_view name) const
{
    std::lock_guard lock(m_lock);
    auto found = m_classes.find(name);
    return found == m_classes.end() ? nullptr : found->second;
}

std::vector<std::string> ClassRegistry::classHierarchy(std::string_view name) const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> line { std::string(name) };
    // Bounded by the registry's size, so parents naming each other cannot loop.
    for (size_t step = 0; step <= m_classes.size(); ++step) {
        auto found = m_classes.find(line.back());
        if (found == m_classes.end() || found->second->parent.empty())
            break;
        const std::string& parent = found->second->parent;
        // A parent already in the line closes a cycle. For A naming B and B naming A, the line
        // stops at [A, B] and then gains NSObject.
        if (std::find(line.begin(), line.end(), parent) != line.end())
            break;
        line.push_back(parent);
    }
    // Added even for an unregistered name, but not a second time when the chain already ends in
    // NSObject.
    if (line.back() != "NSObject")
        line.push_back("NSObject");
    return line;
}

} // namespace ns
