// Bytes. Data is immutable; MutableData grows. Its description is the platform's
// "<0a1b2c3d 4e5f>" form, which the push token text relies on.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ns {

class Data : public Object {
public:
    static std::shared_ptr<Data> create(std::vector<uint8_t> bytes = {});
    static std::shared_ptr<Data> withBytes(const void* bytes, size_t length);
    static std::shared_ptr<Data> withString(std::string_view bytes) { return withBytes(bytes.data(), bytes.size()); }
    // nil when the file cannot be read.
    static std::shared_ptr<Data> dataWithContentsOfFile(const std::string& path);

    std::string_view className() const override { return "NSData"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override;
    std::string description() const override;
    Id copy() const override;
    Id mutableCopy() const override;

    size_t length() const { return m_bytes.size(); }
    const uint8_t* bytes() const { return m_bytes.data(); }
    std::span<const uint8_t> span() const { return m_bytes; }
    const std::vector<uint8_t>& vector() const { return m_bytes; }
    std::string_view view() const { return { reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size() }; }
    std::shared_ptr<Data> subdataWithRange(size_t location, size_t length) const; // NSRangeException beyond the end

    // Atomically: temporary file, fsync, rename. Answers whether the write succeeded.
    bool writeToFile(const std::string& path, bool atomically = true) const;

    struct Token {};
    Data(Token, std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) { }

protected:
    std::vector<uint8_t> m_bytes;
};

class MutableData final : public Data {
public:
    static std::shared_ptr<MutableData> create(std::vector<uint8_t> bytes = {});
    std::string_view className() const override { return "NSMutableData"; }
    Id copy() const override;

    void appendBytes(const void* bytes, size_t length);
    void appendData(const Data& data) { appendBytes(data.bytes(), data.length()); }
    void setLength(size_t length) { m_bytes.resize(length); }
    uint8_t* mutableBytes() { return m_bytes.data(); }
    std::vector<uint8_t>& mutableVector() { return m_bytes; }

    using Data::Data;
};

} // namespace ns
