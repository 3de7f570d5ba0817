/*
 * Tests INI reading from single steps up to whole files: text helpers, the name map that keeps
 * insertion order, sorting one line into a kind, cutting bytes into lines, then loading from disk.
 * The early tests call plain functions, several of them with tables of cases. The loading tests
 * share a fixture that writes exact bytes to a scratch file and parses them, showing how the line
 * rules combine: a header opens a section, and the entries after it land there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/ScratchDirectory.h"
#include "settings/IniDocument.h"

namespace brassvane {
namespace {

using testing::ScratchDirectory;

// The strings with zero bytes are built with an explicit length, because a plain literal would end
// at the first zero. They show that a zero byte is neither white space nor the end of the text.
TEST(IniText, TrimRemovesOnlyTheSixWhitespaceBytesAtTheEnds) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\r\f\v", ""},
        {"\v a b \f", "a b"},
        {"\xA0x\xA0", "\xA0x\xA0"},  // a no-break space in Latin-1 is not white space
        {std::string("\0x\0", 3), std::string("\0x\0", 3)},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        trimWhitespace(text);
        EXPECT_EQ(text, c.trimmed) << "from \"" << c.text << '"';
    }
}

// Bytes above 0x7F must stay as they are: each may be part of a multi-byte character, and changing
// one would corrupt the name.
TEST(IniText, NormaliseFoldsAsciiLettersOnly) {
    EXPECT_EQ(normaliseName("  BrassVANE \t"), "brassvane");
    EXPECT_EQ(normaliseName("[@Z]`{"), "[@z]`{");                      // the neighbours of A-Z stay
    EXPECT_EQ(normaliseName("\xC3\x84\xC4\xB0"), "\xC3\x84\xC4\xB0");  // "Äİ" in UTF-8
    EXPECT_EQ(normaliseName("\xC0\xDE"), "\xC0\xDE");                  // Latin-1 capitals
}

// The search resumes after the inserted text. In "aaa" the first "aa" becomes "b" and the single
// "a" left no longer matches, giving "ba". Rescanning would never end when "a" is replaced by
// "aa". An empty pattern changes nothing.
TEST(IniText, ReplaceAllNeverRescansWhatItInserted) {
    const struct {
        std::string text, from, to, result;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},   // left to right, no overlap
        {"aa", "a", "aa", "aaaa"},  // inserted text holds the pattern again
        {"x\\=y\\=", "\\=", "=", "x=y="}, {"abc", "", "z", "abc"}, {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text << " / " << c.from << " -> " << c.to;
    }
}

// obtain hands back the stored value for assignment and adds an empty one for a new name; lookup
// only reads. Both trim and fold the name, so " Key ", "KEY" and "\tkey" reach the same entry.
TEST(OrderedNameMap, KeepsFirstInsertionOrderAndFindsAnyCase) {
    IniSection section;
    section.obtain(" Key ") = "1";
    section.obtain("other") = "2";
    section.obtain("KEY") = "3";  // the same name: replaces in place
    ASSERT_EQ(section.size(), 2u);
    EXPECT_EQ(section.entries()[0], (std::pair<std::string, std::string>{"key", "3"}));
    EXPECT_EQ(section.entries()[1].first, "other");
    EXPECT_EQ(section.lookup("\tkey"), "3");

    EXPECT_EQ(section.lookup("absent"), "");
    EXPECT_EQ(section.size(), 2u) << "lookup must never insert";
    EXPECT_EQ(section.obtain("new"), "");
    EXPECT_EQ(section.entries().back().first, "new");

    section.clear();
    EXPECT_EQ(section.size(), 0u);
    EXPECT_EQ(section.lookup("key"), "");
    section.obtain("later") = "x";
    EXPECT_EQ(section.entries().front().first, "later") << "the index was cleared too";
}

struct LineCase {
    std::string line;
    IniLineKind kind;
    std::string name, value;
};

// A line starting with "[" is cut at ";" and is a header if a "]" remains, the last one closing
// the name. Without one, the cut line is tried as an entry, so "[x=1;y" gives "[x" and "1". Other
// entries are not cut and keep their "; note". The first "=" without a backslash before it splits
// the line; an escaped one loses its backslash in the name but not in the value.
TEST(ClassifyIniLine, Table) {
    using K = IniLineKind;
    const LineCase cases[] = {
        {"", K::Blank, "", ""},
        {" \t\f\v ", K::Blank, "", ""},
        {"   ; note", K::Comment, "", ""},
        {";k=v", K::Comment, "", ""},
        {"# note = x", K::Entry, "# note", "x"},  // "#" starts no comment
        {"[Main]", K::SectionHeader, "Main", ""},
        {"[ Main ] ; note", K::SectionHeader, "Main", ""},  // not folded here
        {"[]", K::SectionHeader, "", ""},
        {"[a]b]", K::SectionHeader, "a]b", ""},
        {"[a]=b", K::SectionHeader, "a", ""},
        {"[a;b]", K::Other, "", ""},  // the cut leaves "[a"
        {"[a=1", K::Entry, "[a", "1"},
        {"[x=1;y", K::Entry, "[x", "1"},
        {"[a;b]=c", K::Other, "", ""},  // the cut line "[a" has no "=" either
        {"k = v ; note", K::Entry, "k", "v ; note"},
        {"a\\=b = c", K::Entry, "a=b", "c"},
        {"k = v\\=w", K::Entry, "k", "v\\=w"},
        {"a\\=b", K::Other, "", ""},
        {"\\==x", K::Entry, "=", "x"},
        {"k\\\\=v", K::Other, "", ""},  // the second backslash escapes the "="
        {"=v", K::Entry, "", "v"},
        {"k=", K::Entry, "k", ""},
        {"k", K::Other, "", ""},
        {"a = b = c", K::Entry, "a", "b = c"},
        {"k = \"quoted value\"", K::Entry, "k", "\"quoted value\""},
        {"K\xC3\x84y = V\xE9", K::Entry, "K\xC3\x84y", "V\xE9"},
        {"\xEF\xBB\xBF[BRASSVANE]", K::Other, "", ""},  // a byte-order mark is just bytes
    };
    for (const LineCase& c : cases) {
        // Filled beforehand to show that kinds without a name or value clear both, rather than
        // leaving the caller's old text.
        std::string name = "stale", value = "stale";
        EXPECT_EQ(classifyIniLine(c.line, name, value), c.kind) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

// A line feed also starts the next line, so a closing one yields a last empty line, while no bytes
// yield no lines. Zero bytes vanish and their neighbours join: "k=v", a zero and "w" become
// "k=vw".
TEST(SplitIniLines, LineEndsAndDroppedBytes) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", Lines{}},
        {"a", Lines{"a"}},
        {"\n", Lines{"", ""}},
        {"a\r\nb\r\n", Lines{"a", "b", ""}},
        {"a\nb", Lines{"a", "b"}},
        {"a\rb\rc", Lines{"abc"}},  // a lone carriage return splits nothing
        {std::string("k=v\0w\n\0", 7), Lines{"k=vw", ""}},
        {std::string(300, 'x') + "\n", Lines{std::string(300, 'x'), ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitIniLines(c.bytes), c.lines);
}

class LoadIniDocument : public ::testing::Test {
  protected:
    // The document loaded from a file holding these bytes, as section -> [key, value].
    IniDocument Load(std::string_view bytes) {
        scratch_.WriteFile("test.ini", bytes);
        IniDocument document;
        // Loading must replace the old content: if it merged instead, this section would show up
        // in the size and name checks.
        document.obtain("left over from before").obtain("k") = "v";
        EXPECT_TRUE(loadIniDocument("test.ini", document));
        return document;
    }

    using Entries = std::vector<std::pair<std::string, std::string>>;
    static Entries EntriesOf(const IniSection& section) {
        return {section.entries().begin(), section.entries().end()};
    }
    static std::vector<std::string> SectionNames(const IniDocument& document) {
        std::vector<std::string> names;
        for (const auto& entry : document.entries())
            names.push_back(entry.first);
        return names;
    }

    ScratchDirectory scratch_;
};

TEST_F(LoadIniDocument, EmptyFileGivesAnEmptyDocument) {
    EXPECT_EQ(Load("").size(), 0u);
}

TEST_F(LoadIniDocument, EntriesBeforeAnyHeaderAreDropped) {
    EXPECT_EQ(Load("a=1").size(), 0u);
    const IniDocument document = Load("a=1\n[s]\nb=2\n");
    EXPECT_EQ(SectionNames(document), std::vector<std::string>{"s"});
    EXPECT_EQ(EntriesOf(document.lookup("s")), (Entries{{"b", "2"}}));
}

TEST_F(LoadIniDocument, RepeatedSectionsMergeAndLaterValuesWinInPlace) {
    // "[s]" reopens the first section, so "a = 2" overwrites the value in the first place and "c"
    // is appended after "b".
    const IniDocument document = Load("[S]\nA = 1\nB = x\n[other]\n[s]\na = 2\nc = 3\n");
    EXPECT_EQ(SectionNames(document), (std::vector<std::string>{"s", "other"}));
    EXPECT_EQ(EntriesOf(document.lookup("S")), (Entries{{"a", "2"}, {"b", "x"}, {"c", "3"}}));
    EXPECT_EQ(document.lookup("OTHER").size(), 0u) << "a header alone makes an empty section";
}

TEST_F(LoadIniDocument, EmptySectionNameHoldsEntries) {
    const IniDocument document = Load("[]\nk=v\n");
    EXPECT_EQ(EntriesOf(document.lookup("")), (Entries{{"k", "v"}}));
}

TEST_F(LoadIniDocument, ByteOrderMarkHidesTheFirstHeader) {
    // With the mark in front, the first line does not start with "[" and opens no section, so
    // "lost=1" is dropped like an entry ahead of any header.
    const IniDocument document = Load("\xEF\xBB\xBF[first]\nlost=1\n[second]\nkept=2\n");
    EXPECT_EQ(SectionNames(document), std::vector<std::string>{"second"});
    EXPECT_EQ(EntriesOf(document.lookup("second")), (Entries{{"kept", "2"}}));
}

TEST_F(LoadIniDocument, AllLineEndsReadAlike) {
    for (const std::string eol : {"\r\n", "\n"}) {
        const IniDocument document = Load("[s]" + eol + "a=1" + eol + "b=2" + eol);
        EXPECT_EQ(EntriesOf(document.lookup("s")), (Entries{{"a", "1"}, {"b", "2"}}));
    }
    // Old Mac line ends join everything into the first line, here a header.
    const IniDocument joined = Load("[s]\ra=1\rb=2\r");
    // Without its carriage returns the text is the single line "[s]a=1b=2". The header rule takes
    // "s" and ignores what follows the bracket, so both entries are lost.
    EXPECT_EQ(SectionNames(joined), std::vector<std::string>{"s"});
    EXPECT_EQ(joined.lookup("s").size(), 0u);
}

TEST_F(LoadIniDocument, MissingFileOrNoNameGivesFalseAndAnEmptyDocument) {
    for (const std::string name : {"", "absent.ini"}) {
        IniDocument document;
        // A failed load must clear this too, so that a caller cannot take old sections for the
        // file's content.
        document.obtain("stale");
        EXPECT_FALSE(loadIniDocument(name, document)) << name;
        EXPECT_EQ(document.size(), 0u) << name;
    }
}

// The file is read in growing steps; each length around a step and the limit is read
// whole, and a file past the limit is not read at all.
TEST_F(LoadIniDocument, LongFilesAreReadWholeUpToTheLimit) {
    // These eight bytes end the file, so a read that lost its tail would lose the entry: at 4097
    // bytes, 4089 blanks come first. The blanks share the header's line and are trimmed from it.
    const std::string entry = "[s]\nk=v\n";
    for (const std::size_t length : {std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                     std::size_t{3 << 12}, kIniFileLimit}) {
        // Padding of blanks, then the entry in the file's very last bytes.
        const IniDocument document = Load(std::string(length - entry.size(), ' ') + entry);
        EXPECT_EQ(EntriesOf(document.lookup("s")), (Entries{{"k", "v"}})) << length;
    }
    // Here the entry comes first and the blanks last, one byte past the limit. A reader that
    // merely stopped at the limit would still find "k", so the empty document shows that the file
    // was refused.
    scratch_.WriteFile("long.ini", entry + std::string(kIniFileLimit + 1 - entry.size(), ' '));
    IniDocument document;
    EXPECT_FALSE(loadIniDocument("long.ini", document));
    EXPECT_EQ(document.size(), 0u);
}

TEST_F(LoadIniDocument, FolderInPlaceOfTheFileGivesFalse) {
    // The name exists but has no bytes to read as a file, and the result must match that of a
    // missing file.
    std::filesystem::create_directory(scratch_.path() / "folder.ini");
    IniDocument document;
    EXPECT_FALSE(loadIniDocument("folder.ini", document));
    EXPECT_EQ(document.size(), 0u);
}

}  // namespace
}  // namespace brassvane
