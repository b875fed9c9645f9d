/*
 * Fills the type cache that ValueKinds::of searches: each new dynamic type is classified by casts
 * once and stored with its answer.
 */
#include "base/json-text/value_kind.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace base::jsontext {

ValueKind ValueKinds::learn(const ns::Object& object, const std::type_info* type)
{
    ValueKind kind = ValueKind::Other;
    // Tried in this order, so a type passing several tests takes the first kind; one passing none
    // is Other, cached too.
    if (dynamic_cast<const ns::Dictionary*>(&object))
        kind = ValueKind::Dictionary;
    else if (dynamic_cast<const ns::Array*>(&object))
        kind = ValueKind::Array;
    else if (object.asString())
        kind = ValueKind::String;
    else if (dynamic_cast<const ns::Number*>(&object))
        kind = ValueKind::Number;
    else if (dynamic_cast<const ns::Null*>(&object))
        kind = ValueKind::Null;
    // Once 16 types are known, new types are classified on every call.
    if (m_count < m_known.size())
        m_known[m_count++] = { type, kind };
    return kind;
}

} // namespace base::jsontext
