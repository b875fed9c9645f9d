/*
 * Archives, restores and describes model objects through three FieldVisitor walks over each
 * class's single `fields` declaration, and registers the model classes with the class registry.
 * encodeWithCoder, initWithCoder and description each build a visitor and run it through
 * visitFields, which holds the object's lock for the whole walk. Registration runs once per
 * process, whichever comes first: a model's construction or a store's call. Each registered model
 * is created blank and filled by initWithCoder through its registry decode hook.
 */
#include "core/model/kk_model.h"

#include "core/model/catalog_objects.h"
#include "core/model/color_object.h"
#include "core/model/order_objects.h"
#include "core/model/value_reading.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <mutex>
#include <utility>
#include <vector>

namespace core {

namespace {

// Writes every field that is not nil, boxed as key-value access boxes it.
class Encoder final : public FieldVisitor {
public:
    explicit Encoder(ns::KeyedArchiver& coder) : m_coder(coder) { }

    void field(std::string_view key, std::shared_ptr<ns::String>& value) override { write(key, value); }
    void field(std::string_view key, std::shared_ptr<ns::Number>& value) override { write(key, value); }
    void field(std::string_view key, int32_t& value) override { write(key, ns::Number::numberWithInt(value)); }
    void field(std::string_view key, signed char& value) override { write(key, ns::Number::numberWithChar(value)); }
    void field(std::string_view key, double& value) override { write(key, ns::Number::numberWithDouble(value)); }
    void field(std::string_view key, std::shared_ptr<ColorObject>& value) override { write(key, value); }

protected:
    void objectField(std::string_view key, const ObjectSlot& slot) override { write(key, slot.value); }

private:
    // Nil fields are left out of the archive. On restore their key is absent, so the Decoder
    // leaves them as the blank object had them. Scalars are always boxed and so are always
    // written.
    void write(std::string_view key, const ns::Id& value)
    {
        if (value)
            m_coder.encodeObject(value, key);
    }

    ns::KeyedArchiver& m_coder;
};

// Sets every field the archive holds, straight into the variable.
class Decoder final : public FieldVisitor {
public:
    Decoder(ns::KeyedUnarchiver& coder, std::string_view className) : m_coder(coder), m_class_name(className) { }

    void field(std::string_view key, std::shared_ptr<ns::String>& value) override
    {
        if (auto stored = read(key))
            value = checked(textValue(stored), key, "text", stored);
    }
    // Text stored under a number field goes through numberValue without the kind check, so it
    // never raises. Any other kind must convert, or the restore raises.
    void field(std::string_view key, std::shared_ptr<ns::Number>& value) override
    {
        // Earlier builds stored the service's values as they came: a version may be text.
        if (auto stored = read(key))
            value = ns::isKind<ns::String>(stored) ? numberValue(stored) : checked(numberValue(stored), key, "a number", stored);
    }
    // A missing key leaves the blank object's zero in place.
    void field(std::string_view key, int32_t& value) override
    {
        if (auto stored = scalar(key))
            value = intValue(stored);
    }
    void field(std::string_view key, signed char& value) override
    {
        // The cast keeps only the low byte. For example, a stored 300 becomes 44.
        if (auto stored = scalar(key))
            value = static_cast<signed char>(intValue(stored));
    }
    void field(std::string_view key, double& value) override
    {
        if (auto stored = scalar(key)) {
            auto number = ns::as<ns::Number>(stored);
            // scalar has already raised for anything that is neither a number nor text, so when
            // the cast to Number fails the value is text.
            value = number ? number->doubleValue() : ns::as<ns::String>(stored)->doubleValue();
        }
    }
    void field(std::string_view key, std::shared_ptr<ColorObject>& value) override
    {
        if (auto stored = read(key))
            value = checked(ns::as<ColorObject>(stored), key, "a colour", stored);
    }

protected:
    void objectField(std::string_view key, const ObjectSlot& slot) override
    {
        // A missing key leaves the field untouched. A present value that the slot's assign
        // function rejects ends the restore with a mismatch.
        if (auto stored = read(key); stored && !slot.assign(slot.storage, stored))
            mismatch(key, slot.expected, stored);
    }

private:
    ns::Id read(std::string_view key) { return m_coder.decodeObjectForKey(key); }
    // A number, or text read as one (values of earlier builds); anything else is a mismatch.
    ns::Id scalar(std::string_view key)
    {
        auto stored = read(key);
        // A nil value passes through, so callers treat it as "key absent".
        if (stored && !ns::isKind<ns::Number>(stored) && !ns::isKind<ns::String>(stored))
            mismatch(key, "a number", stored);
        return stored;
    }

    template <class T>
    std::shared_ptr<T> checked(std::shared_ptr<T> value, std::string_view key, std::string_view expected, const ns::Id& stored)
    {
        if (!value)
            mismatch(key, expected, stored);
        return value;
    }

    // Never returns: it raises with a message naming the class, the key, the stored value's class
    // and the expected kind. For example: "-[OrderObject initWithCoder:]: value for key (_done) is
    // <stored class>, not a number".
    [[noreturn]] void mismatch(std::string_view key, std::string_view expected, const ns::Id& stored)
    {
        ns::Exception::raise(ns::NSInvalidUnarchiveOperationException,
            "-[" + std::string(m_class_name) + " initWithCoder:]: value for key (" + std::string(key) + ") is "
                + std::string(stored->className()) + ", not " + std::string(expected));
    }

    ns::KeyedUnarchiver& m_coder;
    // A borrowed view of the name passed in; that text must outlive the decoder.
    std::string_view m_class_name;
};

// Collects "key = value" texts; object values are described after the lock is let go.
class Describer final : public FieldVisitor {
public:
    // An entry holds either text formatted during the walk (scalars) or an object to describe
    // afterwards. Because std::to_string never yields an empty string, an empty `text` marks an
    // object entry.
    struct Entry {
        std::string key;
        std::string text;
        ns::Id object;
    };

    void field(std::string_view key, std::shared_ptr<ns::String>& value) override { add(key, value); }
    void field(std::string_view key, std::shared_ptr<ns::Number>& value) override { add(key, value); }
    void field(std::string_view key, int32_t& value) override { m_entries.push_back({ std::string(key), std::to_string(value), nullptr }); }
    void field(std::string_view key, signed char& value) override { m_entries.push_back({ std::string(key), std::to_string(int(value)), nullptr }); }
    void field(std::string_view key, double& value) override { m_entries.push_back({ std::string(key), ns::Number::numberWithDouble(value)->stringValue(), nullptr }); }
    void field(std::string_view key, std::shared_ptr<ColorObject>& value) override { add(key, value); }

    std::vector<Entry>& entries() { return m_entries; }

protected:
    void objectField(std::string_view key, const ObjectSlot& slot) override { add(key, slot.value); }

private:
    void add(std::string_view key, const ns::Id& value) { m_entries.push_back({ std::string(key), {}, value }); }

    std::vector<Entry> m_entries;
};

// Every model is registered under KKModel as parent. `create` gives the Blank object that
// restoring starts from, and `decode` fills it through initWithCoder.
template <class T>
void registerModel()
{
    ns::ClassRegistry::shared().registerClass({
        .name = std::string(T::ClassName),
        .parent = "KKModel",
        .create = [] { return std::make_shared<T>(KKModel::Blank {}); },
        .decode = [](ns::Object& object, ns::KeyedUnarchiver& coder) { static_cast<KKModel&>(object).initWithCoder(coder); },
    });
}

} // namespace

// Every construction calls registerModelClasses, so any existing model object guarantees the
// registry knows all the classes; call_once makes the repeat calls cheap.
KKModel::KKModel()
{
    // Archives record each class's line of ancestors, which the registry knows.
    registerModelClasses();
}

void KKModel::registerModelClasses()
{
    static std::once_flag once;
    // call_once also makes concurrent first callers wait until all the registrations below have
    // finished.
    std::call_once(once, [] {
        // KKModel itself is never archived; it names the ancestry and decodes nothing.
        ns::ClassRegistry::shared().registerClass({ .name = "KKModel", .parent = {}, .create = [] { return ns::Id(); }, .decode = {} });
        registerModel<OrderBindObject>();
        registerModel<OrderObject>();
        registerModel<SubExpress>();
        registerModel<ExProgress>();
        registerModel<ExpressInfo>();
        registerModel<InfoObject>();
        registerModel<ProductObject>();
        registerModel<BaseInfoObject>();
        // The colour value is registered in the same once-block, so archives holding colour fields
        // restore as soon as any model has been constructed.
        ColorObject::registerClass();
    });
}

void KKModel::visitFields(FieldVisitor& visitor)
{
    // Held for the whole walk so a visitor sees or writes every field as one consistent state; a
    // visitor that calls this object's accessors would lock the same non-recursive mutex again and
    // deadlock.
    std::lock_guard lock(m_lock);
    fields(visitor);
}

void KKModel::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    Encoder encoder(coder);
    // The walk only reads; `fields` is one declaration for reading and writing.
    const_cast<KKModel*>(this)->visitFields(encoder);
}

void KKModel::initWithCoder(ns::KeyedUnarchiver& coder)
{
    Decoder decoder(coder, className());
    visitFields(decoder);
}

std::string KKModel::description() const
{
    Describer describer;
    // The lock is released once visitFields returns. Object entries are therefore described in the
    // loop below without this object's lock held, so their own descriptions can take their locks.
    const_cast<KKModel*>(this)->visitFields(describer);
    std::string text = "<";
    text.append(className()).append(":");
    std::string_view separator = " ";
    for (auto& entry : describer.entries()) {
        text.append(separator).append(entry.key).append(" = ");
        // Entries are joined as " key = value" for the first and "; key = value" after, giving
        // "<Class: a = 1; b = 2>".
        text.append(entry.text.empty() ? ns::describe(entry.object) : entry.text);
        separator = "; ";
    }
    text.append(">");
    return text;
}

// Null text stays null; otherwise the stored value is the result of the text's copy().
std::shared_ptr<ns::String> copiedText(const std::shared_ptr<ns::String>& text)
{
    return text ? ns::as<ns::String>(text->copy()) : nullptr;
}

} // namespace core
