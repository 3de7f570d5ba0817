/*
 * Checks that a chained library's path is the executable's path up to its last separator, slash or
 * backslash, then a backslash and the name unaltered, and that an empty name gives an empty path.
 */
#include <gtest/gtest.h>

#include <string>

#include "entry/ChainLoad.h"

namespace brassvane {
namespace {

TEST(ChainedLibraryPath, BesideTheExecutableWithTheNameAsWritten) {
    const struct {
        std::u16string executable, name, path;
    } cases[] = {
        {u"C:\\Games\\DS3\\Game\\DarkSoulsIII.exe", u"other.dll",
         u"C:\\Games\\DS3\\Game\\other.dll"},
        {u"C:/Games/DS3/DarkSoulsIII.exe", u"other.dll", u"C:/Games/DS3\\other.dll"},
        {u"C:\\a/b\\c/DarkSoulsIII.exe", u"x.dll", u"C:\\a/b\\c\\x.dll"},
        {u"C:\\Game\\DarkSoulsIII.exe", u"mods\\quorrel.dll", u"C:\\Game\\mods\\quorrel.dll"},
        {u"C:\\Game\\DarkSoulsIII.exe", u" spaced .dll", u"C:\\Game\\ spaced .dll"},
        {u"DarkSoulsIII.exe", u"other.dll", u"DarkSoulsIII.exe\\other.dll"},  // no separator
        {u"C:\\Game\\DarkSoulsIII.exe", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChainedLibraryPath(c.executable, c.name), c.path)
            << std::string(c.name.begin(), c.name.end());
    }
}

TEST(ChainedLibraryPath, PathsBeyondTheWindowsLimitAreRefusedNotCut) {
    const std::u16string folder = u"C:\\Game";  // 7 units, then the backslash
    // The longest name that fits: folder, backslash and name come to kPathUnits - 1 units, which
    // leaves one for the terminator. With one more letter the result is empty, since a shortened
    // path could name another file.
    const std::u16string fits(kPathUnits - 1 - folder.size() - 1, u'n');
    EXPECT_EQ(ChainedLibraryPath(folder + u"\\DarkSoulsIII.exe", fits).size(), kPathUnits - 1);
    EXPECT_EQ(ChainedLibraryPath(folder + u"\\DarkSoulsIII.exe", fits + u"n"), u"");
}

}  // namespace
}  // namespace brassvane
