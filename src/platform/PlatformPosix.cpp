// Native builds run the portable core in unit tests only: there is no game module to
// find, no library to load, and the warning goes to standard error where a death test can
// read it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/ReadUpTo.h"

namespace brassvane {

namespace {

// The system's error numbers in the kinds callers decide by.
SystemError OfErrno(int code) {
    if (code == 0)
        return {};
    const auto kind = code == ENOENT    ? SystemError::NoSuchFile
                      : code == ENOTDIR ? SystemError::NoSuchFolder
                                        : SystemError::Other;
    return {kind, static_cast<std::uint32_t>(code)};
}

const std::uint8_t* NoModule(const char16_t*) {
    return nullptr;
}

void PrintWarning(const char* caption, const char* text) {
    std::fprintf(stderr, "[%s]\n%s\n", caption, text);
}

void ExitProcessNormally(int status) {
    std::exit(status);
}

void BlockFor(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RunCommand(const char* command) {
    static_cast<void>(std::system(command));  // what the command did is not ours to judge
}

std::u16string NoPath(const void*) {
    return {};
}

std::u16string NoSystemDirectory() {
    return {};
}

void* NoLibrary(const char16_t*, SystemError& error) {
    error = OfErrno(ENOENT);
    return nullptr;
}

void* NoExport(void*, const char*) {
    return nullptr;
}

bool ClaimOnce() {
    static std::atomic<bool> claimed{false};
    return !claimed.exchange(true);
}

// A path's bytes, each held as one unit (AnsiToUtf16), given back as they were: a backslash
// is part of a name here, as the system takes it.
std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t unit : text)
        narrow.push_back(static_cast<char>(unit));
    return narrow;
}

void* CreateFile(const char16_t* path) {
    return std::fopen(Narrow(path).c_str(), "wb");
}

bool WriteFile(void* file, const char* bytes, std::size_t size) {
    auto* stream = static_cast<std::FILE*>(file);
    return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
}

void CloseFile(void* file) {
    std::fclose(static_cast<std::FILE*>(file));
}

bool ReadWholeFile(const char16_t* path, std::size_t limit, FileBytes& bytes, FileRead& read) {
    read = {};
    bytes.clear();
    const std::string name = Narrow(path);
    // Without waiting: a pipe with no writer holds an ordinary open until one comes.
    const int file = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        read.error = OfErrno(errno);
        if (file >= 0) {
            close(file);
        } else if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                   !S_ISDIR(status.st_mode)) {
            read.kind = FileRead::NotAFile;  // a socket cannot be opened at all
        }
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        read.kind = S_ISDIR(status.st_mode) ? FileRead::Folder : FileRead::NotAFile;
        read.error = OfErrno(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        close(file);
        return false;
    }
    read.size = static_cast<std::uint64_t>(status.st_size);
    ReadUpTo(bytes, limit, read.size, [&](char* into, std::size_t room) {
        const ssize_t got = ::read(file, into, room);
        if (got < 0)
            read.error = OfErrno(errno);
        return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
    });
    close(file);
    if (read.error)
        bytes.clear();
    return !read.error;
}

// Writes the bytes to the path ".tmp" added, then moves that to the path, over a file that
// stands there only with `replace` (a hard link fails where anything stands).
SystemError WriteWholeFile(const char16_t* path, std::string_view bytes, bool replace) {
    const std::string target = Narrow(path);
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return OfErrno(errno);
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = whole ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0)
        error = errno;
    if (whole && error == 0 &&
        (replace ? std::rename(temporary.c_str(), target.c_str())
                 : link(temporary.c_str(), target.c_str())) != 0)
        error = errno;
    if (!whole && error == 0)
        error = ENOSPC;
    if (error != 0 || !replace)
        std::remove(temporary.c_str());
    return OfErrno(error);
}

SystemError ReplaceWholeFile(const char16_t* path, std::string_view bytes) {
    return WriteWholeFile(path, bytes, true);
}

SystemError CreateWholeFile(const char16_t* path, std::string_view bytes) {
    return WriteWholeFile(path, bytes, false);
}

std::uint64_t SteadyMicroseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string LocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::u16string WorkingDirectory() {
    std::error_code error;
    const std::string path = std::filesystem::current_path(error).string();
    return std::u16string(path.begin(), path.end());
}

std::string ErrorText(std::uint32_t code) {
    return std::strerror(static_cast<int>(code));
}

// The standard library's thread, started, then detached.
bool StartDetachedThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;  // the system has no thread to give
    }
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
    std::u16string result;
    for (const char byte : text) {
        if (byte == '\0')
            break;
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return result;
}

std::string TextOfPath(std::u16string_view path) {
    std::string text;
    for (const char16_t unit : path)
        text.push_back(static_cast<char>(unit));
    return text;
}

Platform& CurrentPlatform() {
    static Platform platform{
        .loadedModule = NoModule,
        .showWarning = PrintWarning,
        .exitProcess = ExitProcessNormally,
        .sleepMilliseconds = BlockFor,
        .runCommand = RunCommand,
        .modulePath = NoPath,
        .systemDirectory = NoSystemDirectory,
        .loadLibrary = NoLibrary,
        .exportOf = NoExport,
        .startThread = StartDetachedThread,
        .claimVendor = ClaimOnce,
        .createFile = CreateFile,
        .writeFile = WriteFile,
        .closeFile = CloseFile,
        .readFile = ReadWholeFile,
        .replaceFile = ReplaceWholeFile,
        .createNewFile = CreateWholeFile,
        .steadyMicroseconds = SteadyMicroseconds,
        .localDateTime = LocalDateTime,
        .workingDirectory = WorkingDirectory,
        .errorText = ErrorText,
    };
    return platform;
}

}  // namespace brassvane
