#include "partner-kit/kk-messaging/kk_api_log.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace kk {

namespace {

FILE* logFile = nullptr;

std::string stamp()
{
    timeval now {};
    gettimeofday(&now, nullptr);
    tm local {};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char text[96];
    int length = snprintf(text, sizeof text, "%.4d-%.2d-%.2d:%.2d:%.2d:%.2d:%.3d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    // Stamps are at most 29 characters, whatever the year.
    return std::string(text, length < 0 ? 0 : std::min(length, 29));
}

// The entry's "name:line " prefix; empty without a usable file name.
std::string label(const char* file, int line)
{
    if (!file || !*file)
        return {};
    const char* slash = strrchr(file, '/');
    const char* name = slash ? slash + 1 : file;
    if (!*name)
        return {};
    return std::string(name, strnlen(name, 63)) + ":" + std::to_string(line) + " ";
}

// The log holds what the kit sends and receives: it is the owner's alone from its creation.
FILE* openPrivate(const std::string& path, int how, const char* mode)
{
    int fd = open(path.c_str(), (how == O_APPEND ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | how, ns::PrivateFileMode);
    FILE* file = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (!file && fd >= 0)
        close(fd);
    return file;
}

// Keeps the last half mebibyte of an oversized log. The copy is renamed over the log, so a
// crash part way leaves either the old log or the trimmed one, never neither.
void trim(const std::string& logPath, const std::string& tempPath)
{
    struct stat info {};
    if (stat(logPath.c_str(), &info) != 0 || static_cast<size_t>(info.st_size) <= KKApiLogTrimThreshold)
        return;
    unlink(tempPath.c_str());
    FILE* temp = openPrivate(tempPath, O_TRUNC, "w");
    FILE* log = fopen(logPath.c_str(), "r");
    bool copied = temp && log && fseeko(log, info.st_size - static_cast<off_t>(KKApiLogTrimKeep), SEEK_SET) == 0;
    char buffer[16384];
    while (copied) {
        size_t read = fread(buffer, 1, sizeof buffer, log);
        if (read == 0) {
            copied = !ferror(log);
            break;
        }
        copied = fwrite(buffer, 1, read, temp) == read;
    }
    if (log)
        fclose(log);
    if (temp && fclose(temp) != 0)
        copied = false;
    if (!copied || rename(tempPath.c_str(), logPath.c_str()) != 0)
        unlink(tempPath.c_str());
}

void openLog()
{
    std::string folder = ns::sandbox::documentsDirectory();
    std::string logPath = folder + "/" + "KKApi.log";
    trim(logPath, folder + "/" + "KKApiTemp.log");
    logFile = openPrivate(logPath, O_APPEND, "a+");
    if (!logFile)
        return;
    // A log an older version left open to everyone ends as a new one starts.
    fchmod(fileno(logFile), ns::PrivateFileMode);
    time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    fprintf(logFile, "\n\n\n\n\n********** BEGIN LOG ON %04d-%02d-%02d %02d:%02d:%02d **********\n", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    fflush(logFile);
}

} // namespace

void KKApiLog(const char* file, int line, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);

    std::string when = stamp();
    std::string prefix = label(file, line);
    printf("%s -KKAPI- %s%s\n", when.c_str(), prefix.c_str(), message.c_str());
    fflush(stdout);
    if (!logFile)
        openLog();
    if (!logFile)
        return;
    fprintf(logFile, "%s-KKAPI- %s%s\n", when.c_str(), prefix.c_str(), message.c_str());
    fflush(logFile);
}

void KKApiLogCloseForTesting()
{
    if (logFile)
        fclose(logFile);
    logFile = nullptr;
}

} // namespace kk
