#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "fixtures/GameImage.h"
#include "fixtures/MappedImage.h"
#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "game/Binding.h"
#include "game/GamePatterns.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "game/Sha256.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

using testing::GameImage;
using testing::kData;
using testing::kText;
using testing::PatternBytes;
using testing::ScratchDirectory;

// Where the scan finds each row in `game`, as the record keeps it.
PlaceOffsets ScannedOffsets(GameImage& game) {
    GameDefinition definition;
    const BindingReport report = ResolveGameDefinition(game.Image().Base(), definition);
    PlaceOffsets offsets{};
    for (std::size_t row = 0; row < offsets.size(); ++row)
        offsets[row] = static_cast<std::uint32_t>(report.places[row].match - game.Image().Base());
    return offsets;
}

std::string RecordOf(GameImage& game) {
    return PlacesRecordText(PeImage(game.Image().Base()), ScannedOffsets(game),
                            "2026-12-14 04:40:12");
}

PlacesRecordCheck Check(std::string_view text, GameImage& game) {
    return CheckPlacesRecord(text, PeImage(game.Image().Base()));
}

// Replaces the first `from` in `text` by `to`; the test fails when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// `edit` applied to a record's body, and the result sealed again, as only this library
// seals: what the checks behind the seal make of a record it could have written.
std::string Resealed(const std::string& record,
                     const std::function<std::string(const std::string&)>& edit) {
    const std::size_t seal = record.rfind("\nsha256 ");
    EXPECT_NE(seal, std::string::npos) << record;
    return SealPlacesRecord(edit(record.substr(0, seal + 1)));
}

// The line that starts with `start`.
std::string LineStarting(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

TEST(PlacesRecord, ARecordOfTheScanGivesWhatTheScanGave) {
    GameImage game;
    const PlacesRecordCheck check = Check(RecordOf(game), game);
    ASSERT_TRUE(check) << DescribePlacesRecordCheck(check);
    EXPECT_EQ(check.written, "2026-12-14 04:40:12");
    EXPECT_EQ(check.matches, ScannedOffsets(game));
}

TEST(PlacesRecord, IsPlainTextAPlayerCanRead) {
    GameImage game;
    const std::string text = RecordOf(game);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("Deleting this file is harmless"), std::string::npos) << text;
    EXPECT_EQ(LineStarting(text, "place ShopOpener "),
              Format("place ShopOpener 0x%X", kText + 0x200 * 11 + 0x11));
    EXPECT_EQ(LineStarting(text, "section .data "), Format("section .data 0x%X 0x5000", kData));
}

// Its last line is the SHA-256 of every byte above it, as sha256sum would print it.
TEST(PlacesRecord, EndsWithTheSha256OfEverythingAboveIt) {
    GameImage game;
    const std::string text = RecordOf(game);
    const std::size_t seal = text.rfind("\nsha256 ") + 1;
    EXPECT_EQ(text.substr(seal), "sha256 " + Sha256Hex(text.substr(0, seal)) + "\n");
}

// Every byte changed, lost or added, anywhere, and even a player's editor saving it with
// Windows line ends: the record is not used. Above its seal, the log says it was changed.
TEST(PlacesRecord, ARecordChangedInAnyByteIsNotUsed) {
    GameImage game;
    const std::string text = RecordOf(game);
    const std::size_t seal = text.rfind("\nsha256 ") + 1;
    const auto check = [&](const std::string& changed, const std::string& how) {
        const PlacesRecordCheck outcome = Check(changed, game);
        EXPECT_FALSE(outcome) << how;
        return outcome.outcome;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string flipped = text, lost = text, added = text;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        lost.erase(at, 1);
        added.insert(at, 1, ' ');
        const std::string where = " at byte " + std::to_string(at);
        const auto outcome = check(flipped, "changed" + where);
        check(lost, "lost" + where);
        check(added, "added" + where);
        // (The line end just above the seal is what makes its line the last one: without
        // it the record reads as one cut short.)
        if (at + 1 < seal) {
            EXPECT_EQ(outcome, PlacesRecordCheck::Changed) << "changed" + where;
        }
    }
    check(text + "\n", "a line end added");
    std::string windows;
    for (const char c : text)
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(check(windows, "Windows line ends"), PlacesRecordCheck::Changed);
}

// Each way a record can fail to hold for the image, and what the check says of it.
struct Fault {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    PlacesRecordCheck::Outcome outcome;
    std::size_t row = 0;  // for the outcomes about one place
};

std::string ShiftOffset(const std::string& text, const char* place, std::int64_t by) {
    const std::string line = LineStarting(text, std::string("place ") + place + " ");
    const std::uint64_t offset = std::stoull(line.substr(line.rfind(' ') + 1), nullptr, 16);
    return Replaced(
        text, line,
        Format("place %s 0x%llX", place,
               static_cast<unsigned long long>(static_cast<std::int64_t>(offset) + by)));
}

std::string SetOffset(const std::string& text, const char* place, std::uint32_t offset) {
    return Replaced(text, LineStarting(text, std::string("place ") + place + " "),
                    Format("place %s 0x%X", place, offset));
}

// An edit of a record's body behind a seal that holds.
std::function<std::string(const std::string&)> Sealed(
    std::function<std::string(const std::string&)> edit) {
    return [edit](const std::string& record) { return Resealed(record, edit); };
}

const Fault kFaults[] = {
    // Not a record this library wrote, unchanged: judged before a byte of it is believed.
    {"Empty", [](const std::string&) { return std::string(); }, PlacesRecordCheck::Truncated},
    {"NotARecord", [](const std::string&) { return std::string("[BRASSVANE]\nx=1\n"); },
     PlacesRecordCheck::Malformed},
    {"NulBytes", [](const std::string& t) { return std::string(t.size(), '\0'); },
     PlacesRecordCheck::HoldsNul},
    {"ANulByteInARecord",
     [](const std::string& t) {
         return Replaced(t, "record 1",
                         std::string("record\0"
                                     "1",
                                     8));
     },
     PlacesRecordCheck::HoldsNul},
    {"CarriageReturnsOnly",
     [](const std::string& t) {
         std::string text = t;
         std::replace(text.begin(), text.end(), '\n', '\r');
         return text;
     },
     PlacesRecordCheck::NoLineEnds},
    {"OneByteOverTheLimit", Sealed([](const std::string& t) {
         return "; " + std::string(kPlacesRecordLimit - t.size() - 74, 'x') + "\n" + t;
     }),
     PlacesRecordCheck::TooLong},
    {"ASparseFileOfTheLimit",
     [](const std::string&) { return std::string(kPlacesRecordLimit + 1, '\0'); },
     PlacesRecordCheck::TooLong},
    {"NoSeal", [](const std::string& t) { return t.substr(0, t.rfind("sha256 ")); },
     PlacesRecordCheck::Truncated},
    {"ASealOfAnotherText", [](const std::string& t) { return Replaced(t, "place ", "place  "); },
     PlacesRecordCheck::Changed},
    {"SomethingAfterTheSeal", [](const std::string& t) { return t + "place ShopOpener 0x10\n"; },
     PlacesRecordCheck::Changed},
    // Sealed as this library seals: what the checks behind the seal find.
    {"AnotherFormat",
     Sealed([](const std::string& t) { return Replaced(t, "record 1", "record 2"); }),
     PlacesRecordCheck::Malformed},
    {"AnotherTimeDateStamp", Sealed([](const std::string& t) {
         return Replaced(t, "TimeDateStamp 0x", "TimeDateStamp 0x1");
     }),
     PlacesRecordCheck::AnotherBuild},
    {"AnotherSizeOfImage", Sealed([](const std::string& t) {
         return Replaced(t, "SizeOfImage 0x10000", "SizeOfImage 0x20000");
     }),
     PlacesRecordCheck::AnotherBuild},
    {"AnotherSectionTable", Sealed([](const std::string& t) {
         return Replaced(t, "section .data 0xA000 0x5000", "section .data 0xA000 0x5001");
     }),
     PlacesRecordCheck::AnotherBuild},
    {"ASectionMore", Sealed([](const std::string& t) {
         return Replaced(t, "patterns ", "section .extra 0xF000 0x1000\npatterns ");
     }),
     PlacesRecordCheck::AnotherBuild},
    {"AnotherPatternSet", Sealed([](const std::string& t) {
         return Replaced(t, LineStarting(t, "patterns "), "patterns 0123456789ABCDEF");
     }),
     PlacesRecordCheck::AnotherPatternSet},
    {"APlaceOneByteOff",
     Sealed([](const std::string& t) { return ShiftOffset(t, "ShopOpener", 1); }),
     PlacesRecordCheck::NoLongerMatches, 11},
    {"ARelativePlaceOneByteBack",
     Sealed([](const std::string& t) { return ShiftOffset(t, "CharacterRoot", -1); }),
     PlacesRecordCheck::NoLongerMatches, 1},
    {"APlacePastTheImage",
     Sealed([](const std::string& t) { return SetOffset(t, "GameDataRoot", 0xFFFFFFF0u); }),
     PlacesRecordCheck::OutsideTheImage, 0},
    {"APlaceInTheHeaders",
     Sealed([](const std::string& t) { return SetOffset(t, "MenuOpener13", 0x10); }),
     PlacesRecordCheck::OutsideTheImage, 7},
    // A match that would run over the end of .rdata into .data.
    {"APlaceAcrossASectionsEnd",
     Sealed([](const std::string& t) { return SetOffset(t, "ParamListRoot", kData - 5); }),
     PlacesRecordCheck::OutsideTheImage, 3},
    {"PlacesOutOfOrder", Sealed([](const std::string& t) {
         const std::string a = LineStarting(t, "place MenuOpener07 ");
         const std::string b = LineStarting(t, "place MenuOpener10 ");
         return Replaced(t, a + "\n" + b, b + "\n" + a);
     }),
     PlacesRecordCheck::Malformed},
    {"AnOffsetThatIsNoNumber", Sealed([](const std::string& t) {
         return Replaced(t, LineStarting(t, "place ShopOpener "), "place ShopOpener 0xG1");
     }),
     PlacesRecordCheck::Malformed},
    {"AnOffsetWithASign", Sealed([](const std::string& t) {
         return Replaced(t, LineStarting(t, "place ShopOpener "), "place ShopOpener 0x-1");
     }),
     PlacesRecordCheck::Malformed},
    {"AnOffsetOfNineDigits", Sealed([](const std::string& t) {
         return Replaced(t, LineStarting(t, "place ShopOpener "), "place ShopOpener 0x100000000");
     }),
     PlacesRecordCheck::Malformed},
    {"APlaceLineMissing", Sealed([](const std::string& t) {
         return Replaced(t, LineStarting(t, "place ShopOpener ") + "\n", "");
     }),
     PlacesRecordCheck::Malformed},
    {"APlaceMore", Sealed([](const std::string& t) { return t + "place ShopOpener 0x10\n"; }),
     PlacesRecordCheck::Malformed},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class RecordFault : public ::testing::TestWithParam<Fault> {};

// The record is not used, and the log's reason names the fault.
TEST_P(RecordFault, IsNotUsed) {
    GameImage game;
    const PlacesRecordCheck check = Check(GetParam().edit(RecordOf(game)), game);
    EXPECT_EQ(check.outcome, GetParam().outcome) << DescribePlacesRecordCheck(check);
    if (check.outcome == PlacesRecordCheck::OutsideTheImage ||
        check.outcome == PlacesRecordCheck::NoLongerMatches) {
        EXPECT_EQ(check.row, GetParam().row);
        EXPECT_NE(DescribePlacesRecordCheck(check).find(kGamePatterns[GetParam().row].name),
                  std::string::npos)
            << DescribePlacesRecordCheck(check);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, RecordFault, ::testing::ValuesIn(kFaults),
                         [](const auto& fault) { return std::string(fault.param.name); });

// A record cut anywhere, at a line's end or inside a line, is never used: a crash or a
// full disk while it was written leaves nothing that passes.
TEST(PlacesRecord, CutAnywhereIsNeverUsed) {
    GameImage game;
    const std::string text = RecordOf(game);
    for (std::size_t length = 0; length < text.size(); ++length) {
        const PlacesRecordCheck check = Check(text.substr(0, length), game);
        ASSERT_EQ(check.outcome, PlacesRecordCheck::Truncated)
            << "cut after " << length << " bytes: " << DescribePlacesRecordCheck(check);
    }
}

// The limit is a record's last byte: padded to exactly it, a record is still read whole.
TEST(PlacesRecord, ARecordOfExactlyTheLimitIsUsed) {
    GameImage game;
    const std::string text = Resealed(RecordOf(game), [](const std::string& t) {
        return "; " + std::string(kPlacesRecordLimit - t.size() - 75, 'x') + "\n" + t;
    });
    ASSERT_EQ(text.size(), kPlacesRecordLimit);
    const PlacesRecordCheck check = Check(text, game);
    EXPECT_TRUE(check) << DescribePlacesRecordCheck(check);
}

// Another build whose header happens to agree (a patched program, say) but whose code
// moved: the place the record gives no longer holds the pattern.
TEST(PlacesRecord, APlaceWhoseCodeChangedIsNotUsed) {
    GameImage game;
    const std::string text = RecordOf(game);
    game.Plant(12, kText + 0x6800, kText + 0x6800);  // ActionEventFunction moved
    const PlacesRecordCheck check = Check(text, game);
    EXPECT_EQ(check.outcome, PlacesRecordCheck::NoLongerMatches);
    EXPECT_EQ(check.row, 12u);
}

// A build whose instruction at a recorded place refers outside every section of the
// program (past the image, below it, into its headers): the record is set aside, as the
// scan would not find that place either.
TEST(PlacesRecord, APlaceThatRefersOutsideTheProgramIsNotUsed) {
    const std::size_t row = 1;  // CharacterRoot
    const PatternEntry& entry = kGamePatterns[row];
    const std::uint32_t match = kText + 0x200 * row + 0x11;  // where the fixture plants it
    for (const std::int64_t target :
         {std::int64_t{testing::kImageSize} + 0x100, std::int64_t{-0x100}, std::int64_t{0x10}}) {
        SCOPED_TRACE(target);
        GameImage game;
        const std::string text = RecordOf(game);
        game.Image().PutInt32(match + static_cast<std::uint32_t>(entry.displacementOffset),
                              static_cast<std::int32_t>(target - match - entry.instructionLength));
        const PlacesRecordCheck check = Check(text, game);
        EXPECT_EQ(check.outcome, PlacesRecordCheck::RefersOutside);
        EXPECT_EQ(check.row, row);
        EXPECT_EQ(DescribePlacesRecordCheck(check),
                  "puts CharacterRoot where its instruction refers outside every section of the "
                  "game");
    }
}

// ---- the binding with a record: EstablishGameDefinition and KeepPlacesRecord ----

class BindingWithARecord : public ::testing::Test {
  protected:
    void SetUp() override {
        gameDefinition = GameDefinition{};
        module = game_.Image().Base();
        warnings = exits = 0;
        Platform& platform = CurrentPlatform();
        platform.loadedModule = [](const char16_t*) -> const std::uint8_t* { return module; };
        platform.showWarning = [](const char*, const char*) { ++warnings; };
        platform.exitProcess = [](int) { ++exits; };
        ProcessLog().Start(Path("brassVane.log"));
    }
    void TearDown() override { ProcessLog().Stop(); }

    std::u16string Path(const std::string& name) const {
        const std::string path = (scratch_.path() / name).string();
        return std::u16string(path.begin(), path.end());
    }
    std::string Log() {
        ProcessLog().Flush();
        return scratch_.ReadFile("brassVane.log");
    }

    static inline std::uint8_t* module = nullptr;
    static inline int warnings = 0, exits = 0;
    testing::ProcessStateGuard guard_;
    ScratchDirectory scratch_;
    GameImage game_;
};

// A record of the scan of this build spares the next start the scan.
TEST_F(BindingWithARecord, UsesARecordThatHoldsInsteadOfScanning) {
    scratch_.WriteFile("brassVane.places", RecordOf(game_));

    const Binding binding = EstablishGameDefinition(Path("brassVane.places"));
    EXPECT_FALSE(binding.scanned);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(gameDefinition.ShopOpener, game_.Expected(11));
    EXPECT_EQ(gameDefinition.ActionEventFunction, game_.Expected(12));
    const std::string log = Log();
    EXPECT_NE(log.find("binding: brassVane.places was used (written 2026-12-14 04:40:12), each "
                       "place checked against its pattern: the game was not scanned"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find(Format("  ShopOpener             found at DarkSoulsIII.exe+0x%X in .text\r\n",
                        kText + 0x200 * 11 + 0x11)),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("scanned with"), std::string::npos) << log;
}

// Where a place's pattern stands twice, a record edited to name the later copy would pass
// every check of the places, and bind to an address no scan gives. Its seal gives it away:
// the scan's address is bound, and the record is written anew as the scan found it.
TEST_F(BindingWithARecord, ARecordEditedToNameALaterCopyIsNotUsed) {
    game_.Image().Put(kText + 0x6400, PatternBytes(patterns::kShopOpener));
    const std::string record = RecordOf(game_);
    const std::string line = LineStarting(record, "place ShopOpener ");
    scratch_.WriteFile("brassVane.places",
                       Replaced(record, line, Format("place ShopOpener 0x%X", kText + 0x6400)));

    const Binding binding = EstablishGameDefinition(Path("brassVane.places"));
    EXPECT_TRUE(binding.scanned);
    EXPECT_EQ(gameDefinition.ShopOpener, game_.Expected(11));
    const std::string log = Log();
    EXPECT_NE(log.find("binding: scanned the whole game: brassVane.places was changed after "
                       "Brass Vane wrote it: its checksum does not match"),
              std::string::npos)
        << log;

    KeepPlacesRecord(Path("brassVane.places"), binding.module, binding.matches);
    EXPECT_EQ(LineStarting(scratch_.ReadFile("brassVane.places"), "place ShopOpener "), line);
}

// A binding that failed has nothing to keep: no file, and not a word in the log.
TEST_F(BindingWithARecord, AFailedBindingKeepsNothing) {
    const std::string before = Log();
    KeepPlacesRecord(Path("brassVane.places"), nullptr, PlaceOffsets{});
    EXPECT_EQ(Log(), before);
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "brassVane.places"));
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "brassVane.places.tmp"));
}

// Why a record was not used, as the log tells it, and the scan's outcome all the same.
TEST_F(BindingWithARecord, ScansWhenTheRecordIsMissingUnreadableOrStale) {
    const Binding missing = EstablishGameDefinition(Path("brassVane.places"));
    EXPECT_TRUE(missing.scanned);
    EXPECT_EQ(gameDefinition.ShopOpener, game_.Expected(11));
    EXPECT_EQ(missing.matches[11], kText + 0x200 * 11 + 0x11);

    scratch_.WriteFile("brassVane.places", Resealed(RecordOf(game_), [](const std::string& t) {
                           return Replaced(t, "TimeDateStamp 0x", "TimeDateStamp 0x7");
                       }));
    gameDefinition = GameDefinition{};
    EXPECT_TRUE(EstablishGameDefinition(Path("brassVane.places")).scanned);
    EXPECT_EQ(gameDefinition.ShopOpener, game_.Expected(11));

    CurrentPlatform().readFile = [](const char16_t*, std::size_t, FileBytes&, FileRead& read) {
        read.error = {SystemError::Other, 5};
        return false;
    };
    CurrentPlatform().errorText = [](std::uint32_t) { return std::string("Access is denied."); };
    EXPECT_TRUE(EstablishGameDefinition(Path("brassVane.places")).scanned);

    const std::string log = Log();
    for (const char* why :
         {"binding: scanned the whole game: brassVane.places does not exist yet",
          "binding: scanned the whole game: brassVane.places was written for another build of "
          "the game",
          "binding: scanned the whole game: brassVane.places could not be read (error 5: Access "
          "is denied.)"}) {
        EXPECT_NE(log.find(why), std::string::npos) << why << " in\n" << log;
    }
    EXPECT_EQ(warnings, 0);
}

// The warning box is never decided by the record alone: a record of the known build
// beside a game one place short is checked, found wanting, and the scan decides.
TEST_F(BindingWithARecord, AGameOnePlaceShortWarnsDespiteARecordOfTheKnownBuild) {
    scratch_.WriteFile("brassVane.places", RecordOf(game_));
    game_.Spoil(4);
    EstablishGameDefinition(Path("brassVane.places"));
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(gameDefinition.HostModuleBase, nullptr);
    const std::string log = Log();
    EXPECT_NE(log.find("brassVane.places puts ParamRepositoryRoot where its pattern no longer "
                       "matches"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  ParamRepositoryRoot    not found"), std::string::npos) << log;
}

TEST_F(BindingWithARecord, KeepsTheRecordOfAScanWholeAndReadsItBack) {
    scratch_.WriteFile("brassVane.places", "an older record");
    const Binding binding = EstablishGameDefinition(Path("brassVane.places"));
    ASSERT_TRUE(binding.scanned);
    KeepPlacesRecord(Path("brassVane.places"), binding.module, binding.matches);
    EXPECT_TRUE(scratch_.ReadFile("brassVane.places.tmp").empty()) << "the temporary file is gone";

    gameDefinition = GameDefinition{};
    const Binding again = EstablishGameDefinition(Path("brassVane.places"));
    EXPECT_FALSE(again.scanned);
    EXPECT_EQ(gameDefinition.AuxiliaryRoot, game_.Expected(6));
    const std::string log = Log();
    EXPECT_NE(log.find("places record: the places found written to "), std::string::npos) << log;
}

// A folder that cannot be written: one line says so, and the old record stands.
TEST_F(BindingWithARecord, AFolderThatCannotBeWrittenIsToldOnce) {
    const Binding binding = EstablishGameDefinition(Path("brassVane.places"));
    ASSERT_TRUE(binding.scanned);
    KeepPlacesRecord(Path("no such folder/brassVane.places"), binding.module, binding.matches);
    const std::string log = Log();
    EXPECT_NE(log.find("places record: could not be written to "), std::string::npos) << log;
    EXPECT_NE(log.find("the next start scans the game again"), std::string::npos) << log;
}

}  // namespace
}  // namespace brassvane
