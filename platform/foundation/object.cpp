#include "platform/foundation/object.h"

#include "platform/foundation/collections.h"

#include <cstdio>

namespace ns {

size_t Object::hash() const
{
    return std::hash<const void*> {}(this);
}

std::string Object::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + ">";
}

std::string Object::descriptionWithIndent(int) const
{
    return description();
}

Id Object::copy() const
{
    Exception::raise(NSInvalidArgumentException,
        "-[" + std::string(className()) + " copyWithZone:]: unrecognized selector sent to instance");
}

Id Object::mutableCopy() const
{
    Exception::raise(NSInvalidArgumentException,
        "-[" + std::string(className()) + " mutableCopyWithZone:]: unrecognized selector sent to instance");
}

bool isEqual(const Id& a, const Id& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->isEqual(*b);
}

std::string describe(const Id& value)
{
    return describe(value.get());
}

std::string describe(const Object* value)
{
    return value ? value->description() : "(null)";
}

Exception::Exception(std::string name, std::string reason, std::shared_ptr<Dictionary> userInfo)
    : m_name(std::move(name))
    , m_reason(std::move(reason))
    , m_user_info(std::move(userInfo))
    , m_what(m_name + ": " + m_reason)
{
}

void Exception::raise(std::string name, std::string reason)
{
    throw Exception(std::move(name), std::move(reason));
}

std::shared_ptr<Null> Null::null()
{
    static const std::shared_ptr<Null> shared = std::make_shared<Null>(Token {});
    return shared;
}

bool isNull(const Id& value)
{
    return dynamic_cast<const Null*>(value.get()) != nullptr;
}

} // namespace ns
