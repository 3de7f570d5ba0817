#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/CheckFile.h"
#include "fixtures/GameImage.h"
#include "fixtures/MappedImage.h"
#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/BuildName.h"
#include "log/Log.h"

// What the check tells of a program it could read: each place, and the verdict with its
// status; and the record --record writes.
namespace brassvane {
namespace {

using check::CheckResult;
using check::RunCheck;
using testing::CheckFile;
using testing::GameImage;
using testing::Joined;
using testing::kData;
using testing::kImageSize;
using testing::kText;
using testing::MappedImage;
using testing::Program;
using testing::ScratchDirectory;

std::string Build() {
    return BuildName();
}

// A known build: the game line, then each place, where its pattern stands and, for a place
// read through an instruction, the address it refers to and the section that holds it, then
// the verdict.
TEST(CheckVerdict, AKnownBuildIsToldPlaceByPlace) {
    const ScratchDirectory scratch;
    GameImage game;
    const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
    ASSERT_EQ(result.status, check::KnownBuild) << Joined(result.lines);
    EXPECT_EQ(result.lines,
              (std::vector<std::string>{
                  "game: DarkSoulsIII.exe, TimeDateStamp 0x00000000, SizeOfImage "
                  "0x10000, no version resource",
                  "  GameDataRoot           found at DarkSoulsIII.exe+0x1011 in "
                  ".text, refers to DarkSoulsIII.exe+0xA100 in .data",
                  "  CharacterRoot          found at DarkSoulsIII.exe+0x1211 in "
                  ".text, refers to DarkSoulsIII.exe+0xA108 in .data",
                  "  ProgressFlagsRoot      found at DarkSoulsIII.exe+0x1411 in "
                  ".text, refers to DarkSoulsIII.exe+0xA110 in .data",
                  "  ParamListRoot          found at DarkSoulsIII.exe+0x1611 in "
                  ".text, refers to DarkSoulsIII.exe+0xA118 in .data",
                  "  ParamRepositoryRoot    found at DarkSoulsIII.exe+0x1811 in "
                  ".text, refers to DarkSoulsIII.exe+0xA120 in .data",
                  "  ActionEventInfoText    found at DarkSoulsIII.exe+0xA800 in .data",
                  "  AuxiliaryRoot          found at DarkSoulsIII.exe+0x1C11 in "
                  ".text, refers to DarkSoulsIII.exe+0xA130 in .data",
                  "  MenuOpener13           found at DarkSoulsIII.exe+0x1E11 in .text",
                  "  MenuOpener07           found at DarkSoulsIII.exe+0x2011 in .text",
                  "  MenuOpener10           found at DarkSoulsIII.exe+0x2211 in .text",
                  "  MenuOpener14           found at DarkSoulsIII.exe+0x2411 in .text",
                  "  ShopOpener             found at DarkSoulsIII.exe+0x2611 in .text",
                  "  ActionEventFunction    found at DarkSoulsIII.exe+0x2811 in .text",
                  "verdict: a build Brass Vane " + Build() + " knows: every place found",
              }));
}

// An instruction that refers to an address no section holds, in the image, past it or below
// it, names no place of the game: the place is not found (status 1), and its line says where
// the pattern stands and where it refers, with no near matches.
TEST(CheckVerdict, APlaceThatRefersOutsideEverySectionIsNotFound) {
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
        EXPECT_EQ(result.lines.back(), "verdict: a build Brass Vane " + Build() +
                                           " does not know: not found: GameDataRoot");
    }
}

// A build whose shop opener changed in one byte: status 1, the place named as not found,
// and its nearest match where the changed code stands, with the byte that differs.
TEST(CheckVerdict, AnUnknownBuildNamesTheMissingPlaceAndWhereItsCodeMoved) {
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
    EXPECT_EQ(result.lines.back(),
              "verdict: a build Brass Vane " + Build() + " does not know: not found: ShopOpener");
}

// A file in which none of the places stands is not a build of the game at all: told so with a
// status of its own, not as a game update, and without the near matches of thirteen places
// a maintainer has no use for.
TEST(CheckVerdict, AProgramThatHoldsNoneOfThePlacesIsNotTheGame) {
    const ScratchDirectory scratch;
    MappedImage other(0x4000);
    other.AddSection(".text", 0x1000, 0x3000, testing::kCodeSection);
    scratch.WriteFile("mshtml.dll", other.FileBytes());
    const CheckResult result = RunCheck(Program(u"mshtml.dll"));
    EXPECT_EQ(result.status, check::NotTheGame);
    EXPECT_EQ(result.lines.back(),
              "verdict: mshtml.dll is not the game's program: none of the "
              "places Brass Vane " +
                  Build() + " looks for stands in it");
    EXPECT_EQ(result.lines.size(), 1 + kGamePatterns.size() + 1) << Joined(result.lines);
    EXPECT_EQ(Joined(result.lines).find("near:"), std::string::npos) << Joined(result.lines);
}

// A program in which one place's pattern stands whole, at an instruction that refers outside
// it, holds the game's code all the same: a build the mod does not know (status 1), with
// that place's line and the near matches of the others, not a program that is no game.
TEST(CheckVerdict, AProgramWhoseOnlyPatternRefersOutsideIsABuildItDoesNotKnow) {
    const ScratchDirectory scratch;
    MappedImage image(0x4000);
    image.AddSection(".text", 0x1000, 0x3000, testing::kCodeSection);
    const PatternEntry& row = kGamePatterns[0];  // GameDataRoot
    const std::uint32_t match = 0x1100;
    image.Put(match, testing::PatternBytes(row.pattern));
    image.PutInt32(match + static_cast<std::uint32_t>(row.displacementOffset),
                   0x100000 - static_cast<std::int32_t>(match) - row.instructionLength);
    scratch.WriteFile("DarkSoulsIII.exe", image.FileBytes());
    const CheckResult result = RunCheck({});
    EXPECT_EQ(result.status, check::UnknownBuild) << Joined(result.lines);
    EXPECT_EQ(result.lines[1],
              "  GameDataRoot           not found: its pattern at "
              "DarkSoulsIII.exe+0x1100 in .text refers to "
              "DarkSoulsIII.exe+0x100000, outside every section");
    EXPECT_EQ(result.lines[3], "    near: nowhere holds even half of its pattern's fixed bytes")
        << Joined(result.lines);
    EXPECT_TRUE(result.lines.back().starts_with("verdict: a build Brass Vane " + Build() +
                                                " does not know: not found: GameDataRoot, "))
        << result.lines.back();
}

// --record writes the record the library would have written after a scan, which a start
// of that build then uses; an unknown build gets none, and the verdict says so.
TEST(CheckVerdict, TheRecordItWritesIsTheLibrarysAndHolds) {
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
TEST(CheckVerdict, ARecordThatCannotBeWrittenEndsWithAStatusOfItsOwn) {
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
            "verdict: a build Brass Vane " + Build() +
            " knows: every place found; brassVane.places could not be written to "))
            << c.what << ": " << result.lines.back();
    }
}

// A file may name its sections anything: what the check prints of them is plain text, so
// that no file can send a terminal control sequences through it.
TEST(CheckVerdict, PrintsSectionNamesAsPlainText) {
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

}  // namespace
}  // namespace brassvane
