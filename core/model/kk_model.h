// KKModel: the base of every model object of the tracking core. Each class declares its
// instance variables once, in `fields`, under the names the stored files use ("_orderID");
// that one declaration archives the object, restores it and describes it.
//
// Not for: values that are not model objects (those are ns:: values), nor for the stores'
// file handling (the catalogs read and write the archives).
// Rules:
//  - Archiving writes every field that is not nil under its name, numbers boxed as the
//    platform boxes them (32-bit integers as int, signed chars as char, doubles as double),
//    while it holds the object's own lock.
//  - Restoring starts from the blank object (every field zero or nil: no defaults of `create`)
//    and writes the fields directly, so setters' side effects do not run. A value of the wrong
//    kind raises NSInvalidUnarchiveOperationException, except the loose readings the service's
//    own values need (a number where text is declared reads as its text, and the reverse).
//  - Every accessor takes the object's lock, so objects can be shared between threads; a lock
//    is never held while calling out, except archiving's walk into the objects a field owns
//    (an order's lock, then its header's or its courier numbers' locks: always downwards).
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ns {
class Number;
}

namespace core {

class ColorObject;
class KKModel;

// A walk over one object's instance variables in declaration order. Encoders read the
// references, the restorer and the converters' fillers write them.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;

    virtual void field(std::string_view key, std::shared_ptr<ns::String>& value) = 0;
    virtual void field(std::string_view key, std::shared_ptr<ns::Number>& value) = 0;
    virtual void field(std::string_view key, int32_t& value) = 0;
    virtual void field(std::string_view key, signed char& value) = 0;
    virtual void field(std::string_view key, double& value) = 0;
    virtual void field(std::string_view key, std::shared_ptr<ColorObject>& value) = 0;

    // A model object the field owns (`_order`).
    template <std::derived_from<KKModel> T>
    void field(std::string_view key, std::shared_ptr<T>& value)
    {
        objectField(key, { value, &value, T::ClassName, &assignModel<T> });
    }
    // An array whose elements are all `Element` (ns::Object: anything); `Storage` is ns::Array
    // or ns::MutableArray.
    template <class Element, class Storage>
    void arrayField(std::string_view key, std::shared_ptr<Storage>& value)
    {
        objectField(key, { value, &value, "an array", &assignArray<Element, Storage> });
    }

    // The object-valued field as the walk sees it.
    struct ObjectSlot {
        ns::Id value;            // what the field holds now
        void* storage;           // the field itself
        std::string_view expected; // for error messages: "an array", "OrderObject"
        // Stores a restored value; false when it is not of the declared kind.
        bool (*assign)(void* storage, const ns::Id& value);
    };

protected:
    virtual void objectField(std::string_view key, const ObjectSlot& slot) = 0;

private:
    template <class T>
    static bool assignModel(void* storage, const ns::Id& value)
    {
        auto typed = ns::as<T>(value);
        if (!typed)
            return false;
        *static_cast<std::shared_ptr<T>*>(storage) = std::move(typed);
        return true;
    }
    template <class Element, class Storage>
    static bool assignArray(void* storage, const ns::Id& value);
};

class KKModel : public ns::Object, public ns::Coding {
public:
    // Tag of the blank constructors: every field zero or nil, as restoring starts.
    struct Blank { };

    // Every instance variable, in declaration order, under its archive key. Callers go through
    // visitFields, which holds the lock.
    virtual void fields(FieldVisitor& visitor) = 0;
    // Walks the fields under the object's lock, in one step: what a store uses to fill or read
    // a whole object. The visitor must not call the object's own accessors.
    void visitFields(FieldVisitor& visitor);

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    // Fills a blank object from the archive's current object.
    void initWithCoder(ns::KeyedUnarchiver& coder);

    // "<SubExpress: _exid = sf; _status = 1; ...>"; classes with a text of their own override it.
    std::string description() const override;

    // Registers every model class (and the colour value) with ns::ClassRegistry, once; the
    // stores call it before reading an archive. Safe from any thread.
    static void registerModelClasses();

protected:
    KKModel();

    template <class T>
    T get(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <class T, class V>
    void set(T& field, V&& value)
    {
        std::lock_guard lock(m_lock);
        field = std::forward<V>(value);
    }

    // Guards the fields; see the rules above.
    mutable std::mutex m_lock;
};

// Immutable text as a copied property stores it (a mutable string becomes a copy).
std::shared_ptr<ns::String> copiedText(const std::shared_ptr<ns::String>& text);

template <class Element, class Storage>
bool FieldVisitor::assignArray(void* storage, const ns::Id& value)
{
    auto array = ns::as<ns::Array>(value);
    if (!array)
        return false;
    for (size_t i = 0; i < array->count(); ++i) {
        if (!ns::isKind<Element>(array->objectAtIndex(i)))
            return false;
    }
    auto& slot = *static_cast<std::shared_ptr<Storage>*>(storage);
    if constexpr (std::is_same_v<Storage, ns::MutableArray>) {
        auto mutableArray = ns::as<ns::MutableArray>(value);
        slot = mutableArray ? mutableArray : ns::as<ns::MutableArray>(array->mutableCopy());
    } else {
        slot = array;
    }
    return true;
}

} // namespace core
