#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "check/ImageFile.h"
#include "fixtures/MappedImage.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "fixtures/ScratchDirectory.h"
#include "log/Log.h"
#endif

namespace brassvane {
namespace {

using testing::kCodeSection;
using testing::MappedImage;

// A section as a file may hold it, and what the loader maps at its address: `taken` bytes
// of the file from `from`, zeros in the rest of its extent.
struct Placed {
    std::uint32_t address, virtualSize;
    std::uint32_t rawPointer, rawSize;
    std::uint32_t from, taken;
};

struct Arrangement {
    const char* name;
    std::uint32_t sizeOfImage;
    std::uint32_t fileSize;
    std::vector<Placed> sections;
};

void PrintTo(const Arrangement& arrangement, std::ostream* out) {
    *out << arrangement.name;
}

// Byte `at` of the file: different along it, so that bytes taken from the wrong place
// show.
char Content(std::size_t at) {
    return static_cast<char>(0x11 + at * 7 + (at >> 8));
}

// The program's file: headers of 0x400 bytes, then the bytes Content gives.
std::string FileOf(const Arrangement& arrangement) {
    MappedImage headers(arrangement.sizeOfImage);
    for (const Placed& section : arrangement.sections)
        headers.AddSection(".s", section.address, section.virtualSize, kCodeSection);
    std::string file(arrangement.fileSize, '\0');
    file.replace(0, 0x400, headers.FileBytes().substr(0, 0x400));
    for (std::size_t at = 0x400; at < file.size(); ++at)
        file[at] = Content(at);
    for (std::size_t i = 0; i < arrangement.sections.size(); ++i) {
        const Placed& section = arrangement.sections[i];
        const std::size_t header = 0x80 + 24 + 0xF0 + 40 * i;
        std::memcpy(file.data() + header + 16, &section.rawSize, 4);
        std::memcpy(file.data() + header + 20, &section.rawPointer, 4);
    }
    return file;
}

check::LaidOutImage LaidOut(std::string_view file) {
    return check::LayOutImageFile(FileBytes(file.begin(), file.end()));
}

// The image the table says the loader maps: the headers, each section's bytes taken from
// the file at its address, zeros everywhere else.
std::string ImageOf(const Arrangement& arrangement, const std::string& file) {
    std::string image(arrangement.sizeOfImage, '\0');
    image.replace(0, 0x400, file.substr(0, 0x400));
    for (const Placed& section : arrangement.sections)
        image.replace(section.address, section.taken, file.substr(section.from, section.taken));
    return image;
}

// Every rule the loader follows for where a section's bytes come from, each seen in the
// image Windows' loader (Wine's, under the Windows tests) maps from the same file.
const Arrangement kArrangements[] = {
    // File and section alignment alike: nothing moves.
    {"BytesWhereTheyGo",
     0x5000,
     0x5000,
     {{0x1000, 0x2000, 0x1000, 0x2000, 0x1000, 0x2000},
      {0x3000, 0x2000, 0x3000, 0x2000, 0x3000, 0x2000}}},
    // A linker's file alignment of 0x200: every section's bytes lie below its address, the
    // last one's virtual size beyond its bytes.
    {"PackedBelowTheirAddresses",
     0x6000,
     0x3E00,
     {{0x1000, 0x1F00, 0x400, 0x2000, 0x400, 0x1F00},
      {0x3000, 0x1800, 0x2400, 0x1800, 0x2400, 0x1800},
      {0x5000, 0x1000, 0x3C00, 0x200, 0x3C00, 0x200}}},
    // Each section's bytes lie where the other one goes.
    {"BytesInEachOthersPlace",
     0x3000,
     0x3400,
     {{0x1000, 0x1000, 0x2400, 0x1000, 0x2400, 0x1000},
      {0x2000, 0x1000, 0x1400, 0x1000, 0x1400, 0x1000}}},
    // A section's bytes above its address, across the next section's place.
    {"BytesAboveTheirAddress",
     0x4000,
     0x4000,
     {{0x1000, 0x1000, 0x1800, 0x1000, 0x1800, 0x1000},
      {0x2000, 0x1000, 0x3000, 0x1000, 0x3000, 0x1000}}},
    // Two sections made from the same bytes.
    {"SharedBytes",
     0x3000,
     0x1800,
     {{0x1000, 0x800, 0x1000, 0x800, 0x1000, 0x800},
      {0x2000, 0x800, 0x1000, 0x800, 0x1000, 0x800}}},
    // Bytes for uninitialised data (none), and more bytes than the section's virtual size.
    {"NoBytesAndMoreBytesThanTheSection",
     0x4000,
     0x2000,
     {{0x1000, 0x800, 0x400, 0x1000, 0x400, 0x800},
      {0x2000, 0x1000, 0, 0, 0, 0},
      {0x3000, 0x1000, 0x1400, 0x400, 0x1400, 0x400}}},
    // An image far larger than its file.
    {"ImageLargerThanTheFile",
     0x40000,
     0x1400,
     {{0x1000, 0x1000, 0x400, 0x1000, 0x400, 0x1000}, {0x2000, 0x3E000, 0, 0, 0, 0}}},
    // A file longer than its image (symbols, an overlay).
    {"FileLongerThanTheImage", 0x2000, 0x9000, {{0x1000, 0x1000, 0x400, 0x1000, 0x400, 0x1000}}},
    // Fewer bytes than the section, with more of the file after them: the rest of the
    // section is zeros, not the file's next bytes (every MinGW program's .bss).
    {"FewerBytesThanTheSectionBeforeMoreOfTheFile",
     0x3000,
     0x1800,
     {{0x1000, 0x1000, 0x400, 0x400, 0x400, 0x400},
      {0x2000, 0x1000, 0x800, 0x1000, 0x800, 0x1000}}},
    // The loader reads in sectors of 0x200: a pointer off a sector is read from the
    // sector's start...
    {"PointerOffASector", 0x2000, 0x1600, {{0x1000, 0x1000, 0x410, 0x1000, 0x400, 0x1000}}},
    // ...and a size off a sector, smaller than the section, to the sector's end...
    {"RawSizeOffASector",
     0x3000,
     0x800,
     {{0x1000, 0x1000, 0x400, 0x123, 0x400, 0x200}, {0x2000, 0x1000, 0x600, 0x200, 0x600, 0x200}}},
    // ...both, counted from the sector's start...
    {"PointerAndRawSizeOffSectors",
     0x3000,
     0xA00,
     {{0x1000, 0x1000, 0x410, 0x123, 0x400, 0x200}, {0x2000, 0x1000, 0x800, 0x200, 0x800, 0x200}}},
    // ...even a size of none...
    {"NoRawSizeAtAPointerOffASector",
     0x3000,
     0x800,
     {{0x1000, 0x1000, 0x410, 0, 0x400, 0x200}, {0x2000, 0x1000, 0x600, 0x200, 0x600, 0x200}}},
    // ...and what lies past the file's end in its last sector reads as zeros.
    {"BytesEndingInTheFilesLastSector",
     0x2000,
     0x650,
     {{0x1000, 0x1000, 0x400, 0x250, 0x400, 0x250}}},
    // No pointer: no bytes from the file, whatever the size says (not the headers).
    {"ASizeButNoPointer",
     0x3000,
     0x600,
     {{0x1000, 0x1000, 0, 0x400, 0, 0}, {0x2000, 0x1000, 0x400, 0x200, 0x400, 0x200}}},
    // No virtual size: the section is as large as its bytes.
    {"NoVirtualSize", 0x2000, 0x600, {{0x1000, 0, 0x400, 0x123, 0x400, 0x123}}},
    // A SizeOfRawData far past the file: no more is read than the section's pages hold.
    {"RawSizeFarPastTheFile", 0x3000, 0x1400, {{0x1000, 0x1000, 0x400, 0x100000, 0x400, 0x1000}}},
    // A section of no size at another section's address, in either order of the table.
    {"NoSizeSectionAtAnothersAddressListedFirst",
     0x3000,
     0x800,
     {{0x2000, 0, 0, 0, 0, 0},
      {0x1000, 0x1000, 0x400, 0x200, 0x400, 0x200},
      {0x2000, 0x1000, 0x600, 0x200, 0x600, 0x200}}},
    {"NoSizeSectionAtAnothersAddressListedLast",
     0x3000,
     0x800,
     {{0x1000, 0x1000, 0x400, 0x200, 0x400, 0x200},
      {0x2000, 0x1000, 0x600, 0x200, 0x600, 0x200},
      {0x2000, 0, 0, 0, 0, 0}}},
    // The section table need not go in address order.
    {"SectionsOutOfAddressOrder",
     0x3000,
     0x800,
     {{0x2000, 0x1000, 0x600, 0x200, 0x600, 0x200}, {0x1000, 0x1000, 0x400, 0x200, 0x400, 0x200}}},
};

class ImageLayout : public ::testing::TestWithParam<Arrangement> {};

TEST_P(ImageLayout, IsTheImageTheLoaderMaps) {
    const std::string file = FileOf(GetParam());
    const check::LaidOutImage image = LaidOut(file);
    ASSERT_TRUE(image) << image.refusal;
    ASSERT_EQ(image.bytes.size(), GetParam().sizeOfImage);
    const std::string expected = ImageOf(GetParam(), file);
    for (std::size_t at = 0; at < expected.size(); ++at)
        ASSERT_EQ(image.bytes[at], expected[at]) << "first difference at 0x" << std::hex << at;
}

// The same file read into a buffer that can already hold its image, as the check reads it.
TEST_P(ImageLayout, IsTheSameInABufferReadyForTheImage) {
    const std::string file = FileOf(GetParam());
    FileBytes read;
    read.reserve(check::ReadBufferFor(file, file.size()));
    read.assign(file.begin(), file.end());
    const char* const buffer = read.data();
    const check::LaidOutImage image = check::LayOutImageFile(std::move(read));
    ASSERT_TRUE(image) << image.refusal;
    EXPECT_EQ(image.bytes.data(), buffer) << "laid out in a buffer of its own";
    EXPECT_EQ(View(image.bytes), ImageOf(GetParam(), file));
}

INSTANTIATE_TEST_SUITE_P(Each, ImageLayout, ::testing::ValuesIn(kArrangements),
                         [](const auto& arrangement) {
                             return std::string(arrangement.param.name);
                         });

// Files the loader does not map, or maps by rules the check does not follow: refused, with
// the reason. (The `from` and `taken` columns do not matter here.)
struct Unmapped {
    Arrangement arrangement;
    const char* why;
};

void PrintTo(const Unmapped& unmapped, std::ostream* out) {
    *out << unmapped.arrangement.name;
}

const Unmapped kUnmapped[] = {
    {{"BytesPastTheFilesLastSector", 0x2000, 0x600, {{0x1000, 0x1000, 0x400, 0x300, 0, 0}}},
     "the bytes of its section .s run past the end of the file"},
    {{"PointerPastTheFile",
      0x3000,
      0x640,
      {{0x1000, 0x1000, 0x400, 0x200, 0, 0}, {0x2000, 0x1000, 0x650, 0x10, 0, 0}}},
     "the bytes of its section .s run past the end of the file"},
    {{"NoRawSizeAtAPointerOffASectorPastTheFile",
      0x3000,
      0x600,
      {{0x1000, 0x1000, 0x400, 0x200, 0, 0}, {0x2000, 0x1000, 0x610, 0, 0, 0}}},
     "the bytes of its section .s run past the end of the file"},
    {{"SectionOffAPage",
      0x3000,
      0x800,
      {{0x1000, 0x1000, 0x400, 0x200, 0, 0}, {0x2100, 0x800, 0x600, 0x200, 0, 0}}},
     "its section .s does not begin at a page (0x2100)"},
};

class UnmappedFile : public ::testing::TestWithParam<Unmapped> {};

TEST_P(UnmappedFile, IsRefusedWithItsReason) {
    const check::LaidOutImage image = LaidOut(FileOf(GetParam().arrangement));
    EXPECT_FALSE(image);
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_EQ(image.refusal, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Each, UnmappedFile, ::testing::ValuesIn(kUnmapped),
                         [](const auto& unmapped) {
                             return std::string(unmapped.param.arrangement.name);
                         });

// The loader's rules on the headers themselves: how many sections a program may have, its
// SectionAlignment, and whether its NT headers lie inside the pages the headers are mapped
// into. Each file has `sections` sections of 0x200 bytes, `sectionAlignment` apart (a page
// at least), after headers of `sizeOfHeaders` bytes (0: the fewest sectors that hold them).
struct HeaderRule {
    const char* name;
    std::uint16_t sections;
    std::uint32_t sectionAlignment;
    std::uint32_t ntHeaders;  // e_lfanew
    std::uint16_t optionalSize;
    std::uint32_t sizeOfHeaders;
    const char* refusal;  // null: laid out, as the loader maps it; else the loader refuses it
};

void PrintTo(const HeaderRule& rule, std::ostream* out) {
    *out << rule.name;
}

std::uint32_t RoundedUp(std::uint32_t value, std::uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

std::string FileOf(const HeaderRule& rule) {
    const auto put = [](std::string& file, std::size_t at, auto value) {
        std::memcpy(file.data() + at, &value, sizeof value);
    };
    const std::uint32_t table = rule.ntHeaders + 24 + rule.optionalSize;
    const std::uint32_t headers =
        rule.sizeOfHeaders != 0 ? rule.sizeOfHeaders : RoundedUp(table + 40 * rule.sections, 0x200);
    const std::uint32_t step = RoundedUp(rule.sectionAlignment, 0x1000);
    const std::uint32_t first = RoundedUp(headers, step);
    const std::uint32_t sizeOfImage = first + step * rule.sections;
    std::string file(headers + 0x200u * rule.sections, '\0');
    for (std::size_t at = headers; at < file.size(); ++at)
        file[at] = Content(at);
    file[0] = 'M';
    file[1] = 'Z';
    put(file, 0x3C, rule.ntHeaders);
    const std::uint32_t optional = rule.ntHeaders + 24;
    std::memcpy(file.data() + rule.ntHeaders, "PE\0\0", 4);
    put(file, rule.ntHeaders + 4, std::uint16_t{0x8664});
    put(file, rule.ntHeaders + 6, rule.sections);
    put(file, rule.ntHeaders + 20, rule.optionalSize);
    put(file, rule.ntHeaders + 22, std::uint16_t{0x2022});  // executable, large addresses, DLL
    put(file, optional, std::uint16_t{0x20B});
    put(file, optional + 24, std::uint64_t{0x180000000});  // ImageBase
    put(file, optional + 32, rule.sectionAlignment);
    put(file, optional + 36, std::uint32_t{0x200});  // FileAlignment
    put(file, optional + 40, std::uint16_t{6});      // the system version it needs
    put(file, optional + 48, std::uint16_t{6});
    put(file, optional + 56, sizeOfImage);
    put(file, optional + 60, headers);
    put(file, optional + 68, std::uint16_t{3});  // a console subsystem
    put(file, optional + 108, std::uint32_t{(rule.optionalSize - 112u) / 8});
    for (std::uint32_t i = 0; i < rule.sections; ++i) {
        const std::uint32_t at = table + 40 * i;
        file.replace(at, 2, ".s");
        put(file, at + 8, std::uint32_t{0x200});        // VirtualSize
        put(file, at + 12, first + step * i);           // VirtualAddress
        put(file, at + 16, std::uint32_t{0x200});       // SizeOfRawData
        put(file, at + 20, headers + 0x200 * i);        // PointerToRawData
        put(file, at + 36, std::uint32_t{0x40000040});  // initialised data, read
    }
    return file;
}

const HeaderRule kHeaderRules[] = {
    {"NinetySixSections", 96, 0x1000, 0x80, 0xF0, 0, nullptr},
    {"NinetySevenSections", 97, 0x1000, 0x80, 0xF0, 0,
     "it has 97 sections, and Windows loads no program with more than 96"},
    {"SectionAlignmentOfTwoPages", 2, 0x2000, 0x80, 0xF0, 0, nullptr},
    {"SectionAlignmentAByteOverAPage", 2, 0x1001, 0x80, 0xF0, 0,
     "its SectionAlignment (0x1001) is not a whole number of pages, and the loader maps no "
     "such program"},
    {"SectionAlignmentOfAPageAndAnEighth", 2, 0x1200, 0x80, 0xF0, 0,
     "its SectionAlignment (0x1200) is not a whole number of pages, and the loader maps no "
     "such program"},
    {"SectionAlignmentOfAPageAndAHalf", 2, 0x1800, 0x80, 0xF0, 0,
     "its SectionAlignment (0x1800) is not a whole number of pages, and the loader maps no "
     "such program"},
    {"NtHeadersInsideTheHeadersPage", 1, 0x1000, 0xE00, 0x70, 0x1000, nullptr},
    {"NtHeadersPastTheHeadersPage", 1, 0x1000, 0xF00, 0x70, 0x1000,
     "its NT headers end at 0x1008, past the 0x1000 bytes of headers the loader maps"},
    {"NtHeadersInsideHeadersOfTwoPages", 1, 0x1000, 0xF00, 0x70, 0x1200, nullptr},
    // The loader maps the headers' whole page: NT headers that end past SizeOfHeaders, in it.
    {"NtHeadersPastSizeOfHeadersInsideItsPage", 1, 0x1000, 0x100, 0x70, 0x200, nullptr},
};

class HeaderRuleFile : public ::testing::TestWithParam<HeaderRule> {};

TEST_P(HeaderRuleFile, IsRefusedOrLaidOutAsTheLoaderDoes) {
    const std::string file = FileOf(GetParam());
    const check::LaidOutImage image = LaidOut(file);
    if (GetParam().refusal != nullptr) {
        EXPECT_FALSE(image);
        EXPECT_EQ(image.refusal, GetParam().refusal);
    } else {
        EXPECT_TRUE(image) << image.refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Each, HeaderRuleFile, ::testing::ValuesIn(kHeaderRules),
                         [](const auto& rule) { return std::string(rule.param.name); });

// The buffer is as large as the image only where the layout would believe the image's
// size: a header may ask for a gigabyte in a file of a few bytes.
TEST(ReadBufferFor, HoldsTheImageOnlyWhereItsSizeIsBelievable) {
    MappedImage program(0x40000);
    const std::string head = program.FileBytes().substr(0, 0x400);
    EXPECT_EQ(check::ReadBufferFor(head, 0x2000), 0x40000u);
    EXPECT_EQ(check::ReadBufferFor(head, 0x80000), 0x80001u) << "the file is the larger";
    EXPECT_EQ(check::ReadBufferFor(head.substr(0, 0x80), 0x2000), 0x2001u) << "no NT headers";
    EXPECT_EQ(check::ReadBufferFor("#!/bin/sh\n", 0x2000), 0x2001u) << "not a program";

    MappedImage asksTooMuch(0x1000);
    std::string greedy = asksTooMuch.FileBytes();
    const std::uint32_t gigabyte = 1u << 30;
    std::memcpy(greedy.data() + 0x80 + 24 + 56, &gigabyte, 4);
    EXPECT_EQ(check::ReadBufferFor(greedy, greedy.size()), greedy.size() + 1);
}

#ifdef _WIN32
// ---- against the loader itself ----

// The program at `path` as the system's loader maps it for reading (the way a program
// reads another's resources): every section's extent (its VirtualSize, or its
// SizeOfRawData where that is 0), by its address. Empty when the loader does not map it,
// or hands back the module this process has loaded to run.
std::vector<std::pair<std::uint32_t, std::string>> MappedByTheLoader(const std::wstring& path) {
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return {};
    // The handle of a module mapped as a resource has its low bits set; without them it is
    // a module this process already runs, its imports bound and its relocations applied.
    if ((reinterpret_cast<ULONG_PTR>(module) & 3) == 0) {
        FreeLibrary(module);
        return {};
    }
    auto* const base =
        reinterpret_cast<std::uint8_t*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + *reinterpret_cast<LONG*>(base + 0x3C));
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const std::uint8_t*>(&nt->OptionalHeader) +
        nt->FileHeader.SizeOfOptionalHeader);
    std::vector<std::pair<std::uint32_t, std::string>> extents;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const DWORD extent =
            section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
        // A section the program does not read is mapped unreadable: made readable here.
        DWORD was = 0;
        if (extent != 0)
            VirtualProtect(base + section->VirtualAddress, extent, PAGE_READONLY, &was);
        extents.emplace_back(
            section->VirtualAddress,
            std::string(reinterpret_cast<const char*>(base) + section->VirtualAddress, extent));
    }
    FreeLibrary(module);
    return extents;
}

constexpr const char* kNotMapped = "the loader did not map it";

// Where the layout of `file` differs from what the loader mapped from it, for a failure's
// message; empty when every section's extent is the same.
std::string DifferencesFromTheLoader(const std::string& file, const std::wstring& path) {
    const auto mapped = MappedByTheLoader(path);
    if (mapped.empty())
        return kNotMapped;
    const check::LaidOutImage image = LaidOut(file);
    if (!image)
        return "refused: " + image.refusal;
    std::string differences;
    for (const auto& [address, bytes] : mapped) {
        const std::string_view laidOut = View(image.bytes).substr(address, bytes.size());
        if (laidOut == bytes)
            continue;
        const auto first = std::mismatch(laidOut.begin(), laidOut.end(), bytes.begin()).first;
        differences += Format("section at 0x%X (0x%zX bytes): first difference at +0x%zX; ",
                              address, bytes.size(), std::size_t(first - laidOut.begin()));
    }
    return differences;
}

TEST_P(ImageLayout, IsWhatTheSystemsLoaderMaps) {
    const testing::ScratchDirectory scratch;
    const std::string file = FileOf(GetParam());
    scratch.WriteFile("program.dll", file);
    EXPECT_EQ(DifferencesFromTheLoader(file, (scratch.path() / "program.dll").wstring()), "");
}

// What the check refuses may be mapped by the loader, or not; what the loader refuses to
// map, the check refuses too (no program the game could not be would get a verdict).
TEST_P(UnmappedFile, IsNotLaidOutWhereTheLoaderRefusesIt) {
    const testing::ScratchDirectory scratch;
    scratch.WriteFile("program.dll", FileOf(GetParam().arrangement));
    if (MappedByTheLoader((scratch.path() / "program.dll").wstring()).empty()) {
        EXPECT_FALSE(LaidOut(FileOf(GetParam().arrangement)));
    }
}

// The loader refuses each file the table refuses (Windows is documented to map no more
// than 96 sections, and Wine's loader refuses the 97 too), and maps each other one as the
// layout lays it out.
TEST_P(HeaderRuleFile, IsWhatTheSystemsLoaderMapsOrRefused) {
    const testing::ScratchDirectory scratch;
    const std::string file = FileOf(GetParam());
    scratch.WriteFile("program.dll", file);
    const std::wstring path = (scratch.path() / "program.dll").wstring();
    const bool mapped = !MappedByTheLoader(path).empty();
    EXPECT_EQ(mapped, GetParam().refusal == nullptr) << "what the loader did";
    if (mapped)
        EXPECT_EQ(DifferencesFromTheLoader(file, path), "");
    else
        EXPECT_FALSE(LaidOut(file)) << "laid out, where the loader refuses it";
}

// The programs the system ships, a spread of sizes, the largest among them: every section
// laid out byte for byte as the loader maps it. BRASS_VANE_LOADER_SAMPLE sets how many
// (0: all of them).
TEST(ImageLayout, IsWhatTheSystemsLoaderMapsOfItsOwnPrograms) {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(folder, MAX_PATH), 0u);
    std::vector<std::pair<std::uintmax_t, std::filesystem::path>> programs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::wstring extension = entry.path().extension().wstring();
        if (entry.is_regular_file() && (extension == L".dll" || extension == L".exe"))
            programs.emplace_back(entry.file_size(), entry.path());
    }
    std::sort(programs.begin(), programs.end());
    ASSERT_GE(programs.size(), 100u) << "the system folder holds few programs";
    const char* const wanted = std::getenv("BRASS_VANE_LOADER_SAMPLE");
    const std::size_t sample = wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 48;
    // Evenly through the sizes, from the largest down, so that the largest is always in.
    const std::size_t step = sample == 0 ? 1 : std::max<std::size_t>(1, programs.size() / sample);
    const auto start = std::chrono::steady_clock::now();
    std::size_t compared = 0, notMapped = 0;
    std::uintmax_t bytes = 0;
    for (std::size_t i = programs.size(); i >= step; i -= step) {
        const auto& [size, path] = programs[i - 1];
        std::string file(static_cast<std::size_t>(size), '\0');
        std::ifstream(path, std::ios::binary).read(file.data(), std::streamsize(size));
        const std::string differences = DifferencesFromTheLoader(file, path.wstring());
        if (differences == kNotMapped) {
            ++notMapped;  // not a program, or one this test program runs
            continue;
        }
        EXPECT_EQ(differences, "") << path.string();
        ++compared;
        bytes += size;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "compared %zu of the system's %zu programs (%.1f MiB, the largest %.1f MiB) "
        "with the loader's images in %.1f s; %zu not mapped afresh\n",
        compared, programs.size(), static_cast<double>(bytes) / (1 << 20),
        static_cast<double>(programs.back().first) / (1 << 20), seconds, notMapped);
    EXPECT_GE(compared, std::min<std::size_t>(sample == 0 ? programs.size() : sample, 40) / 2);
}
#endif

}  // namespace
}  // namespace brassvane
