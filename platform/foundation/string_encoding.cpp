// String <-> bytes in the encodings the system names. The Unicode forms other than UTF-8,
// Latin-1 and GB 18030 go through the C library's iconv; ASCII and UTF-8 are checked here.
#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

#include <cerrno>
#include <iconv.h>

namespace ns {

namespace {

// One conversion descriptor, closed when done.
class Converter {
public:
    Converter(const char* to, const char* from)
        : m_handle(::iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (valid())
            ::iconv_close(m_handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // nullopt when the input holds a sequence that is invalid, incomplete or unrepresentable.
    std::optional<std::string> convert(std::string_view input)
    {
        if (!valid())
            return std::nullopt;
        std::string output;
        char buffer[4096];
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            size_t result = ::iconv(m_handle, &in, &inLeft, &out, &outLeft);
            output.append(buffer, static_cast<size_t>(out - buffer));
            // glibc counts unrepresentable characters it replaced; there must be none.
            if (result == static_cast<size_t>(-1) ? errno != E2BIG : result != 0)
                return std::nullopt;
        }
        return output;
    }

private:
    iconv_t m_handle;
};

std::optional<std::string> convert(const char* to, const char* from, std::string_view input)
{
    Converter converter(to, from);
    return converter.convert(input);
}

// The iconv name of an encoding with a fixed byte order; nullptr for the ones handled here.
const char* iconvName(StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::UTF16BE: return "UTF-16BE";
    case StringEncoding::UTF16LE: return "UTF-16LE";
    case StringEncoding::UTF32BE: return "UTF-32BE";
    case StringEncoding::UTF32LE: return "UTF-32LE";
    case StringEncoding::Latin1: return "ISO-8859-1";
    case StringEncoding::GB18030: return "GB18030";
    default: return nullptr;
    }
}

bool bytesAllAscii(std::string_view bytes)
{
    for (unsigned char c : bytes)
        if (c >= 0x80)
            return false;
    return true;
}

// A byte-order mark picks the order; without one the text is big-endian.
std::optional<std::string> decodeWithMark(std::string_view bytes, std::string_view littleMark, std::string_view bigMark,
    const char* little, const char* big)
{
    if (bytes.starts_with(littleMark))
        return convert("UTF-8", little, bytes.substr(littleMark.size()));
    if (bytes.starts_with(bigMark))
        return convert("UTF-8", big, bytes.substr(bigMark.size()));
    return convert("UTF-8", big, bytes);
}

constexpr std::string_view kUTF16LittleMark { "\xFF\xFE", 2 };
constexpr std::string_view kUTF16BigMark { "\xFE\xFF", 2 };
constexpr std::string_view kUTF32LittleMark { "\xFF\xFE\0\0", 4 };
constexpr std::string_view kUTF32BigMark { "\0\0\xFE\xFF", 4 };

std::optional<std::string> decodeBytes(std::string_view bytes, StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::ASCII:
        return bytesAllAscii(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
    case StringEncoding::UTF8:
        return isValidUTF8(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
    case StringEncoding::UTF16:
        return decodeWithMark(bytes, kUTF16LittleMark, kUTF16BigMark, "UTF-16LE", "UTF-16BE");
    case StringEncoding::UTF32:
        // The UTF-32 little-endian mark begins like the UTF-16 one, so it is tested first here.
        return decodeWithMark(bytes, kUTF32LittleMark, kUTF32BigMark, "UTF-32LE", "UTF-32BE");
    default:
        return convert("UTF-8", iconvName(encoding), bytes);
    }
}

// The platform writes the unmarked Unicode forms with a mark, in the device's (little-endian) order.
std::optional<std::string> encodeText(std::string_view utf8, StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::ASCII:
        return bytesAllAscii(utf8) ? std::optional<std::string>(std::string(utf8)) : std::nullopt;
    case StringEncoding::UTF8:
        return std::string(utf8);
    case StringEncoding::UTF16:
        if (auto body = convert("UTF-16LE", "UTF-8", utf8))
            return std::string(kUTF16LittleMark) + *body;
        return std::nullopt;
    case StringEncoding::UTF32:
        if (auto body = convert("UTF-32LE", "UTF-8", utf8))
            return std::string(kUTF32LittleMark) + *body;
        return std::nullopt;
    default:
        return convert(iconvName(encoding), "UTF-8", utf8);
    }
}

size_t codePointCount(std::string_view utf8)
{
    size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

std::optional<std::string> decodeCharset(std::string_view bytes, const char* charset)
{
    return convert("UTF-8", charset, bytes);
}

std::shared_ptr<String> String::withBytes(const void* bytes, size_t length, StringEncoding encoding)
{
    std::string_view view(static_cast<const char*>(bytes), bytes ? length : 0);
    if (encoding == StringEncoding::UTF8) {
        // The one check also tells whether the text is ASCII: nothing is checked or copied twice.
        const UTF8Check check = checkUTF8(view);
        return check.valid ? createValidated(view, check.ascii) : nullptr;
    }
    auto utf8 = decodeBytes(view, encoding);
    if (!utf8)
        return nullptr;
    return create(*utf8);
}

std::shared_ptr<String> String::withData(const Data& data, StringEncoding encoding)
{
    return withBytes(data.bytes(), data.length(), encoding);
}

std::shared_ptr<Data> String::dataUsingEncoding(StringEncoding encoding) const
{
    auto bytes = encodeText(text(), encoding);
    if (!bytes)
        return nullptr;
    return Data::withBytes(bytes->data(), bytes->size());
}

// The count leaves out the byte-order mark, as the platform counts.
size_t String::lengthOfBytesUsingEncoding(StringEncoding encoding) const
{
    switch (encoding) {
    case StringEncoding::UTF8:
        return m_length;
    case StringEncoding::ASCII:
        return bytesAllAscii(text()) ? m_length : 0;
    case StringEncoding::UTF16:
    case StringEncoding::UTF16BE:
    case StringEncoding::UTF16LE:
        return length() * 2;
    case StringEncoding::UTF32:
    case StringEncoding::UTF32BE:
    case StringEncoding::UTF32LE:
        return codePointCount(text()) * 4;
    default:
        if (auto bytes = encodeText(text(), encoding))
            return bytes->size();
        return 0;
    }
}

} // namespace ns
