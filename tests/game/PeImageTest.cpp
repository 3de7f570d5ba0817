#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fixtures/PeImage.h"
#include "game/ImageVersion.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace brassvane {
namespace {

using testing::PeImage;

constexpr std::uint32_t kImageBytes = 0x4000;
constexpr std::uint32_t kResources = 0x2000;  // where the resource table starts
// The data directory of the resources in the fixture's optional header: NT headers at
// 0x80, the optional header at +24, its data directories at +112, the resources third.
constexpr std::uint32_t kResourceDirectory = 0x80 + 24 + 112 + 2 * 8;

void PutWord(PeImage& image, std::uint32_t rva, std::uint16_t value) {
    std::uint8_t raw[2];
    std::memcpy(raw, &value, 2);
    image.Put(rva, raw);
}

void PutInt(PeImage& image, std::uint32_t rva, std::uint32_t value) {
    image.PutInt32(rva, static_cast<std::int32_t>(value));
}

// A directory at `rva` (from the image's start) with one numbered entry.
void PutDirectory(PeImage& image, std::uint32_t rva, std::uint32_t id, std::uint32_t offset) {
    PutWord(image, rva + 12, 0);
    PutWord(image, rva + 14, 1);
    PutInt(image, rva + 16, id);
    PutInt(image, rva + 20, offset);
}

// An image whose resources hold a version resource of file version 1.15.2.7, laid out as
// a linker lays it out: type, name and language directories, a data entry, the data.
PeImage WithVersion() {
    PeImage image(kImageBytes);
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
    std::function<void(PeImage&)> change;
    const char* version;
};

const Layout kLayouts[] = {
    {"AsALinkerWritesIt", [](PeImage&) {}, "1.15.2.7"},
    // A named type (a string, not a number) before the numbered ones is passed over.
    {"AfterANamedType",
     [](PeImage& image) {
         PutWord(image, kResources + 12, 1);
         PutWord(image, kResources + 14, 1);
         PutInt(image, kResources + 16, 0x80000000 | 0x100);
         PutInt(image, kResources + 20, 0x80000000 | 0x30);
         PutInt(image, kResources + 24, 16);
         PutInt(image, kResources + 28, 0x80000000 | 0x18);
     },
     "1.15.2.7"},
    {"NoResourceTable", [](PeImage& image) { PutInt(image, kResourceDirectory, 0); }, ""},
    {"OnlyIcons", [](PeImage& image) { PutInt(image, kResources + 16, 3); }, ""},
    {"ATypeThatIsNoDirectory", [](PeImage& image) { PutInt(image, kResources + 20, 0x18); }, ""},
    {"ALanguageThatIsADirectory",
     [](PeImage& image) { PutInt(image, kResources + 0x30 + 20, 0x80000000 | 0x48); }, ""},
    {"NoFixedInformation", [](PeImage& image) { PutInt(image, kResources + 0x60 + 40, 0); }, ""},
    {"DataPastTheImage", [](PeImage& image) { PutInt(image, kResources + 0x48, kImageBytes - 50); },
     ""},
    // The image ends inside the version's last word, with readable memory behind it: a
    // read is bounded where it ends, not only where it starts.
    {"ALastWordAcrossTheImagesEnd",
     [](PeImage& image) { PutInt(image, 0x80 + 24 + 56, kResources + 0x60 + 54); }, ""},
    {"ALastWordAtTheImagesEnd",
     [](PeImage& image) { PutInt(image, 0x80 + 24 + 56, kResources + 0x60 + 56); }, "1.15.2.7"},
    {"ATablePastTheImage", [](PeImage& image) { PutInt(image, kResourceDirectory, 0xFFFFFFF0u); },
     ""},
    // Counts that would run the search far past the image's end.
    {"EntriesPastTheImage",
     [](PeImage& image) {
         PutWord(image, kResources + 12, 0xFFFF);
         PutWord(image, kResources + 14, 0xFFFF);
         PutInt(image, kResources + 16, 3);
     },
     ""},
};

class ImageVersionLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ImageVersionLayout, ReadsTheFixedFileVersionOrNothing) {
    PeImage image = WithVersion();
    GetParam().change(image);
    EXPECT_EQ(ImageFileVersion(image.Base()), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Each, ImageVersionLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& layout) { return std::string(layout.param.name); });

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
        EXPECT_EQ(ImageFileVersion(reinterpret_cast<const std::uint8_t*>(module)), expected)
            << static_cast<const void*>(module);
        withVersion += !expected.empty();
    }
    EXPECT_GT(withVersion, 0) << "no module with a version resource to compare";
    // This program has none.
    EXPECT_EQ(ImageFileVersion(reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr))),
              SystemFileVersion(nullptr));
}
#endif

}  // namespace
}  // namespace brassvane
