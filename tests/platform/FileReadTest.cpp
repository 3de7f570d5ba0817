#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fixtures/ScratchDirectory.h"
#include "platform/Platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brassvane {
namespace {

using testing::ScratchDirectory;

// The file's bytes through the platform, at most `limit` of them; "<error N>" when it
// could not be read.
std::string Read(const char16_t* path, std::size_t limit) {
    std::string bytes = "stale";
    std::uint32_t error = 0;
    if (!CurrentPlatform().readFile(path, limit, bytes, error))
        return "<error " + std::to_string(error) + ">";
    return bytes;
}

// The buffer grows in steps from 4 KiB: lengths at and around each step and the limit
// come back whole, or cut at the limit.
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
    std::string read = "stale";
    read.reserve(1 << 20);
    const char* const buffer = read.data();
    std::uint32_t error = 0;
    ASSERT_TRUE(CurrentPlatform().readFile(u"file", 1 << 20, read, error)) << error;
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(read.data(), buffer);
}

TEST(ReadFile, WhatIsNotAFileIsNotRead) {
    const ScratchDirectory scratch;
    EXPECT_EQ(Read(u"absent", 100), "<error 2>");
    std::filesystem::create_directory(scratch.path() / "folder");
    EXPECT_NE(Read(u"folder", 100).rfind("<error ", 0), std::string::npos);
}

// A new file is written whole, and only where nothing stands: a file or a folder there is
// left as it is, with the system's error, and no temporary file is left behind.
TEST(CreateNewFile, WritesWholeOnlyWhereNothingStands) {
    const ScratchDirectory scratch;
    Platform& platform = CurrentPlatform();
    const std::string bytes(10000, 'd');
    EXPECT_EQ(platform.createNewFile(u"new", bytes), 0u);
    EXPECT_EQ(scratch.ReadFile("new"), bytes);

    scratch.WriteFile("standing", "the player's");
    EXPECT_NE(platform.createNewFile(u"standing", bytes), 0u);
    EXPECT_EQ(scratch.ReadFile("standing"), "the player's");

    std::filesystem::create_directory(scratch.path() / "folder");
    EXPECT_NE(platform.createNewFile(u"folder", bytes), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "folder"));

    EXPECT_NE(platform.createNewFile(u"no such folder/new", bytes), 0u);
    for (const char* name : {"new.tmp", "standing.tmp", "folder.tmp"})
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / name)) << name;
}

}  // namespace
}  // namespace brassvane
