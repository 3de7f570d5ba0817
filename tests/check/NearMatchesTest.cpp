#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "check/NearMatches.h"
#include "fixtures/CheckFile.h"
#include "fixtures/GameImage.h"
#include "fixtures/MappedImage.h"
#include "game/PeImage.h"
#include "log/Log.h"

// Where a place not found has gone: the positions where the most of its pattern stands, in
// the order a maintainer reads them, and how the check tells them.
namespace brassvane {
namespace {

using check::CheckResult;
using check::RunCheck;
using testing::CheckFile;
using testing::GameImage;
using testing::Joined;
using testing::kText;
using testing::Program;
using testing::ScratchDirectory;

// Near matches are offsets into the file that was checked, named by its name.
TEST(NearMatches, NearMatchesNameTheFileThatWasChecked) {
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
TEST(NearMatches, ANearMatchHoldsAtLeastHalfOfThePatternsFixedBytes) {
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
TEST(NearMatches, FindTheBestPositionsToTheLastOfASection) {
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
TEST(NearMatches, KeepTheBestAndAmongEqualsTheLowest) {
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
TEST(NearMatches, ABrokenPlacesOwnCodeComesBeforeOtherPlacesCodeAlike) {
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

// Only where another place's pattern stands is its code. An address another place merely
// refers to (the variable it reads, put here where the broken place's code went) is no
// place's code: a near match there keeps its order among the rest.
TEST(NearMatches, WhereAnotherPlaceOnlyRefersIsNoPlacesCode) {
    const ScratchDirectory scratch;
    GameImage game;
    const std::size_t row = 7;  // MenuOpener13
    const std::uint32_t moved = kText + 0x5000, later = kText + 0x5800;
    game.Plant(row, moved, moved);
    game.Image().Put(later, testing::PatternBytes(kGamePatterns[row].pattern));
    *game.Image().At(moved + 1) ^= 0xFF;  // each copy a byte off, in another byte
    *game.Image().At(later + 2) ^= 0xFF;
    game.Plant(0, kText + 0x11, moved);  // GameDataRoot reads the variable at `moved`
    const CheckResult result = CheckFile(scratch, game.Image().FileBytes());
    const std::string text = Joined(result.lines);
    ASSERT_EQ(result.status, check::UnknownBuild) << text;
    ASSERT_NE(text.find(Format("refers to DarkSoulsIII.exe+0x%X in .text", moved)),
              std::string::npos)
        << text;
    const std::size_t first =
        text.find(Format("    near: DarkSoulsIII.exe+0x%X in .text, 68 of 69", moved));
    const std::size_t second =
        text.find(Format("    near: DarkSoulsIII.exe+0x%X in .text, 68 of 69", later));
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second) << text;
}

}  // namespace
}  // namespace brassvane
