#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "check/Check.h"
#include "check/ImageFile.h"
#include "check/NearMatches.h"
#include "fixtures/GameImage.h"
#include "fixtures/MappedImage.h"
#include "fixtures/ScratchDirectory.h"
#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/Log.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brassvane {
namespace {

using check::CheckOptions;
using check::CheckResult;
using check::RunCheck;
using testing::GameImage;
using testing::kText;
using testing::ScratchDirectory;

// The check of `file`, written as DarkSoulsIII.exe in the scratch folder.
CheckResult CheckFile(const ScratchDirectory& scratch, const std::string& file,
                      std::optional<std::string> record = std::nullopt) {
    scratch.WriteFile("DarkSoulsIII.exe", file);
    CheckOptions options;
    options.recordFolder = std::move(record);
    return RunCheck(options);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A known build: the game line, then each place exactly as the library's log gives it for
// the same image, then the verdict.
TEST(Check, AKnownBuildIsToldPlaceByPlaceAsTheLogTellsIt) {
    const ScratchDirectory scratch;
    GameImage game;
    const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
    ASSERT_EQ(result.status, check::KnownBuild) << Joined(result.lines);
    ASSERT_EQ(result.lines.size(), 1 + kGamePatterns.size() + 1) << Joined(result.lines);
    EXPECT_EQ(result.lines.front(),
              "game: DarkSoulsIII.exe, TimeDateStamp 0x00000000, SizeOfImage 0x10000, no "
              "version resource");
    GameDefinition definition;
    const BindingReport scanned = ResolveGameDefinition(game.Image().Base(), definition);
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        EXPECT_EQ(result.lines[1 + row], DescribePlace(scanned.places[row], game.Image().Base()));
        EXPECT_NE(
            result.lines[1 + row].find(Format(
                "+0x%X in ", static_cast<unsigned>(game.Expected(row) - game.Image().Base()))),
            std::string::npos)
            << result.lines[1 + row];
    }
    EXPECT_EQ(result.lines.back(),
              "verdict: a build Brass Vane " BRASS_VANE_VERSION " knows: every place found");
}

// A build whose shop opener changed in one byte: status 1, the place named as not found,
// and its nearest match where the changed code stands, with the byte that differs.
TEST(Check, AnUnknownBuildNamesTheMissingPlaceAndWhereItsCodeMoved) {
    const ScratchDirectory scratch;
    GameImage game;
    const std::uint32_t moved = kText + 0x200 * 11 + 0x11;  // where the fixture plants it
    ASSERT_EQ(*game.Image().At(moved + 14), 0xA0);
    *game.Image().At(moved + 14) = 0xB8;  // "sub rsp, 0xA0" became "sub rsp, 0xB8"
    const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
    const std::string text = Joined(result.lines);
    EXPECT_EQ(result.status, check::UnknownBuild) << text;
    EXPECT_NE(text.find("  ShopOpener             not found\n"
                        "    near: DarkSoulsIII.exe+0x" +
                        Format("%X", moved) +
                        " in .text, 78 of 79 fixed bytes; differing: +14 B8 not A0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(result.lines.back(), "verdict: a build Brass Vane " BRASS_VANE_VERSION
                                   " does not know: not found: ShopOpener");
}

// --record writes the record the library would have written after a scan, which a start
// of that build then uses; an unknown build, or a folder that cannot be written, gets none
// and the verdict says so, its status unchanged.
TEST(Check, TheRecordItWritesIsTheLibrarysAndHolds) {
    const ScratchDirectory scratch;
    GameImage game;
    const CheckResult known = CheckFile(scratch, game.Image().FileBytes(), ".");
    EXPECT_EQ(known.status, check::KnownBuild);
    EXPECT_NE(known.lines.back().find("; brassVane.places written to "), std::string::npos)
        << known.lines.back();
    const std::string record = scratch.ReadFile("brassVane.places");
    const PlacesRecordCheck checked = CheckPlacesRecord(record, PeImage(game.Image().Base()));
    ASSERT_TRUE(checked) << DescribePlacesRecordCheck(checked) << "\n" << record;
    GameDefinition definition;
    const BindingReport scanned = ResolveGameDefinition(game.Image().Base(), definition);
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        EXPECT_EQ(game.Image().Base() + checked.matches[row], scanned.places[row].match)
            << kGamePatterns[row].name;
    }
    const std::string written = record.substr(record.find("\nwritten ") + 9, 19);
    EXPECT_EQ(record, PlacesRecordText(PeImage(game.Image().Base()), checked.matches, written));

    std::filesystem::remove(scratch.path() / "brassVane.places");
    const CheckResult nowhere = CheckFile(scratch, game.Image().FileBytes(), "no such folder");
    EXPECT_EQ(nowhere.status, check::KnownBuild);
    EXPECT_NE(nowhere.lines.back().find("; brassVane.places could not be written to "),
              std::string::npos)
        << nowhere.lines.back();

    game.Spoil(3);
    const CheckResult unknown = CheckFile(scratch, game.Image().FileBytes(), ".");
    EXPECT_EQ(unknown.status, check::UnknownBuild);
    EXPECT_NE(unknown.lines.back().find("; no brassVane.places written"), std::string::npos)
        << unknown.lines.back();
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "brassVane.places"));
}

// The near matches are found wherever they stand in a section: in the blocks of 16
// positions the search takes at once, and in the last positions, too close to the end for
// a whole block; the most matching bytes first, the lowest among equals.
TEST(NearestMatches, FindTheBestPositionsToTheLastOfASection) {
    const ParsedPattern pattern = ParsePattern("48 8B ?? 05 11 22 33 44 55 66");  // 9 fixed
    for (std::uint32_t sectionSize : {0x40u, 0x41u, 0x4Fu, 0x50u, 0x123u}) {
        for (std::uint32_t at : {0u, 1u, 15u, 16u, sectionSize - 17, sectionSize - 10}) {
            testing::MappedImage image(0x2000);
            image.AddSection(".text", 0x1000, sectionSize, testing::kCodeSection);
            std::vector<std::uint8_t> bytes =
                testing::PatternBytes("48 8B ?? 05 11 22 33 44 55 66");
            bytes[4] = 0x99;  // one byte off
            image.Put(0x1000 + at, bytes);
            const auto nearest = check::NearestMatches(PeImage(image.Base()), pattern, 2);
            ASSERT_FALSE(nearest.empty());
            EXPECT_EQ(nearest[0].offset, 0x1000 + at) << sectionSize << " " << at;
            EXPECT_EQ(nearest[0].matching, 8u);
            EXPECT_EQ(nearest[0].fixed, 9u);
            ASSERT_EQ(nearest[0].differing.size(), 1u);
            EXPECT_EQ(nearest[0].differing[0], (std::pair<std::size_t, std::uint8_t>{4, 0x99}));
        }
    }
}

// A file may name its sections anything: what the check prints of them is plain text, so
// that no file can send a terminal control sequences through it.
TEST(Check, PrintsSectionNamesAsPlainText) {
    const ScratchDirectory scratch;
    GameImage game;
    std::string file = game.Image().FileBytes();
    std::memcpy(file.data() + 0x80 + 24 + 0xF0, "\x1b]0;\a\x7f", 6);  // .text's name
    const CheckResult result = CheckFile(scratch, file);
    EXPECT_EQ(result.status, check::KnownBuild) << Joined(result.lines);
    EXPECT_NE(Joined(result.lines).find(" in ?]0;??\n"), std::string::npos) << Joined(result.lines);
    for (const std::string& line : result.lines) {
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
            return c >= ' ' && c <= '~';
        })) << line;
    }
}

// ---- files that cannot be checked ----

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
}

INSTANTIATE_TEST_SUITE_P(Each, BrokenFile, ::testing::ValuesIn(kBroken),
                         [](const auto& broken) { return std::string(broken.param.name); });

TEST(Check, WhatIsNotAFileIsNotChecked) {
    const ScratchDirectory scratch;
    std::filesystem::create_directory(scratch.path() / "DarkSoulsIII.exe");
    CheckResult result = RunCheck({});
    EXPECT_EQ(result.status, check::NotChecked);
    EXPECT_EQ(result.lines.back(),
              "verdict: DarkSoulsIII.exe could not be checked: it is a folder, not the game's "
              "program");
    CheckOptions missing;
    missing.program = "Elsewhere.exe";
    result = RunCheck(missing);
    EXPECT_EQ(result.status, check::NotChecked);
    EXPECT_EQ(result.lines.back(),
              "verdict: Elsewhere.exe could not be checked: there is no such file");
}

#ifdef _WIN32
// The running game holds its program open, and an update writes it: shared for reading
// and writing, the file is checked all the same.
TEST(Check, AFileHeldOpenByAnotherProgramIsStillChecked) {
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

// ---- the command line ----

TEST(CheckArguments, TakeAnOptionalRecordFolderAndAnOptionalPath) {
    const struct {
        std::vector<std::string> arguments;
        bool taken;
        const char* program;
        const char* record;  // null: none
    } cases[] = {
        {{}, true, "DarkSoulsIII.exe", nullptr},
        {{"Game\\DarkSoulsIII.exe"}, true, "Game\\DarkSoulsIII.exe", nullptr},
        {{"--record", "mods"}, true, "DarkSoulsIII.exe", "mods"},
        {{"--record", "mods", "other.exe"}, true, "other.exe", "mods"},
        {{"other.exe", "--record", "mods"}, true, "other.exe", "mods"},
        {{"--record"}, false, nullptr, nullptr},
        {{"--record", "a", "--record", "b"}, false, nullptr, nullptr},
        {{"a.exe", "b.exe"}, false, nullptr, nullptr},
        {{"--help"}, false, nullptr, nullptr},
        {{""}, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto options = check::ParseArguments(c.arguments);
        ASSERT_EQ(options.has_value(), c.taken) << c.arguments.size();
        if (!options)
            continue;
        EXPECT_EQ(options->program, c.program);
        EXPECT_EQ(options->recordFolder.has_value(), c.record != nullptr);
        if (c.record != nullptr && options->recordFolder) {
            EXPECT_EQ(*options->recordFolder, c.record);
        }
    }
}

}  // namespace
}  // namespace brassvane
