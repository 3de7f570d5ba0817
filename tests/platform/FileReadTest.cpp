#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fixtures/ScratchDirectory.h"
#include "platform/Platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace brassvane {
namespace {

using testing::ScratchDirectory;

// The file's bytes through the platform, at most `limit` of them; "<error N>" when it
// could not be read.
std::string Read(const char16_t* path, std::size_t limit) {
    FileBytes bytes(5, 's');
    FileRead read;
    if (!CurrentPlatform().readFile(path, limit, bytes, read))
        return "<error " + std::to_string(read.error.code) + ">";
    return std::string(View(bytes));
}

// A whole file, or its first `limit` bytes, at lengths around the limit.
TEST(ReadFile, ReadsAWholeFileOrItsFirstLimitBytes) {
    const ScratchDirectory scratch;
    constexpr std::size_t kLimit = 16385;
    for (const std::size_t length :
         {0u, 1u, 4095u, 4096u, 4097u, 8192u, 8193u, 16384u, 16385u, 16386u, 40000u}) {
        std::string bytes(length, '\0');
        for (std::size_t at = 0; at < length; ++at)
            bytes[at] = static_cast<char>('a' + static_cast<int>(at * 7 % 26));
        scratch.WriteFile("file", bytes);
        EXPECT_EQ(Read(u"file", kLimit), bytes.substr(0, kLimit)) << length;
    }
}

// A caller that knows how large a buffer it will want (brassvane-check: the image the file
// is laid out into) reserves it, and the file is read into that buffer, not a new one.
TEST(ReadFile, ReadsIntoTheBufferTheCallerReserved) {
    const ScratchDirectory scratch;
    const std::string bytes(40000, 'r');
    scratch.WriteFile("file", bytes);
    FileBytes read(5, 's');
    read.reserve(1 << 20);
    const char* const buffer = read.data();
    FileRead how;
    ASSERT_TRUE(CurrentPlatform().readFile(u"file", 1 << 20, read, how)) << how.error.code;
    EXPECT_EQ(View(read), bytes);
    EXPECT_EQ(read.data(), buffer);
    EXPECT_EQ(how.size, 40000u);
}

#ifndef _WIN32
// A read ends at the length the file had when it was opened, however much more it holds
// by then: a file still being written is not followed for ever.
TEST(ReadFile, EndsAtTheLengthTheFileHadWhenOpened) {
    // A file the system writes as it is read: a length of 0, and lines to read.
    FileBytes bytes;
    FileRead read;
    ASSERT_TRUE(CurrentPlatform().readFile(u"/proc/self/status", 1 << 20, bytes, read))
        << read.error.code;
    EXPECT_EQ(read.size, 0u);
    EXPECT_TRUE(bytes.empty()) << View(bytes);
}
#endif

// What is not a file is not read, and says what it is: a folder (any name), a device, a
// pipe; no file, or no folder, is the system's "not found".
TEST(ReadFile, WhatIsNotAFileIsNotRead) {
    const ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.path() / "folder");
    std::filesystem::create_directory(scratch.path() / u8"Ölfeld ДС3");
    scratch.WriteFile("a file", "x");
#ifndef _WIN32
    ASSERT_EQ(mkfifo("pipe", 0600), 0);  // with no writer: an ordinary open waits for one
    // A socket, which no open opens.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
#endif
    const struct {
        std::u16string path;
        FileRead::Kind kind;
        bool notFound;
    } cases[] = {
        {u"absent", FileRead::File, true},
        {u"no such folder\\absent", FileRead::File, true},
        {u"folder", FileRead::Folder, false},
#ifdef _WIN32
        {std::filesystem::path(u8"Ölfeld ДС3").u16string(), FileRead::Folder, false},
        {u"NUL", FileRead::NotAFile, false},
        {u"CON", FileRead::NotAFile, false},
#else
        {u"\u00C3\u0096lfeld \u00D0\u0094\u00D0\u00A13", FileRead::Folder, false},  // its UTF-8
        {u"/dev/zero", FileRead::NotAFile, false},
        {u"pipe", FileRead::NotAFile, false},
        {u"socket", FileRead::NotAFile, false},
        {u"a file/absent", FileRead::File, true},  // a file where a folder should be
#endif
    };
    for (const auto& c : cases) {
        FileBytes bytes(5, 's');
        FileRead read;
        EXPECT_FALSE(CurrentPlatform().readFile(c.path.c_str(), 100, bytes, read))
            << TextOfPath(c.path);
        EXPECT_EQ(read.kind, c.kind) << TextOfPath(c.path);
        EXPECT_TRUE(read.error) << TextOfPath(c.path);
        EXPECT_EQ(read.error.NotFound(), c.notFound) << TextOfPath(c.path);
        EXPECT_TRUE(bytes.empty()) << TextOfPath(c.path);
    }
#ifndef _WIN32
    close(listening);
#endif
}

// A new file is written whole, and only where nothing stands: a file or a folder there is
// left as it is, with the system's error, and no temporary file is left behind.
TEST(CreateNewFile, WritesWholeOnlyWhereNothingStands) {
    const ScratchDirectory scratch;
    Platform& platform = CurrentPlatform();
    const std::string bytes(10000, 'd');
    EXPECT_FALSE(platform.createNewFile(u"new", bytes));
    EXPECT_EQ(scratch.ReadFile("new"), bytes);

    scratch.WriteFile("standing", "the player's");
    EXPECT_TRUE(platform.createNewFile(u"standing", bytes));
    EXPECT_EQ(scratch.ReadFile("standing"), "the player's");

    std::filesystem::create_directory(scratch.path() / "folder");
    EXPECT_TRUE(platform.createNewFile(u"folder", bytes));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "folder"));

    EXPECT_TRUE(platform.createNewFile(u"no such folder/new", bytes));
    for (const char* name : {"new.tmp", "standing.tmp", "folder.tmp"})
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / name)) << name;
}

}  // namespace
}  // namespace brassvane
