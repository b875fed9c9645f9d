/*
 * Encodes bytes as base64 text and decodes such text back to bytes, both through one alphabet and
 * a lookup table built from it at compile time. Encoding emits four characters per three bytes and
 * pads the last group. Decoding first keeps only the characters the table knows, then turns each
 * four into three bytes and trims the padding afterwards.
 */
#include "partner-kit/kk-messaging/kk_base64.h"

#include <array>

namespace kk {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's digit; '=' is 0 like 'A'; -1 for a byte decoding skips.
constexpr std::array<int8_t, 256> digits()
{
    // Every byte starts at -1 (skipped); only the 64 alphabet characters and '=' get a digit.
    std::array<int8_t, 256> table {};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(Alphabet[i])] = static_cast<int8_t>(i);
    table['='] = 0;
    return table;
}

constexpr auto Digits = digits();

} // namespace

std::string kkBase64Encode(const uint8_t* bytes, size_t length)
{
    std::string text;
    // Four characters for each started group of three bytes: 4 bytes reserve (6/3)*4 = 8.
    text.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    // Full three-byte groups become four characters, six bits each, highest bits first.
    for (; i + 3 <= length; i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        text += Alphabet[group >> 18];
        text += Alphabet[(group >> 12) & 63];
        text += Alphabet[(group >> 6) & 63];
        text += Alphabet[group & 63];
    }
    // One or two bytes remain: two bytes give three characters and one "=", one byte gives two
    // characters and "==". For 5 bytes, one full group plus rest 2 gives 8 characters ending in
    // one "=".
    if (size_t rest = length - i) {
        uint32_t group = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        text += Alphabet[group >> 18];
        text += Alphabet[(group >> 12) & 63];
        text += rest == 2 ? Alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::vector<uint8_t>> kkBase64Decode(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    // Line breaks, blanks and any other byte outside the table are dropped before the length
    // check.
    for (char c : text)
        if (Digits[static_cast<uint8_t>(c)] >= 0)
            kept += c;
    // Empty input, or input whose kept characters do not come to a multiple of four, fails.
    if (kept.empty() || kept.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(kept.size() / 4 * 3);
    for (size_t i = 0; i < kept.size(); i += 4) {
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j)
            group = group << 6 | static_cast<uint32_t>(Digits[static_cast<uint8_t>(kept[i + j])]);
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        bytes.push_back(static_cast<uint8_t>(group >> 8));
        bytes.push_back(static_cast<uint8_t>(group));
    }
    // Padding is judged only at the end: a kept text ending "==" drops the last two bytes, one
    // ending "=" drops one. Four characters ending "==" give 3 bytes, trimmed to 1.
    if (kept[kept.size() - 2] == '=')
        bytes.resize(bytes.size() - 2);
    else if (kept.back() == '=')
        bytes.resize(bytes.size() - 1);
    return bytes;
}

} // namespace kk
