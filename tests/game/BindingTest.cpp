/*
 * Tests how the game's addresses are found by searching an image for byte patterns, and what
 * happens when one is not found. The first half calls ResolveGameDefinition on synthetic images,
 * altered by planting, spoiling or copying patterns, and pins down the search order, the
 * displacement arithmetic and the rule that a failed search stores nothing. The second half runs
 * EstablishGameDefinition with the platform calls replaced by recorders: it looks up the module,
 * fills the global gameDefinition or, on failure, logs, warns and exits, in that order.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <stdexcept>
#include <string>

#include "fixtures/GameImage.h"
#include "fixtures/MappedImage.h"
#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "game/Binding.h"
#include "game/GamePatterns.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

using testing::GameImage;
using testing::kData;
using testing::kImageSize;
using testing::kRdata;
using testing::kText;
using testing::MappedImage;
using testing::PatternBytes;

TEST(ResolveGameDefinition, ResolvesEveryRowToItsAddress) {
    GameImage game;
    GameDefinition definition;
    ASSERT_TRUE(ResolveGameDefinition(game.Image().Base(), definition));
    EXPECT_EQ(definition.HostModuleBase, game.Image().Base());
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        // target is a pointer to a GameDefinition member, so each row is checked against the very
        // field it fills.
        EXPECT_EQ(definition.*kGamePatterns[row].target, game.Expected(row)) << "row " << row + 1;
    }
}

TEST(ResolveGameDefinition, NegativeDisplacementResolvesBelowTheInstruction) {
    GameImage game;
    // The match stands 0x4FC0 above its target, so the displacement is -0x4FC0 less the
    // instruction's length. Read as unsigned, it would land about 4 GB too high.
    game.Plant(0, kText + 0x5000, kText + 0x40);  // GameDataRoot refers back to low .text
    GameDefinition definition;
    ASSERT_TRUE(ResolveGameDefinition(game.Image().Base(), definition));
    EXPECT_EQ(definition.GameDataRoot, game.Image().At(kText + 0x40));
}

TEST(ResolveGameDefinition, AuxiliaryRootCountsFromTheEndOfTheSecondInstruction) {
    GameImage game;
    const std::uint32_t match = kText + 0x6000;
    game.Plant(6, match, kData + 0x3000);
    // The first instruction's displacement (bytes 7-10) must play no part.
    game.Image().PutInt32(match + 7, 0x1000);
    GameDefinition definition;
    ASSERT_TRUE(ResolveGameDefinition(game.Image().Base(), definition));
    // Counted from byte 18 of the match, where the second instruction ends. Adding 18 and the
    // displacement back to the match gives kData + 0x3000, so both expectations below name one
    // address.
    const std::int32_t displacement =
        static_cast<std::int32_t>(kData + 0x3000) - static_cast<std::int32_t>(match + 18);
    EXPECT_EQ(definition.AuxiliaryRoot, game.Image().At(match) + 18 + displacement);
    EXPECT_EQ(definition.AuxiliaryRoot, game.Image().At(kData + 0x3000));
}

TEST(ResolveGameDefinition, FirstSectionInTableOrderWinsOverALowerAddress) {
    GameImage game;
    // A section that comes after .text and .data in the table but lies below them in
    // memory holds a second copy of two rows: the copies in the earlier sections win.
    MappedImage& image = game.Image();
    image.AddSection(".low", 0x400, 0xC00, testing::kCodeSection);
    image.Put(0x500, PatternBytes(patterns::kShopOpener));
    image.Put(0x700, PatternBytes(patterns::kActionEventInfoText));
    GameDefinition definition;
    ASSERT_TRUE(ResolveGameDefinition(image.Base(), definition));
    EXPECT_EQ(definition.ShopOpener, game.Expected(11));
    EXPECT_EQ(definition.ActionEventInfoText, game.Expected(5));

    // Found only in the later section, a row is resolved there.
    game.Spoil(11);
    // The definition is reused, so the address stored by the first run must be replaced.
    ASSERT_TRUE(ResolveGameDefinition(image.Base(), definition));
    EXPECT_EQ(definition.ShopOpener, image.At(0x500));
}

TEST(ResolveGameDefinition, LowestMatchWithinASectionWins) {
    GameImage game;
    // Between row 9's copy and row 10's own, so below the latter.
    game.Image().Put(kText + 0x1100, PatternBytes(patterns::kMenuOpener10));
    GameDefinition definition;
    // The pattern now stands twice in .text: a second match is no error, and the lower address is
    // taken.
    ASSERT_TRUE(ResolveGameDefinition(game.Image().Base(), definition));
    EXPECT_EQ(definition.MenuOpener10, game.Image().At(kText + 0x1100));
}

class OneRowMissing : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OneRowMissing, LeavesTheDefinitionUntouched) {
    GameImage game;
    game.Spoil(GetParam());
    GameDefinition definition;
    // A marker that is compared but not read through. With row 12 missing, for example, rows 0 to
    // 11 still match, yet this field must keep 0x1234: nothing is stored until all rows are found.
    definition.GameDataRoot = reinterpret_cast<std::uint8_t*>(0x1234);
    EXPECT_FALSE(ResolveGameDefinition(game.Image().Base(), definition));
    EXPECT_EQ(definition.HostModuleBase, nullptr);
    EXPECT_EQ(definition.GameDataRoot, reinterpret_cast<std::uint8_t*>(0x1234));
    EXPECT_EQ(definition.ActionEventFunction, nullptr);
}

// The end of Range is exclusive, so this runs rows 0 to 12. The bound is a plain number and has to
// be changed together with the pattern table.
INSTANTIATE_TEST_SUITE_P(EachRow, OneRowMissing, ::testing::Range<std::size_t>(0, 13));

// A row read through an instruction whose address lies in no section, past the image,
// below it or in its headers, is not found: the definition stays untouched, the game is
// never read there, and the report keeps where the pattern stands and where it refers.
class RowReadThroughAnInstruction : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RowReadThroughAnInstruction, IsNotFoundWhereItRefersOutsideEverySection) {
    const PatternEntry& entry = kGamePatterns[GetParam()];
    ASSERT_TRUE(entry.relative);
    for (const std::int64_t target : {std::int64_t{kImageSize} + 0x1000, std::int64_t{-0x40},
                                      std::int64_t{0x10}, std::int64_t{kData} + 0x5008}) {
        SCOPED_TRACE(target);
        GameImage game;
        // Where the image holds this row's copy: row 3, for instance, stands at .text + 0x611.
        const std::uint32_t match = kText + 0x200 * static_cast<std::uint32_t>(GetParam()) + 0x11;
        // Runs the resolver's sum backwards: an address is the match plus the instruction's length
        // plus the displacement. target is signed and 64 bits wide, so -0x40 stays negative until
        // the cast.
        game.Image().PutInt32(match + static_cast<std::uint32_t>(entry.displacementOffset),
                              static_cast<std::int32_t>(target - match - entry.instructionLength));
        GameDefinition definition;
        const BindingReport report = ResolveGameDefinition(game.Image().Base(), definition);
        EXPECT_FALSE(report);
        EXPECT_EQ(definition.HostModuleBase, nullptr);
        const PlaceFound& place = report.places[GetParam()];
        EXPECT_EQ(place.address, nullptr);
        EXPECT_EQ(place.match, game.Image().At(match));
        EXPECT_EQ(place.refersOutside, game.Image().Base() + target);
    }
}

// These must be rows whose entry is relative; the assertion at the start of the test stops any
// other.
INSTANTIATE_TEST_SUITE_P(EachRow, RowReadThroughAnInstruction,
                         ::testing::Values<std::size_t>(0, 1, 2, 3, 4, 6));

TEST(ResolveGameDefinition, SearchesEachSectionOnlyUpToItsVirtualSize) {
    GameImage game;
    MappedImage& image = game.Image();
    // Reaching past the end of .data's 0x5000 bytes into memory no section covers.
    game.Spoil(12);
    // Ten bytes of the pattern lie inside .data and the rest beyond it, so a search that held just
    // the start of a match to the section's bounds would wrongly accept it.
    image.Put(kData + 0x5000 - 10, PatternBytes(patterns::kActionEventFunction));
    GameDefinition definition;
    EXPECT_FALSE(ResolveGameDefinition(image.Base(), definition));
}

// ---- EstablishGameDefinition: module lookup, warning and exit ----

struct PlatformRecorder {
    // Static because the replacement functions capture nothing. The values outlive a test: SetUp
    // clears the counts and askedFor, while module keeps its last value, so a test must set it
    // before calling EstablishGameDefinition.
    static inline const std::uint8_t* module = nullptr;
    static inline std::u16string askedFor;
    static inline std::string caption, text;
    static inline int warnings = 0;
    static inline int exitStatus = 0;
    static inline int exits = 0;
};

class EstablishGameDefinitionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gameDefinition = GameDefinition{};
        PlatformRecorder::askedFor.clear();
        PlatformRecorder::warnings = PlatformRecorder::exits = 0;
        CurrentPlatform().loadedModule = [](const char16_t* name) {
            PlatformRecorder::askedFor = name;
            return PlatformRecorder::module;
        };
        CurrentPlatform().showWarning = [](const char* caption, const char* text) {
            ++PlatformRecorder::warnings;
            PlatformRecorder::caption = caption;
            PlatformRecorder::text = text;
        };
        // Returns where the real exit would not, so EstablishGameDefinition comes back and the
        // test can look at what it left behind.
        CurrentPlatform().exitProcess = [](int status) {
            ++PlatformRecorder::exits;
            PlatformRecorder::exitStatus = status;
        };
    }
    // Caption and text are compared letter by letter, so a change of wording has to be made here
    // too. After a failure the global definition must still be empty.
    void ExpectWarningAndExit() {
        EXPECT_EQ(PlatformRecorder::askedFor, u"DarkSoulsIII.exe");
        EXPECT_EQ(PlatformRecorder::warnings, 1);
        EXPECT_EQ(PlatformRecorder::caption, "Brass Vane");
        EXPECT_EQ(PlatformRecorder::text,
                  "Game Definition Could Not Be Established\n"
                  "The exe may not be named: \"DarkSoulsIII.exe\" or this verson of Dark Souls 3 "
                  "is unknown to this mod\n"
                  "The Process Will Now Exit.");
        EXPECT_EQ(PlatformRecorder::exits, 1);
        EXPECT_EQ(PlatformRecorder::exitStatus, -1);
        EXPECT_EQ(gameDefinition.HostModuleBase, nullptr);
        EXPECT_EQ(gameDefinition.ShopOpener, nullptr);
    }

    testing::ProcessStateGuard guard_;
};

TEST_F(EstablishGameDefinitionTest, BindsToTheGameModule) {
    GameImage game;
    PlatformRecorder::module = game.Image().Base();
    EstablishGameDefinition();
    EXPECT_EQ(PlatformRecorder::warnings, 0);
    EXPECT_EQ(PlatformRecorder::exits, 0);
    EXPECT_EQ(gameDefinition.HostModuleBase, game.Image().Base());
    EXPECT_EQ(gameDefinition.ActionEventFunction, game.Expected(12));
}

TEST_F(EstablishGameDefinitionTest, WarnsAndExitsWhenTheModuleIsAbsent) {
    PlatformRecorder::module = nullptr;
    EstablishGameDefinition();
    ExpectWarningAndExit();
}

TEST_F(EstablishGameDefinitionTest, WarnsAndExitsWhenOneRowIsMissing) {
    GameImage game;
    game.Spoil(4);
    PlatformRecorder::module = game.Image().Base();
    EstablishGameDefinition();
    ExpectWarningAndExit();
}

// The log names every place, the missing one as not found, and is on disk by the time
// the warning box shows.
TEST_F(EstablishGameDefinitionTest, TheLogNamesEveryPlaceBeforeTheWarning) {
    static std::string logAtWarning;
    static const testing::ScratchDirectory* folder;
    const testing::ScratchDirectory scratch;
    folder = &scratch;
    const std::string path = (scratch.path() / "brassVane.log").string();
    ProcessLog().Start(std::u16string(path.begin(), path.end()));
    // Replaces the recorder from SetUp and copies the log at the moment of the box. Reading the
    // file after Stop would not show whether it had been written in time.
    CurrentPlatform().showWarning = [](const char*, const char*) {
        ++PlatformRecorder::warnings;
        logAtWarning = folder->ReadFile("brassVane.log");
    };
    GameImage game;
    game.Spoil(4);
    PlatformRecorder::module = game.Image().Base();
    EstablishGameDefinition();
    ProcessLog().Stop();
    EXPECT_EQ(PlatformRecorder::warnings, 1);

    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        const std::string name = kGamePatterns[row].name;
        // The blank after the name keeps a name from matching a longer one that begins with it.
        const std::size_t at = logAtWarning.find("  " + name + " ");
        ASSERT_NE(at, std::string::npos) << name << " in\n" << logAtWarning;
        // Without a newline the computed length is huge, and substr then runs to the end of the
        // text.
        const std::string line = logAtWarning.substr(at, logAtWarning.find('\n', at) - at);
        if (row == 4) {
            EXPECT_NE(line.find("not found"), std::string::npos) << line;
        } else {
            char expected[64];
            // The offset from the module's base in upper-case hex, then the start of the section's
            // name. The closing words keep a short offset from matching the front of a longer one.
            // At most 41 bytes with the terminator, so 64 suffice.
            std::snprintf(
                expected, sizeof expected, "DarkSoulsIII.exe+0x%llX in .",
                static_cast<unsigned long long>(game.Expected(row) - game.Image().Base()));
            EXPECT_NE(line.find(expected), std::string::npos) << line << " / " << expected;
        }
    }
}

}  // namespace
}  // namespace brassvane
