#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "check/Check.h"
#include "check/ImageFile.h"
#include "check/NearMatches.h"
#include "fixtures/GameImage.h"
#include "fixtures/MappedImage.h"
#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/Log.h"
#include "platform/Platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace brassvane {
namespace {

using check::CheckOptions;
using check::CheckResult;
using check::RunCheck;
using testing::GameImage;
using testing::kData;
using testing::kImageSize;
using testing::kText;
using testing::MappedImage;
using testing::ScratchDirectory;

// The check of `file`, written as DarkSoulsIII.exe in the scratch folder.
CheckResult CheckFile(const ScratchDirectory& scratch, const std::string& file,
                      std::optional<std::u16string> record = std::nullopt) {
    scratch.WriteFile("DarkSoulsIII.exe", file);
    CheckOptions options;
    options.recordFolder = std::move(record);
    return RunCheck(options);
}

CheckOptions Program(const std::u16string& path) {
    CheckOptions options;
    options.program = path;
    return options;
}

// A path named in UTF-8 as the system hands it to the check: in UTF-16 on Windows, as its
// bytes natively.
std::u16string SystemPath(std::u8string_view utf8) {
#ifdef _WIN32
    return std::filesystem::path(utf8).u16string();
#else
    std::u16string path;
    for (const char8_t byte : utf8)
        path.push_back(byte);
    return path;
#endif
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
        EXPECT_EQ(result.lines[1 + row],
                  DescribePlace(scanned.places[row], game.Image().Base(), "DarkSoulsIII.exe"));
    }
    // Where each pattern stands, and for a place read through an instruction, the address
    // it refers to and the section that holds it.
    const std::uint32_t gameDataRoot = kText + 0x11, shopOpener = kText + 0x200 * 11 + 0x11;
    EXPECT_EQ(result.lines[1], Format("  GameDataRoot           found at DarkSoulsIII.exe+0x%X "
                                      "in .text, refers to DarkSoulsIII.exe+0x%X in .data",
                                      gameDataRoot, kData + 0x100));
    EXPECT_EQ(result.lines[12], Format("  ShopOpener             found at DarkSoulsIII.exe+0x%X "
                                       "in .text",
                                       shopOpener));
    EXPECT_EQ(result.lines.back(),
              "verdict: a build Brass Vane " BRASS_VANE_VERSION " knows: every place found");
}

// An instruction that refers to an address no section holds, in the image, past it or below
// it, names no place of the game: the place is not found (status 1), and its line says where
// the pattern stands and where it refers, with no near matches.
TEST(Check, APlaceThatRefersOutsideEverySectionIsNotFound) {
    const struct {
        std::int64_t target;
        const char* refersTo;
    } cases[] = {{kImageSize - 0x10, "DarkSoulsIII.exe+0xFFF0"},
                 {0x10, "DarkSoulsIII.exe+0x10"},
                 {0x7FFF0000, "DarkSoulsIII.exe+0x7FFF0000"},
                 {-0x10, "DarkSoulsIII.exe-0x10"}};
    const PatternEntry& row = kGamePatterns[0];
    const std::uint32_t match = kText + 0x11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refersTo);
        const ScratchDirectory scratch;
        GameImage game;
        game.Image().PutInt32(match + static_cast<std::uint32_t>(row.displacementOffset),
                              static_cast<std::int32_t>(c.target - match - row.instructionLength));
        const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
        ASSERT_EQ(result.status, check::UnknownBuild) << Joined(result.lines);
        EXPECT_EQ(result.lines[1], Format("  GameDataRoot           not found: its pattern at "
                                          "DarkSoulsIII.exe+0x%X in .text refers to %s, outside "
                                          "every section",
                                          match, c.refersTo));
        EXPECT_FALSE(result.lines[2].starts_with("    near:")) << result.lines[2];
        EXPECT_EQ(result.lines.back(), "verdict: a build Brass Vane " BRASS_VANE_VERSION
                                       " does not know: not found: GameDataRoot");
    }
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
// of that build then uses; an unknown build gets none, and the verdict says so.
TEST(Check, TheRecordItWritesIsTheLibrarysAndHolds) {
    const ScratchDirectory scratch;
    GameImage game;
    const CheckResult known = CheckFile(scratch, game.Image().FileBytes(), u".");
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
    game.Spoil(3);
    const CheckResult unknown = CheckFile(scratch, game.Image().FileBytes(), u".");
    EXPECT_EQ(unknown.status, check::UnknownBuild);
    EXPECT_NE(unknown.lines.back().find("; no brassVane.places written"), std::string::npos)
        << unknown.lines.back();
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "brassVane.places"));
}

// A record asked for and not written is a status of its own, so that a script can tell: the
// build is known, but the game's next start will scan.
TEST(Check, ARecordThatCannotBeWrittenEndsWithAStatusOfItsOwn) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::u16string folder;
    } cases[] = {
        {"a folder that does not exist", [] {}, u"no such folder"},
        {"a file where the folder should be", [] { std::ofstream("a file").put('x'); }, u"a file"},
        {"a folder named brassVane.places",
         [] { std::filesystem::create_directories("here/brassVane.places"); }, u"here"},
    };
    for (const auto& c : cases) {
        const ScratchDirectory scratch;
        c.arrange();
        GameImage game;
        const CheckResult result = CheckFile(scratch, game.Image().FileBytes(), c.folder);
        EXPECT_EQ(result.status, check::RecordNotWritten) << c.what;
        EXPECT_TRUE(result.lines.back().starts_with(
            "verdict: a build Brass Vane " BRASS_VANE_VERSION
            " knows: every place found; brassVane.places could not be written to "))
            << c.what << ": " << result.lines.back();
    }
}

// A file in which none of the places stands is not a build of the game at all: told so with a
// status of its own, not as a game update, and without the near matches of thirteen places
// a maintainer has no use for.
TEST(Check, AProgramThatHoldsNoneOfThePlacesIsNotTheGame) {
    const ScratchDirectory scratch;
    MappedImage other(0x4000);
    other.AddSection(".text", 0x1000, 0x3000, testing::kCodeSection);
    scratch.WriteFile("mshtml.dll", other.FileBytes());
    const CheckResult result = RunCheck(Program(u"mshtml.dll"));
    EXPECT_EQ(result.status, check::NotTheGame);
    EXPECT_EQ(result.lines.back(),
              "verdict: mshtml.dll is not the game's program: none of the "
              "places Brass Vane " BRASS_VANE_VERSION " looks for stands in it");
    EXPECT_EQ(result.lines.size(), 1 + kGamePatterns.size() + 1) << Joined(result.lines);
    EXPECT_EQ(Joined(result.lines).find("near:"), std::string::npos) << Joined(result.lines);
}

// Near matches are offsets into the file that was checked, named by its name.
TEST(Check, NearMatchesNameTheFileThatWasChecked) {
    const ScratchDirectory scratch;
    std::filesystem::create_directory("Game");
    GameImage game;
    game.Spoil(11);
    scratch.WriteFile("Game/Other.exe", game.Image().FileBytes());
    const CheckResult result = RunCheck(Program(u"Game/Other.exe"));
    EXPECT_EQ(result.status, check::UnknownBuild);
    EXPECT_NE(Joined(result.lines)
                  .find(Format("  ShopOpener             not found\n"
                               "    near: Other.exe+0x%X in .text, 78 of 79",
                               kText + 0x200 * 11 + 0x11)),
              std::string::npos)
        << Joined(result.lines);
    EXPECT_NE(Joined(result.lines).find("  GameDataRoot           found at Other.exe+0x"),
              std::string::npos)
        << Joined(result.lines);
}

// A near match is shown only where at least half of the pattern's fixed bytes stand: for the
// shop opener's 79, 40 and not 39.
TEST(Check, ANearMatchHoldsAtLeastHalfOfThePatternsFixedBytes) {
    const std::uint32_t at = kText + 0x200 * 11 + 0x11;
    for (const std::size_t standing : {40u, 39u}) {
        const ScratchDirectory scratch;
        GameImage game;
        // The last fixed bytes of the copy spoiled, until `standing` of them stand.
        const PatternView pattern = kGamePatterns[11].pattern;
        std::size_t fixed = 0;
        for (const PatternByte& byte : pattern)
            fixed += byte.fixed;
        ASSERT_EQ(fixed, 79u);
        for (std::size_t j = pattern.size(); fixed > standing; --j) {
            if (pattern[j - 1].fixed) {
                *game.Image().At(at + static_cast<std::uint32_t>(j - 1)) ^= 0xFF;
                --fixed;
            }
        }
        const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
        const std::string line =
            Format("    near: DarkSoulsIII.exe+0x%X in .text, %zu of 79 fixed bytes", at, standing);
        EXPECT_EQ(Joined(result.lines).find(line) != std::string::npos, standing == 40)
            << standing << "\n"
            << Joined(result.lines);
    }
}

// The near matches are found wherever they stand in a section: in the blocks of 16
// positions the search takes at once, and in the last positions, too close to the end for
// a whole block; the most matching bytes first, the lowest among equals.
TEST(NearestMatches, FindTheBestPositionsToTheLastOfASection) {
    static constexpr auto kPattern = CompilePattern<"48 8B ?? 05 11 22 33 44 55 66">();  // 9 fixed
    for (std::uint32_t sectionSize : {0x40u, 0x41u, 0x4Fu, 0x50u, 0x123u}) {
        for (std::uint32_t at : {0u, 1u, 15u, 16u, sectionSize - 17, sectionSize - 10}) {
            testing::MappedImage image(0x2000);
            image.AddSection(".text", 0x1000, sectionSize, testing::kCodeSection);
            std::vector<std::uint8_t> bytes = testing::PatternBytes(kPattern);
            bytes[4] = 0x99;  // one byte off
            image.Put(0x1000 + at, bytes);
            const auto nearest = check::NearestMatches(PeImage(image.Base()), kPattern, 2);
            ASSERT_FALSE(nearest.empty());
            EXPECT_EQ(nearest[0].offset, 0x1000 + at) << sectionSize << " " << at;
            EXPECT_EQ(nearest[0].matching, 8u);
            EXPECT_EQ(nearest[0].fixed, 9u);
            ASSERT_EQ(nearest[0].differing.size(), 1u);
            EXPECT_EQ(nearest[0].differing[0], (std::pair<std::size_t, std::uint8_t>{4, 0x99}));
        }
    }
}

// Among near matches of the same score the lowest position comes first, and a better one
// takes the place of the worst kept, not of the lowest.
TEST(NearestMatches, KeepTheBestAndAmongEqualsTheLowest) {
    static constexpr auto kPattern = CompilePattern<"48 8B ?? 05 11 22 33 44 55 66">();
    std::vector<std::uint8_t> oneOff = testing::PatternBytes(kPattern);
    oneOff[4] = 0x99;  // 8 of 9
    testing::MappedImage image(0x2000);
    image.AddSection(".text", 0x1000, 0x200, testing::kCodeSection);
    for (const std::uint32_t at : {0x1010u, 0x1040u, 0x1070u})
        image.Put(at, oneOff);
    const auto offsets = [&] {
        std::vector<std::uint32_t> kept;
        for (const check::NearMatch& match :
             check::NearestMatches(PeImage(image.Base()), kPattern, 2))
            kept.push_back(match.offset);
        return kept;
    };
    EXPECT_EQ(offsets(), (std::vector<std::uint32_t>{0x1010, 0x1040}));
    image.Put(0x10A0, testing::PatternBytes(kPattern));  // 9 of 9
    EXPECT_EQ(offsets(), (std::vector<std::uint32_t>{0x10A0, 0x1010}));
}

// The four menu openers differ only in their menu number. A build whose MenuOpener13 moved
// and took another number ties, byte for byte, with the three other openers: its own code
// comes first, the other places' after it, whatever stands lower in the program.
TEST(Check, ABrokenPlacesOwnCodeComesBeforeOtherPlacesCodeAlike) {
    const ScratchDirectory scratch;
    GameImage game;
    const std::size_t row = 7;  // MenuOpener13
    const std::uint32_t before = kText + 0x200 * row + 0x11, moved = kText + 0x6000;
    game.Plant(row, moved, moved);
    game.Image().Put(before, std::vector<std::uint8_t>(82, 0xCC));
    const PatternView pattern = kGamePatterns[row].pattern;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (pattern[j] == PatternByte{0x13, true})
            *game.Image().At(moved + static_cast<std::uint32_t>(j)) = 0x15;  // menu 0x15
    }
    const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
    const std::string text = Joined(result.lines);
    ASSERT_EQ(result.status, check::UnknownBuild) << text;
    const std::size_t own =
        text.find(Format("    near: DarkSoulsIII.exe+0x%X in .text, 67 of 69 "
                         "fixed bytes; differing: +",
                         moved));
    const std::size_t other = text.find(Format("    near: DarkSoulsIII.exe+0x%X in .text, 67 of 69",
                                               kText + 0x200 * 8 + 0x11));  // MenuOpener07's
    ASSERT_NE(own, std::string::npos) << text;
    EXPECT_LT(own, other) << text;
    EXPECT_NE(text.find("  MenuOpener13           not found\n    near: DarkSoulsIII.exe+0x" +
                        Format("%X", moved)),
              std::string::npos)
        << text;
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
    EXPECT_NE(Joined(result.lines).find(" in \\x1B]0;\\x07\\x7F\n"), std::string::npos)
        << Joined(result.lines);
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
    // Only a file whose length changed while it was read is asked after.
    EXPECT_EQ(result.lines[0].find("being written"), std::string::npos) << result.lines[0];
}

INSTANTIATE_TEST_SUITE_P(Each, BrokenFile, ::testing::ValuesIn(kBroken),
                         [](const auto& broken) { return std::string(broken.param.name); });

// What is not a file, or no file at all, is told so in a player's words, whatever the path's
// characters, and never read: a pipe or a device would not end the read.
TEST(Check, WhatIsNotAFileIsNotChecked) {
    const ScratchDirectory scratch;
    std::filesystem::create_directory("DarkSoulsIII.exe");
    std::filesystem::create_directory(u8"Ölfeld ДС3");
    scratch.WriteFile("a file", "x");
    const struct {
        std::u16string path;
        const char* told;
    } cases[] = {
        {u"DarkSoulsIII.exe", "it is a folder, not the game's program"},
        {SystemPath(u8"Ölfeld ДС3"), "it is a folder, not the game's program"},
        {u"Elsewhere.exe", "there is no such file"},
        {u"no such folder\\DarkSoulsIII.exe", "there is no such file"},
#ifdef _WIN32
        {u"NUL", "it is not a file but a pipe, a device or the like"},
        {u"CON", "it is not a file but a pipe, a device or the like"},
#else
        {u"/dev/zero", "it is not a file but a pipe, a device or the like"},
        {u"a file/DarkSoulsIII.exe", "there is no such file"},
#endif
    };
    for (const auto& c : cases) {
        const CheckResult result = RunCheck(Program(c.path));
        EXPECT_EQ(result.status, check::NotChecked) << TextOfPath(c.path);
        EXPECT_EQ(result.lines.back(),
                  "verdict: " + TextOfPath(c.path) + " could not be checked: " + c.told);
    }
}

#ifndef _WIN32
// A pipe no program writes to would hold an ordinary open for ever.
TEST(Check, APipeIsNotWaitedFor) {
    const ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    const CheckResult result = RunCheck(Program(u"pipe"));
    EXPECT_EQ(result.lines.back(),
              "verdict: pipe could not be checked: it is not a file but a pipe, a device or the "
              "like");
}
#endif

// The platform's reads as the check asks for them, each read's length recorded.
struct RecordedReads {
    static inline std::vector<std::size_t> lengths;
    static inline bool (*read)(const char16_t*, std::size_t, FileBytes&, FileRead&) = nullptr;
    static inline std::function<void()> betweenReads;
    static bool Read(const char16_t* path, std::size_t limit, FileBytes& bytes, FileRead& how) {
        if (!lengths.empty() && betweenReads)
            betweenReads();
        const bool read = RecordedReads::read(path, limit, bytes, how);
        lengths.push_back(bytes.size());
        return read;
    }
    explicit RecordedReads(testing::ProcessStateGuard& guard) {
        lengths.clear();
        betweenReads = nullptr;
        read = guard.platform().readFile;
        guard.platform().readFile = Read;
    }
};

// A file larger than any game's program is refused from its length, before it is read.
TEST(Check, AFileLargerThanAnyProgramIsNotRead) {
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
TEST(Check, AFileWhoseLengthChangesWhileItIsReadIsToldSo) {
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
TEST(Check, AProgramInAFolderOfAnyNameIsChecked) {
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
TEST(Check, ABackslashIsPartOfAFileNameNatively) {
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
        std::vector<std::u16string> arguments;
        bool taken;
        const char16_t* program;
        const char16_t* record;  // null: none
    } cases[] = {
        {{}, true, u"DarkSoulsIII.exe", nullptr},
        {{u"Game\\DarkSoulsIII.exe"}, true, u"Game\\DarkSoulsIII.exe", nullptr},
        {{u"--record", u"mods"}, true, u"DarkSoulsIII.exe", u"mods"},
        {{u"--record", u"mods", u"other.exe"}, true, u"other.exe", u"mods"},
        {{u"other.exe", u"--record", u"mods"}, true, u"other.exe", u"mods"},
        {{u"Ölfeld ДС3\\DarkSoulsIII.exe"}, true, u"Ölfeld ДС3\\DarkSoulsIII.exe", nullptr},
        {{u"--record"}, false, nullptr, nullptr},
        {{u"--record", u""}, false, nullptr, nullptr},
        {{u"--record", u"a", u"--record", u"b"}, false, nullptr, nullptr},
        {{u"a.exe", u"b.exe"}, false, nullptr, nullptr},
        {{u"--help"}, false, nullptr, nullptr},
        {{u"-h"}, false, nullptr, nullptr},
        {{u"/?"}, false, nullptr, nullptr},
        {{u"-record", u"mods"}, false, nullptr, nullptr},
        {{u""}, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto options = check::ParseArguments(c.arguments);
        const std::string line = c.arguments.empty() ? "" : TextOfPath(c.arguments[0]);
        ASSERT_EQ(options.has_value(), c.taken) << line;
        if (!options)
            continue;
        EXPECT_EQ(options->program, c.program) << line;
        EXPECT_EQ(options->recordFolder.has_value(), c.record != nullptr) << line;
        if (c.record != nullptr && options->recordFolder) {
            EXPECT_EQ(*options->recordFolder, c.record);
        }
    }
}

}  // namespace
}  // namespace brassvane
