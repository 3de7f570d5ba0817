#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "check/ImageFile.h"
#include "fixtures/MappedImage.h"

namespace brassvane {
namespace {

using testing::kCodeSection;
using testing::MappedImage;

// A section as a file may hold it: where it goes in the image, and where its bytes stand in
// the file.
struct Placed {
    std::uint32_t address, virtualSize;
    std::uint32_t rawPointer, rawSize;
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

// Byte `at` of section `index`'s bytes in the file: different in every section and along
// it, so that bytes laid out in the wrong place show.
char Content(std::size_t index, std::size_t at) {
    return static_cast<char>(0x11 * (index + 1) + at * 7 + (at >> 8));
}

// The program's file: headers of 0x400 bytes, each section's bytes where it says, and 0xEE
// wherever no section's bytes stand (padding a layout must not carry into the image).
std::string FileOf(const Arrangement& arrangement) {
    MappedImage headers(arrangement.sizeOfImage);
    for (const Placed& section : arrangement.sections)
        headers.AddSection(".s", section.address, section.virtualSize, kCodeSection);
    std::string file(arrangement.fileSize, '\xEE');
    file.replace(0, 0x400, headers.FileBytes().substr(0, 0x400));
    for (std::size_t i = 0; i < arrangement.sections.size(); ++i) {
        const Placed& section = arrangement.sections[i];
        const std::size_t header = 0x80 + 24 + 0xF0 + 40 * i;
        std::memcpy(file.data() + header + 16, &section.rawSize, 4);
        std::memcpy(file.data() + header + 20, &section.rawPointer, 4);
        for (std::size_t at = 0; at < section.rawSize; ++at)
            file[section.rawPointer + at] = Content(i, at);
    }
    return file;
}

// What the loader maps: the headers, each section's bytes (no more than its virtual size)
// at its address, zeros everywhere else.
std::string ImageOf(const Arrangement& arrangement, const std::string& file) {
    std::string image(arrangement.sizeOfImage, '\0');
    image.replace(0, 0x400, file.substr(0, 0x400));
    for (const Placed& section : arrangement.sections) {
        const std::uint32_t extent =
            section.virtualSize != 0 ? section.virtualSize : section.rawSize;
        const std::uint32_t copied = std::min(extent, section.rawSize);
        image.replace(section.address, copied, file.substr(section.rawPointer, copied));
    }
    return image;
}

const Arrangement kArrangements[] = {
    // File and section alignment alike: nothing moves.
    {"BytesWhereTheyGo",
     0x5000,
     0x5000,
     {{0x1000, 0x2000, 0x1000, 0x2000}, {0x3000, 0x2000, 0x3000, 0x2000}}},
    // A linker's file alignment of 0x200: every section's bytes lie below its address, the
    // last one's virtual size beyond its bytes.
    {"PackedBelowTheirAddresses",
     0x6000,
     0x3E00,
     {{0x1000, 0x1F00, 0x400, 0x2000},
      {0x3000, 0x1800, 0x2400, 0x1800},
      {0x5000, 0x1000, 0x3C00, 0x200}}},
    // Each section's bytes lie where the other one goes.
    {"BytesInEachOthersPlace",
     0x3000,
     0x3400,
     {{0x1000, 0x1000, 0x2400, 0x1000}, {0x2000, 0x1000, 0x1400, 0x1000}}},
    // A section's bytes above its address, across the next section's place.
    {"BytesAboveTheirAddress",
     0x4000,
     0x4000,
     {{0x1000, 0x1000, 0x1800, 0x1000}, {0x2000, 0x1000, 0x3000, 0x1000}}},
    // Two sections made from the same bytes.
    {"SharedBytes",
     0x3000,
     0x1800,
     {{0x1000, 0x800, 0x1000, 0x800}, {0x2000, 0x800, 0x1000, 0x800}}},
    // Bytes for uninitialised data (none), and more bytes than the section's virtual size.
    {"NoBytesAndMoreBytesThanTheSection",
     0x4000,
     0x2000,
     {{0x1000, 0x800, 0x400, 0x1000}, {0x2000, 0x1000, 0, 0}, {0x3000, 0x1000, 0x1400, 0x400}}},
    // An image far larger than its file.
    {"ImageLargerThanTheFile",
     0x40000,
     0x1400,
     {{0x1000, 0x1000, 0x400, 0x1000}, {0x2000, 0x3E000, 0, 0}}},
    // A file longer than its image (symbols, an overlay).
    {"FileLongerThanTheImage", 0x2000, 0x9000, {{0x1000, 0x1000, 0x400, 0x1000}}},
};

class ImageLayout : public ::testing::TestWithParam<Arrangement> {};

TEST_P(ImageLayout, IsTheImageTheLoaderMaps) {
    const std::string file = FileOf(GetParam());
    const check::LaidOutImage image = check::LayOutImageFile(file);
    ASSERT_TRUE(image) << image.refusal;
    ASSERT_EQ(image.bytes.size(), GetParam().sizeOfImage);
    const std::string expected = ImageOf(GetParam(), file);
    for (std::size_t at = 0; at < expected.size(); ++at)
        ASSERT_EQ(image.bytes[at], expected[at]) << "first difference at 0x" << std::hex << at;
}

// The same file read into a buffer that can already hold its image, as the check reads it.
TEST_P(ImageLayout, IsTheSameInABufferReadyForTheImage) {
    const std::string file = FileOf(GetParam());
    std::string read;
    read.reserve(check::ReadBufferFor(file, file.size()));
    read = file;
    const char* const buffer = read.data();
    const check::LaidOutImage image = check::LayOutImageFile(std::move(read));
    ASSERT_TRUE(image) << image.refusal;
    EXPECT_EQ(image.bytes.data(), buffer) << "laid out in a buffer of its own";
    EXPECT_EQ(image.bytes, ImageOf(GetParam(), file));
}

INSTANTIATE_TEST_SUITE_P(Each, ImageLayout, ::testing::ValuesIn(kArrangements),
                         [](const auto& arrangement) {
                             return std::string(arrangement.param.name);
                         });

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

}  // namespace
}  // namespace brassvane
