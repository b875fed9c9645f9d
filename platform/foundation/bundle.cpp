/*
 * Finds an application's resources and localized text. The main bundle is a resources folder
 * located once, and each Bundle answers from its own folder. Info.plist is read once into a
 * dictionary, and strings tables are parsed from <language>.lproj/<name>.strings by StringsParser
 * and cached per language and name. Lookups walk localizationOrder: the languages given to
 * setPreferredLanguages, then the development region, then Base, and the first language whose
 * table has the key wins. Both caches sit behind the bundle's m_lock, and the language list sits
 * behind its own lock.
 */
#include "platform/foundation/bundle.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/foundation/hex_digit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#ifndef DIRU_RESOURCES_DIR
#define DIRU_RESOURCES_DIR "resources"
#endif

namespace ns {

namespace {

// Shared by every bundle and read only under g_languages_lock, so setPreferredLanguages may run
// while other threads look up strings.
std::mutex g_languages_lock;
std::vector<std::string> g_preferred_languages;

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat st {};
    // Anything that exists and is not a directory counts, special files included.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A folder of the given type is a resource too: a bundle inside the application's ("x.bundle").
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string mainBundleFolder()
{
    char executable[PATH_MAX];
    // readlink writes no terminator, so its returned length bounds the string.
    ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    // The first choice is a resources folder beside the executable, then a non-empty
    // DIRU_RESOURCES, then the build-time default. The default is returned without checking that
    // it exists.
    if (length > 0) {
        auto beside = std::filesystem::path(std::string(executable, static_cast<size_t>(length))).parent_path() / "resources";
        if (isDirectory(beside.string()))
            return beside.string();
    }
    if (const char* folder = std::getenv("DIRU_RESOURCES"); folder && *folder)
        return folder;
    return DIRU_RESOURCES_DIR;
}

// Reads the strings-file form: `"key" = "value";` pairs, `"key";` for a value equal to its key,
// /* */ and // comments, C escapes and \Uxxxx (a UTF-16 unit).
class StringsParser {
public:
    explicit StringsParser(std::string_view text) : m_text(text) { }

    // The entries up to the end, or up to the first fault, whose line `fault` receives.
    std::map<std::string, std::string, std::less<>> parse(int& fault)
    {
        std::map<std::string, std::string, std::less<>> entries;
        fault = 0;
        // Each pass reads one entry. The loop ends without a fault only when nothing but space and
        // comments is left.
        while (skipSpaceAndComments()) {
            auto key = token();
            if (!key || !skipSpaceAndComments())
                return failed(entries, fault);
            // Without an `=`, the key is its own value: `"OK";` maps OK to OK.
            std::optional<std::string> value = key;
            if (m_text[m_position] == '=') {
                ++m_position;
                // If any step fails, parsing stops there and keeps the entries read before it.
                if (!skipSpaceAndComments() || !(value = token()) || !skipSpaceAndComments())
                    return failed(entries, fault);
            }
            if (m_text[m_position] != ';')
                return failed(entries, fault);
            ++m_position;
            // A key that appears twice keeps its last value.
            entries.insert_or_assign(std::move(*key), std::move(*value));
        }
        // An unterminated comment ends the loop the same way the end of text does, so it is caught
        // here.
        if (m_unterminated_comment)
            return failed(entries, fault);
        return entries;
    }

private:
    std::map<std::string, std::string, std::less<>>& failed(std::map<std::string, std::string, std::less<>>& entries, int& fault)
    {
        // Lines are numbered from 1 by counting the newlines before the position, so a fault on
        // the third line has two newlines before it.
        fault = 1;
        for (size_t i = 0; i < m_position && i < m_text.size(); ++i)
            fault += m_text[i] == '\n';
        return entries;
    }

    // Answers whether anything but space and comments is left.
    bool skipSpaceAndComments()
    {
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_position;
            } else if (m_text.substr(m_position).starts_with("/*")) {
                auto end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos) {
                    m_unterminated_comment = true;
                    // Jumping to the end makes the fault line the last line of the text.
                    m_position = m_text.size();
                    return false;
                }
                m_position = end + 2;
            } else if (m_text.substr(m_position).starts_with("//")) {
                auto end = m_text.find('\n', m_position);
                m_position = end == std::string_view::npos ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    static bool isBareCharacter(char c)
    {
        // Unquoted tokens run as long as these characters last, so `key = value;` reads both key
        // and value bare.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    std::optional<std::string> token()
    {
        // Callers have already checked that m_position is inside the text.
        if (m_text[m_position] != '"') {
            size_t start = m_position;
            while (m_position < m_text.size() && isBareCharacter(m_text[m_position]))
                ++m_position;
            // A character that is neither a quote nor a bare character, such as `=` or `;` here,
            // gives no token.
            if (m_position == start)
                return std::nullopt;
            return std::string(m_text.substr(start, m_position - start));
        }
        ++m_position;
        std::u16string pending; // \U escapes, joined so that surrogate pairs decode
        std::string out;
        auto flush = [&] {
            if (!pending.empty()) {
                auto text = String::withUTF16(pending);
                // A run of \U units that is not valid UTF-16, such as a lone surrogate, becomes
                // U+FFFD encoded in UTF-8.
                out += text ? text->utf8() : "\xEF\xBF\xBD";
                pending.clear();
            }
        };
        while (m_position < m_text.size()) {
            char c = m_text[m_position++];
            if (c == '"') {
                flush();
                return out;
            }
            if (c != '\\') {
                // Any other character ends a run of \U units, so a surrogate pair must be written
                // as two adjacent escapes.
                flush();
                out.push_back(c);
                continue;
            }
            // A backslash as the last character leaves the string unterminated.
            if (m_position >= m_text.size())
                break;
            char escaped = m_text[m_position++];
            if (escaped == 'U' || escaped == 'u') {
                char16_t unit = 0;
                int digits = 0;
                // Reads up to four hex digits and stops at the first non-digit, so \U41 gives
                // 0x41.
                for (; digits < 4 && m_position < m_text.size() && isHexDigit(m_text[m_position]); ++digits) {
                    unit = static_cast<char16_t>(unit * 16 + hexDigitValue(m_text[m_position++]));
                }
                if (digits == 0)
                    return std::nullopt;
                pending.push_back(unit);
                continue;
            }
            flush();
            // One to three octal digits: \101 gives 65, and \0 alone gives 0.
            if (escaped >= '0' && escaped <= '7') {
                unsigned value = static_cast<unsigned>(escaped - '0');
                for (int i = 0; i < 2 && m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '7'; ++i)
                    value = value * 8 + static_cast<unsigned>(m_text[m_position++] - '0');
                appendUTF8(out, value);
                continue;
            }
            switch (escaped) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            default: out.push_back(escaped); break; // \" \\ \' and the rest stand for themselves
            }
        }
        return std::nullopt; // unterminated
    }

    std::string_view m_text;
    size_t m_position = 0;
    bool m_unterminated_comment = false;
};

// UTF-16 with a byte-order mark, else UTF-8 (an UTF-8 mark is dropped); nil when neither decodes.
std::shared_ptr<String> decodeStringsFile(const Data& data)
{
    std::string_view bytes = data.view();
    // A UTF-16 mark of either byte order sends the whole data, mark included, to String::withData.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return String::withData(data, StringEncoding::UTF16);
    // Only a UTF-8 mark is dropped before decoding; text without any mark is taken as UTF-8.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return String::withBytes(bytes.data(), bytes.size(), StringEncoding::UTF8);
}

} // namespace

std::shared_ptr<Bundle> Bundle::mainBundle()
{
    // Built once, on the first call, from mainBundleFolder and shared afterwards, so a later
    // change to DIRU_RESOURCES has no effect.
    static const auto bundle = std::make_shared<Bundle>(Token {}, mainBundleFolder());
    return bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path)
{
    // Only an existing directory makes a bundle; its contents are read lazily.
    if (!isDirectory(path))
        return nullptr;
    return std::make_shared<Bundle>(Token {}, path);
}

void Bundle::setPreferredLanguages(std::vector<std::string> languages)
{
    std::lock_guard lock(g_languages_lock);
    g_preferred_languages = std::move(languages);
}

std::shared_ptr<Dictionary> Bundle::infoDictionary() const
{
    // The lock also covers the read, so two first callers read Info.plist only once.
    std::lock_guard lock(m_lock);
    if (m_info)
        return m_info;
    std::string path = m_path + "/Info.plist";
    if (auto data = Data::dataWithContentsOfFile(path)) {
        std::shared_ptr<Error> error;
        m_info = as<Dictionary>(PropertyListSerialization::propertyListWithData(*data, PropertyListMutabilityOptions::Immutable, nullptr, &error));
        if (!m_info)
            log(path + ": not a property-list dictionary" + (error ? " (" + error->localizedDescription() + ")" : std::string()));
    }
    // A missing or unreadable file leaves an empty dictionary cached, so the file is not tried
    // again.
    if (!m_info)
        m_info = Dictionary::create();
    return m_info;
}

Id Bundle::objectForInfoDictionaryKey(std::string_view key) const
{
    return infoDictionary()->objectForKey(key);
}

std::shared_ptr<Dictionary> Bundle::localizedInfoDictionary() const
{
    // Each table's overrides go into a mutable copy of the info entries, and the result is an
    // immutable copy of that. With order fr, en, Base, the Base table is applied first and fr
    // last.
    auto localized = MutableDictionary::create(infoDictionary()->entries());
    auto order = localizationOrder();
    // The least wanted language first, so the most wanted one has the last word.
    for (auto language = order.rbegin(); language != order.rend(); ++language)
        if (auto strings = table(*language, "InfoPlist"))
            for (const auto& [key, value] : *strings)
                localized->setObject(str(value), key);
    return as<Dictionary>(localized->copy());
}

std::vector<std::string> Bundle::localizationOrder() const
{
    std::vector<std::string> order;
    {
        std::lock_guard lock(g_languages_lock);
        // Copied under the lock so that the work below holds no global lock.
        order = g_preferred_languages;
    }
    auto region = as<String>(objectForInfoDictionaryKey("CFBundleDevelopmentRegion"));
    // The development region, or en when there is none, comes after every preferred language,
    // followed by Base.
    order.push_back(region ? region->utf8() : "en");
    order.push_back("Base");
    // Duplicates are dropped and each language keeps its first place: preferred en, fr with region
    // en gives en, fr, Base.
    std::vector<std::string> unique;
    for (auto& language : order)
        if (std::find(unique.begin(), unique.end(), language) == unique.end())
            unique.push_back(std::move(language));
    return unique;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const
{
    if (name.empty())
        return std::nullopt;
    // name.type is tried first. When name already ends in .type, name alone is tried too, so
    // icon.png with type png tries icon.png.png, then icon.png.
    std::vector<std::string> files { type.empty() ? std::string(name) : std::string(name) + "." + std::string(type) };
    if (!type.empty() && name.ends_with("." + std::string(type)))
        files.emplace_back(name);
    // The bundle root comes before every .lproj folder, so an unlocalized file wins over a
    // localized one of the same name.
    std::vector<std::string> folders { m_path };
    for (const auto& language : localizationOrder())
        folders.push_back(m_path + "/" + language + ".lproj");
    for (const auto& folder : folders)
        for (const auto& file : files)
            if (std::string path = folder + "/" + file; isFile(path) || (!type.empty() && isFolder(path)))
                return path;
    return std::nullopt;
}

std::shared_ptr<const Bundle::Table> Bundle::table(const std::string& language, const std::string& name) const
{
    std::string cacheKey = language + "/" + name;
    {
        std::lock_guard lock(m_lock);
        // The lock is released while the file is read and parsed. Two threads may both load the
        // same table, and emplace keeps whichever was stored first.
        if (auto found = m_tables.find(cacheKey); found != m_tables.end())
            return found->second;
    }
    std::shared_ptr<const Table> loaded;
    std::string path = m_path + "/" + language + ".lproj/" + name + ".strings";
    if (auto data = Data::dataWithContentsOfFile(path)) {
        auto text = decodeStringsFile(*data);
        if (!text) {
            log(path + ": neither UTF-8 nor UTF-16 with a byte-order mark");
        } else {
            int fault = 0;
            // A malformed file still yields the entries before the fault, and the fault's line is
            // logged.
            loaded = std::make_shared<const Table>(StringsParser(text->utf8()).parse(fault));
            if (fault)
                log(path + ": malformed at line " + std::to_string(fault));
        }
    }
    std::lock_guard lock(m_lock);
    // A null table is cached as well, so a language without this file is not looked up on disk
    // again.
    m_tables.emplace(cacheKey, loaded);
    return loaded;
}

std::shared_ptr<String> Bundle::localizedStringForKey(std::string_view key, std::string_view value, std::string_view tableName) const
{
    std::string name = tableName.empty() ? "Localizable" : std::string(tableName);
    // Languages are tried in localizationOrder, and the first table holding the key wins even if a
    // later one has it too.
    for (const auto& language : localizationOrder()) {
        if (auto strings = table(language, name)) {
            if (auto found = strings->find(key); found != strings->end())
                return str(found->second);
        }
    }
    // With no translation, the supplied value is returned, or the key itself when the value is
    // empty.
    return str(value.empty() ? key : value);
}

std::shared_ptr<String> localizedString(std::string_view key)
{
    return Bundle::mainBundle()->localizedStringForKey(key);
}

} // namespace ns
