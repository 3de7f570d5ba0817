#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/CheckFile.h"
#include "fixtures/GameImage.h"
#include "fixtures/ProcessState.h"
#include "log/Log.h"
#include "platform/Platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Which files the check reads, and how: what it cannot check is told in a player's words,
// what is no file or too large is never read, and a path may be named in any letters.
namespace brassvane {
namespace {

using check::CheckOptions;
using check::CheckResult;
using check::RunCheck;
using testing::CheckFile;
using testing::GameImage;
using testing::Joined;
using testing::Program;
using testing::ScratchDirectory;
using testing::SystemPath;

// The synthetic game's file, its bytes changed by `edit`.
std::string Edited(const std::function<void(std::string&)>& edit) {
    GameImage game;
    std::string file = game.Image().FileBytes();
    edit(file);
    return file;
}

void Put32(std::string& file, std::size_t at, std::uint32_t value) {
    std::memcpy(file.data() + at, &value, 4);
}
void Put16(std::string& file, std::size_t at, std::uint16_t value) {
    std::memcpy(file.data() + at, &value, 2);
}

// The synthetic game's headers: NT headers at 0x80, the optional header at 0x98, the
// section table at 0x188 (.text, .rdata, .data).
constexpr std::size_t kNt = 0x80, kOptional = kNt + 24, kTable = kOptional + 0xF0;

struct Broken {
    const char* name;
    std::function<std::string()> file;
    const char* why;  // what the verdict must say
};

const Broken kBroken[] = {
    {"Empty", [] { return std::string(); }, "the file is empty"},
    {"NotAProgram", [] { return std::string("[BRASSVANE]\nexpandedShops=true\n"); },
     "it does not start with MZ"},
    {"NoPeSignature", [] { return Edited([](std::string& f) { f[kNt] = 'X'; }); },
     "it has no PE signature"},
    {"HeadersPastTheFile", [] { return Edited([](std::string& f) { f.resize(0x90); }); },
     "its headers run past the end of the file"},
    {"NtHeadersPastTheFile",
     [] { return Edited([](std::string& f) { Put32(f, 0x3C, 0x7FFFFFF0); }); },
     "its headers run past the end of the file"},
    {"ThirtyTwoBit", [] { return Edited([](std::string& f) { Put16(f, kOptional, 0x10B); }); },
     "it is a 32-bit program"},
    {"AnotherMachine", [] { return Edited([](std::string& f) { Put16(f, kNt + 4, 0xAA64); }); },
     "it is not a 64-bit x86 program (machine 0xAA64"},
    {"SectionTablePastTheFile",
     [] { return Edited([](std::string& f) { Put16(f, kNt + 6, 0xFFFF); }); },
     "its headers or its section table run past the end of the file"},
    {"SizeOfImageFarBeyondTheFile",
     [] { return Edited([](std::string& f) { Put32(f, kOptional + 56, 0x7FFF0000); }); },
     "its SizeOfImage (0x7FFF0000) is far beyond the file's size"},
    {"SizeOfImageBeyondWhatTheFileHolds",
     [] { return Edited([](std::string& f) { Put32(f, kOptional + 56, 0x3000000); }); },
     "its SizeOfImage (0x3000000) is far beyond the file's size (65536 bytes)"},
    {"ASectionPastTheImage",
     [] { return Edited([](std::string& f) { Put32(f, kTable + 80 + 8, 0x6001); }); },
     "its section .data runs past the image"},
    {"SectionsThatOverlap",
     [] { return Edited([](std::string& f) { Put32(f, kTable + 40 + 12, 0x7000); }); },
     "its sections .text and .rdata overlap"},
    {"ASectionOverTheHeaders",
     [] { return Edited([](std::string& f) { Put32(f, kTable + 12, 0x200); }); },
     "its section .text overlaps its headers"},
    {"SectionsAlignedBelowAPage",
     [] { return Edited([](std::string& f) { Put32(f, kOptional + 32, 0x200); }); },
     "its SectionAlignment (0x200) is less than a page"},
    {"CutShort", [] { return Edited([](std::string& f) { f.resize(0xC000); }); },
     "the bytes of its section .data run past the end of the file"},
};

void PrintTo(const Broken& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenFile : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenFile, IsNotCheckedAndTheVerdictSaysWhy) {
    const ScratchDirectory scratch;
    const CheckResult result = CheckFile(scratch, GetParam().file());
    EXPECT_EQ(result.status, check::NotChecked);
    ASSERT_EQ(result.lines.size(), 1u) << Joined(result.lines);
    EXPECT_EQ(result.lines[0].rfind("verdict: DarkSoulsIII.exe could not be checked: ", 0), 0u)
        << result.lines[0];
    EXPECT_NE(result.lines[0].find(GetParam().why), std::string::npos) << result.lines[0];
    // Only a file whose length changed while it was read is asked after.
    EXPECT_EQ(result.lines[0].find("being written"), std::string::npos) << result.lines[0];
}

INSTANTIATE_TEST_SUITE_P(Each, BrokenFile, ::testing::ValuesIn(kBroken),
                         [](const auto& broken) { return std::string(broken.param.name); });

// What the check could not read is told in a player's words, by what the system met there
// (which paths meet what is the platform's own test), with the path as the player named it.
TEST(CheckedFile, WhatCannotBeReadIsToldInAPlayersWords) {
    testing::ProcessStateGuard guard;
    static FileRead met;
    guard.platform().readFile = [](const char16_t*, std::size_t, FileBytes&, FileRead& read) {
        read = met;
        return false;
    };
    guard.platform().errorText = [](std::uint32_t code) {
        return code == 5 ? std::string("Access is denied.") : std::string();
    };
    const struct {
        FileRead met;
        const char* told;
    } cases[] = {
        {{FileRead::Folder, {SystemError::Other, 5}, 0}, "it is a folder, not the game's program"},
        {{FileRead::NotAFile, {SystemError::Other, 1}, 0},
         "it is not a file but a pipe, a device or the like"},
        {{FileRead::File, {SystemError::NoSuchFile, 2}, 0}, "there is no such file"},
        {{FileRead::File, {SystemError::NoSuchFolder, 3}, 0}, "there is no such file"},
        {{FileRead::File, {SystemError::Other, 5}, 0},
         "it could not be read (error 5: Access is denied.)"},
    };
    const std::u16string path = SystemPath(u8"Ölfeld ДС3/DarkSoulsIII.exe");
    for (const auto& c : cases) {
        met = c.met;
        const CheckResult result = RunCheck(Program(path));
        EXPECT_EQ(result.status, check::NotChecked) << c.told;
        EXPECT_EQ(result.lines,
                  std::vector<std::string>{"verdict: Ölfeld ДС3/DarkSoulsIII.exe could "
                                           "not be checked: " +
                                           std::string(c.told)});
    }
}

// The platform's reads as the check asks for them, each read's length recorded.
struct RecordedReads {
    static inline std::vector<std::size_t> lengths;
    static inline bool (*read)(const char16_t*, std::size_t, FileBytes&, FileRead&) = nullptr;
    static inline std::function<void()> betweenReads;
    static bool Read(const char16_t* path, std::size_t limit, FileBytes& bytes, FileRead& how) {
        if (!lengths.empty() && betweenReads)
            betweenReads();
        const bool wasRead = RecordedReads::read(path, limit, bytes, how);
        lengths.push_back(bytes.size());
        return wasRead;
    }
    explicit RecordedReads(testing::ProcessStateGuard& guard) {
        lengths.clear();
        betweenReads = nullptr;
        read = guard.platform().readFile;
        guard.platform().readFile = Read;
    }
};

// A file larger than any game's program is refused from its length, before it is read.
TEST(CheckedFile, AFileLargerThanAnyProgramIsNotRead) {
    const ScratchDirectory scratch;
    testing::ProcessStateGuard guard;
    const RecordedReads reads(guard);
    GameImage game;
    scratch.WriteFile("DarkSoulsIII.exe", game.Image().FileBytes());
    std::filesystem::resize_file("DarkSoulsIII.exe", std::uintmax_t{1} << 30);  // sparse
    const CheckResult result = RunCheck({});
    EXPECT_EQ(result.lines.back(),
              "verdict: DarkSoulsIII.exe could not be checked: it is larger than any game's "
              "program (1 GiB or more)");
    EXPECT_EQ(RecordedReads::lengths, (std::vector<std::size_t>{4096})) << "only its head read";
}

// A file whose length changes while it is checked (an update still writing it, or cutting
// it short to write it anew) is read no further than the length it had, and the verdict
// asks whether it is still being written; it is not refused as a broken program.
TEST(CheckedFile, AFileWhoseLengthChangesWhileItIsReadIsToldSo) {
    const struct {
        const char* what;
        void (*change)();
        std::size_t read;  // what the whole read got
    } cases[] = {
        {"grown",
         [] {
             std::ofstream("DarkSoulsIII.exe", std::ios::binary | std::ios::app)
                 << std::string(0x10000, 'g');
         },
         0x10000},
        {"cut short", [] { std::filesystem::resize_file("DarkSoulsIII.exe", 0x8000); }, 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDirectory scratch;
        testing::ProcessStateGuard guard;
        const RecordedReads reads(guard);
        GameImage game;
        scratch.WriteFile("DarkSoulsIII.exe", game.Image().FileBytes());
        RecordedReads::betweenReads = c.change;
        const CheckResult result = RunCheck({});
        EXPECT_EQ(result.status, check::NotChecked);
        EXPECT_EQ(result.lines.back(),
                  "verdict: DarkSoulsIII.exe could not be checked: its length changed while it "
                  "was read (is it still being written?)");
        ASSERT_EQ(RecordedReads::lengths.size(), 2u);
        EXPECT_EQ(RecordedReads::lengths[1], c.read) << "read past the length it had when opened";
    }
}

// A path in any script, as the system names it: the check reads the program there, names it
// in the verdict as the player wrote it, and writes the record into such a folder.
TEST(CheckedFile, AProgramInAFolderOfAnyNameIsChecked) {
    const ScratchDirectory scratch;
    const std::filesystem::path folder(u8"Ölfeld ДС3");
    std::filesystem::create_directory(folder);
    GameImage game;
    const std::string file = game.Image().FileBytes();
    std::ofstream(folder / "DarkSoulsIII.exe", std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    CheckOptions options = Program(SystemPath(u8"Ölfeld ДС3/DarkSoulsIII.exe"));
    // Without a separator of its own, the record is joined to it as the system joins paths.
    options.recordFolder = SystemPath(u8"Ölfeld ДС3");
    const CheckResult result = RunCheck(options);
    EXPECT_EQ(result.status, check::KnownBuild) << Joined(result.lines);
    EXPECT_TRUE(result.lines.front().starts_with("game: Ölfeld ДС3/DarkSoulsIII.exe, "))
        << result.lines.front();
    const std::string joined =
        "Ölfeld ДС3" + std::string(1, static_cast<char>(kFolderSeparator)) + "brassVane.places";
    EXPECT_TRUE(result.lines.back().ends_with("; brassVane.places written to " + joined))
        << result.lines.back();
    EXPECT_TRUE(std::filesystem::exists(folder / "brassVane.places"));
}

#ifndef _WIN32
// Natively a backslash is part of a file's name, as the system takes it: the file is found,
// named whole, and a record written beside it.
TEST(CheckedFile, ABackslashIsPartOfAFileNameNatively) {
    const ScratchDirectory scratch;
    GameImage game;
    scratch.WriteFile("Dark\\Souls.exe", game.Image().FileBytes());
    CheckOptions options = Program(u"Dark\\Souls.exe");
    options.recordFolder = u"in\\here";
    std::filesystem::create_directory(scratch.path() / "in\\here");
    const CheckResult result = RunCheck(options);
    EXPECT_EQ(result.status, check::KnownBuild) << Joined(result.lines);
    EXPECT_TRUE(result.lines.front().starts_with("game: Dark\\Souls.exe, "))
        << result.lines.front();
    EXPECT_NE(result.lines[1].find(" found at Dark\\Souls.exe+0x"), std::string::npos)
        << result.lines[1];
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "in\\here" / "brassVane.places"));
}
#endif

#ifdef _WIN32
// The running game holds its program open, and an update writes it: shared for reading
// and writing, the file is checked all the same.
TEST(CheckedFile, AFileHeldOpenByAnotherProgramIsStillChecked) {
    const ScratchDirectory scratch;
    GameImage game;
    scratch.WriteFile("DarkSoulsIII.exe", game.Image().FileBytes());
    for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_READ | GENERIC_WRITE}}) {
        const HANDLE held = CreateFileA("DarkSoulsIII.exe", access, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const CheckResult result = RunCheck({});
        CloseHandle(held);
        EXPECT_EQ(result.status, check::KnownBuild) << Joined(result.lines);
    }
}
#endif

}  // namespace
}  // namespace brassvane
