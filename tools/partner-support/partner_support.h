// What the partner programs share: the check of their sandbox at start, the answer they are told to give ("<name>.mode" in the device
// folder, lines key=value), the record of what reached them ("<name>.jsonl", one JSON line each)
// and reading the dictionaries the callers archive for them.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace partner_support {

// Before a partner reads or writes anything in its sandbox or the device folder: whether both are
// the user's own, with no folder another user made in them; when not, says why in one line.
inline bool sandboxIsOurs(const std::string& program)
{
    if (std::string refusal = ns::sandbox::checkForProcess(); !refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), refusal.c_str());
        return false;
    }
    return true;
}

inline std::map<std::string, std::string> readMode(const std::string& program)
{
    std::map<std::string, std::string> mode;
    std::ifstream file(ns::sandbox::deviceDirectory() + "/" + program + ".mode");
    for (std::string line; std::getline(file, line);) {
        auto equals = line.find('=');
        if (equals != std::string::npos)
            mode[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return mode;
}

// The record holds what callers hand over (tokens among it): the owner's alone.
inline void record(const std::string& program, const std::string& line)
{
    int fd = ::open((ns::sandbox::deviceDirectory() + "/" + program + ".jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, ns::PrivateFileMode);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Keys and values the callers write are plain identifiers and URLs: quotes and backslashes are the
// only characters to guard, and control characters are dropped.
inline std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

// The dictionary archived in `data`; null when there is none or it is not an archive.
inline std::shared_ptr<ns::Dictionary> unarchiveDictionary(const std::shared_ptr<ns::Data>& data)
{
    if (!data)
        return nullptr;
    try {
        return ns::as<ns::Dictionary>(ns::KeyedUnarchiver::unarchiveObjectWithData(*data));
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

inline std::string textAt(const std::shared_ptr<ns::Dictionary>& dictionary, std::string_view key)
{
    auto value = dictionary ? dictionary->objectForKeyAs<ns::String>(key) : nullptr;
    return value ? value->utf8() : std::string();
}

} // namespace partner_support
