#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "fixtures/MappedImage.h"
#include "game/PeImage.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace brassvane {
namespace {

using testing::MappedImage;

constexpr std::uint32_t kImageBytes = 0x4000;
constexpr std::uint32_t kResources = 0x2000;  // where the resource table starts
// The data directory of the resources in the fixture's optional header: NT headers at
// 0x80, the optional header at +24, its data directories at +112, the resources third.
constexpr std::uint32_t kResourceDirectory = 0x80 + 24 + 112 + 2 * 8;

void PutWord(MappedImage& image, std::uint32_t rva, std::uint16_t value) {
    std::uint8_t raw[2];
    std::memcpy(raw, &value, 2);
    image.Put(rva, raw);
}

void PutInt(MappedImage& image, std::uint32_t rva, std::uint32_t value) {
    image.PutInt32(rva, static_cast<std::int32_t>(value));
}

// A directory at `rva` (from the image's start) with one numbered entry.
void PutDirectory(MappedImage& image, std::uint32_t rva, std::uint32_t id, std::uint32_t offset) {
    PutWord(image, rva + 12, 0);
    PutWord(image, rva + 14, 1);
    PutInt(image, rva + 16, id);
    PutInt(image, rva + 20, offset);
}

// An image whose resources hold a version resource of file version 1.15.2.7, laid out as
// a linker lays it out: type, name and language directories, a data entry, the data.
MappedImage WithVersion() {
    MappedImage image(kImageBytes);
    image.AddSection(".rsrc", kResources, 0x1000, testing::kReadOnlyData);
    PutInt(image, kResourceDirectory, kResources);
    PutInt(image, kResourceDirectory + 4, 0x200);
    PutDirectory(image, kResources, 16, 0x80000000 | 0x18);        // RT_VERSION
    PutDirectory(image, kResources + 0x18, 1, 0x80000000 | 0x30);  // VS_VERSION_INFO
    PutDirectory(image, kResources + 0x30, 0x409, 0x48);           // English (US)
    PutInt(image, kResources + 0x48, kResources + 0x60);           // the data's RVA
    PutInt(image, kResources + 0x4C, 0x200);                       // and its size
    const std::uint32_t data = kResources + 0x60;
    PutInt(image, data + 40, 0xFEEF04BD);
    PutInt(image, data + 48, 1u << 16 | 15);
    PutInt(image, data + 52, 2u << 16 | 7);
    return image;
}

struct Layout {
    const char* name;
    std::function<void(MappedImage&)> change;
    const char* version;
};

const Layout kLayouts[] = {
    {"AsALinkerWritesIt", [](MappedImage&) {}, "1.15.2.7"},
    // A named type (a string, not a number) before the numbered ones is passed over.
    {"AfterANamedType",
     [](MappedImage& image) {
         PutWord(image, kResources + 12, 1);
         PutWord(image, kResources + 14, 1);
         PutInt(image, kResources + 16, 0x80000000 | 0x100);
         PutInt(image, kResources + 20, 0x80000000 | 0x30);
         PutInt(image, kResources + 24, 16);
         PutInt(image, kResources + 28, 0x80000000 | 0x18);
     },
     "1.15.2.7"},
    {"NoResourceTable", [](MappedImage& image) { PutInt(image, kResourceDirectory, 0); }, ""},
    {"OnlyIcons", [](MappedImage& image) { PutInt(image, kResources + 16, 3); }, ""},
    {"ATypeThatIsNoDirectory", [](MappedImage& image) { PutInt(image, kResources + 20, 0x18); },
     ""},
    {"ALanguageThatIsADirectory",
     [](MappedImage& image) { PutInt(image, kResources + 0x30 + 20, 0x80000000 | 0x48); }, ""},
    {"NoFixedInformation", [](MappedImage& image) { PutInt(image, kResources + 0x60 + 40, 0); },
     ""},
    {"DataPastTheImage",
     [](MappedImage& image) { PutInt(image, kResources + 0x48, kImageBytes - 50); }, ""},
    // The image ends inside the version's last word, with readable memory behind it: a
    // read is bounded where it ends, not only where it starts.
    {"ALastWordAcrossTheImagesEnd",
     [](MappedImage& image) { PutInt(image, 0x80 + 24 + 56, kResources + 0x60 + 54); }, ""},
    {"ALastWordAtTheImagesEnd",
     [](MappedImage& image) { PutInt(image, 0x80 + 24 + 56, kResources + 0x60 + 56); }, "1.15.2.7"},
    {"ATablePastTheImage",
     [](MappedImage& image) { PutInt(image, kResourceDirectory, 0xFFFFFFF0u); }, ""},
    // Counts that would run the search far past the image's end.
    {"EntriesPastTheImage",
     [](MappedImage& image) {
         PutWord(image, kResources + 12, 0xFFFF);
         PutWord(image, kResources + 14, 0xFFFF);
         PutInt(image, kResources + 16, 3);
     },
     ""},
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

class ImageVersionLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ImageVersionLayout, ReadsTheFixedFileVersionOrNothing) {
    MappedImage image = WithVersion();
    GetParam().change(image);
    EXPECT_EQ(PeImage(image.Base()).FileVersion(), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Each, ImageVersionLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& layout) { return std::string(layout.param.name); });

TEST(PeImage, ReadsTheHeadersFacts) {
    MappedImage image(0x3000);
    image.PutInt32(0x80 + 8, 0x5F3C1A2B);        // TimeDateStamp
    image.PutInt32(0x80 + 24 + 16, 0x1234);      // AddressOfEntryPoint
    image.PutInt32(0x80 + 24 + 64, 0x00ABCDEF);  // CheckSum
    const PeHeaders header = PeImage(image.Base()).Headers();
    EXPECT_EQ(header.timeDateStamp, 0x5F3C1A2Bu);
    EXPECT_EQ(header.sizeOfImage, 0x3000u);
    EXPECT_EQ(header.addressOfEntryPoint, 0x1234u);
    EXPECT_EQ(header.checkSum, 0x00ABCDEFu);
}

TEST(PeImage, TakesEverySectionInTableOrderWhateverItsKind) {
    MappedImage image(0x8000, 0x100);  // a longer optional header moves the table
    image.AddSection(".data", 0x5000, 0x120, testing::kWritableData);
    image.AddSection(".text", 0x1000, 0x3456, testing::kCodeSection);
    image.AddSection(".bss", 0x6000, 0x800, testing::kUninitialisedData);
    image.AddSection(".reloc", 0x7000, 0x10, testing::kDiscardable);
    image.AddSection("longname", 0x7800, 0x20, 0);
    const std::vector<ImageSection> sections = PeImage(image.Base()).Sections();
    const struct {
        const char* name;
        std::uint32_t address, size;
    } expected[] = {{".data", 0x5000, 0x120},
                    {".text", 0x1000, 0x3456},
                    {".bss", 0x6000, 0x800},
                    {".reloc", 0x7000, 0x10},
                    {"longname", 0x7800, 0x20}};
    ASSERT_EQ(sections.size(), std::size(expected));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].name, expected[i].name) << i;
        EXPECT_EQ(sections[i].address, expected[i].address) << i;
        EXPECT_EQ(sections[i].size, expected[i].size) << i;
    }
}

// An image laid out from a file may say anything: whatever its headers name, nothing is
// read outside the bytes it was given (the sanitizers watch the reads), and a section is
// cut where the image ends.
TEST(PeImage, ReadsNothingOutsideTheImage) {
    MappedImage image(0x3000);
    image.AddSection(".text", 0x1000, 0x1000, testing::kCodeSection);
    image.AddSection(".over", 0x2800, 0x4000, testing::kReadOnlyData);
    image.AddSection(".past", 0x9000, 0x100, testing::kReadOnlyData);
    const PeImage whole(image.Base(), 0x3000);
    ASSERT_EQ(whole.Sections().size(), 3u);
    EXPECT_EQ(whole.Sections()[1].size, 0x800u);
    EXPECT_EQ(whole.Sections()[2].size, 0u);
    EXPECT_EQ(whole.SectionHolding(0x2900, 0x700), &whole.Sections()[1]);
    EXPECT_EQ(whole.SectionHolding(0x2900, 0x701), nullptr);
    EXPECT_EQ(whole.SectionHolding(0x1000, 0x1000), &whole.Sections()[0]);
    EXPECT_EQ(whole.SectionHolding(0xFFFFFFFFull, 2), nullptr);

    // Cut inside the section table: the sections that stand whole before the cut.
    const std::uint32_t table = 0x80 + 24 + 0xF0;
    const PeImage cut(image.Base(), table + 40 + 14);
    EXPECT_EQ(cut.Sections().size(), 1u);
    // Cut inside the headers, or with the headers' offset pointing past the image.
    EXPECT_EQ(PeImage(image.Base(), 0x90).Headers().sizeOfImage, 0u);
    EXPECT_TRUE(PeImage(image.Base(), 0x90).Sections().empty());
    image.PutInt32(0x3C, 0x7FFFFFF0);
    EXPECT_EQ(PeImage(image.Base(), 0x3000).Headers().sizeOfImage, 0u);
    image.PutInt32(0x3C, -8);
    EXPECT_TRUE(PeImage(image.Base(), 0x3000).Sections().empty());
}

#ifdef _WIN32
// What the system reads from the file, for the modules this program has loaded.
std::string SystemFileVersion(HMODULE module) {
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(module, path, MAX_PATH) == 0)
        return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<std::uint8_t> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr)
        return {};
    char text[48];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                  fixed->dwFileVersionLS & 0xFFFF);
    return text;
}

TEST(ImageVersion, AgreesWithTheSystemOnLoadedModules) {
    int withVersion = 0;
    for (const wchar_t* name : {L"kernel32.dll", L"user32.dll", L"msvcrt.dll", L"version.dll"}) {
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr);
        const std::string expected = SystemFileVersion(module);
        EXPECT_EQ(PeImage(reinterpret_cast<const std::uint8_t*>(module)).FileVersion(), expected)
            << static_cast<const void*>(module);
        withVersion += !expected.empty();
    }
    EXPECT_GT(withVersion, 0) << "no module with a version resource to compare";
    // This program has none.
    EXPECT_EQ(
        PeImage(reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr))).FileVersion(),
        SystemFileVersion(nullptr));
}
#endif

}  // namespace
}  // namespace brassvane
