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

TEST(ReadFile, WhatIsNotAFileIsNotRead) {
    const ScratchDirectory scratch;
    EXPECT_EQ(Read(u"absent", 100), "<error 2>");
    std::filesystem::create_directory(scratch.path() / "folder");
    EXPECT_NE(Read(u"folder", 100).rfind("<error ", 0), std::string::npos);
}

#ifdef _WIN32
// Whether a program could now have the file to itself, as it can once no one else holds it
// open.
bool OpenAlone(const char* path) {
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

TEST(ReadFile, HeldClosesKeepTheFilesOpenUntilLetGo) {
    const ScratchDirectory scratch;
    scratch.WriteFile("first", "1");
    scratch.WriteFile("second", "2");
    Platform& platform = CurrentPlatform();

    EXPECT_EQ(Read(u"first", 10), "1");
    EXPECT_TRUE(OpenAlone("first")) << "closed at once when not held";

    platform.holdFileCloses(true);
    EXPECT_EQ(Read(u"first", 10), "1");
    EXPECT_EQ(Read(u"second", 10), "2");
    EXPECT_EQ(Read(u"absent", 10), "<error 2>");
    EXPECT_FALSE(OpenAlone("first"));
    EXPECT_FALSE(OpenAlone("second"));
    platform.holdFileCloses(false);
    EXPECT_TRUE(OpenAlone("first"));
    EXPECT_TRUE(OpenAlone("second"));

    EXPECT_EQ(Read(u"second", 10), "2");
    EXPECT_TRUE(OpenAlone("second")) << "held again after the hold was let go";
}
#endif

}  // namespace
}  // namespace brassvane
