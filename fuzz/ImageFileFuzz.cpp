// Feeds arbitrary files to the layout brassvane-check gives a program's file, as a player
// may point it at anything. A file is refused with a reason, or laid out as large as its
// header says, every section inside the image, and the image then read as the binding
// reads it; nothing is read outside the file or the image. A file laid out is laid out as
// the plainest layout would: a cleared image, the headers, each section's bytes copied to
// its address as the loader reads them, whatever order and overlap they have in the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "check/ImageFile.h"
#include "game/PeImage.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

template <typename T>
T At(const std::uint8_t* data, std::size_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// The image of a file the layout accepted, so every header field read here lies inside it:
// each section's bytes read as the loader reads them, in sectors of 0x200 (from the
// pointer rounded down, the size counted from there and rounded up, no more than the
// section's pages; nothing without a pointer; zeros past the file's end).
std::string PlainLayout(const std::uint8_t* data, std::size_t size, std::size_t imageSize) {
    std::string image(imageSize, '\0');
    const std::size_t nt = At<std::uint32_t>(data, 0x3C), optional = nt + 24;
    std::memcpy(image.data(), data, At<std::uint32_t>(data, optional + 60));
    const std::size_t table = optional + At<std::uint16_t>(data, nt + 20);
    for (std::size_t i = 0; i < At<std::uint16_t>(data, nt + 6); ++i) {
        const std::uint8_t* section = data + table + 40 * i;
        const auto virtualSize = At<std::uint32_t>(section, 8);
        const auto address = At<std::uint32_t>(section, 12);
        const auto rawSize = At<std::uint32_t>(section, 16);
        const auto rawPointer = At<std::uint32_t>(section, 20);
        const std::uint64_t extent = virtualSize != 0 ? virtualSize : rawSize;
        if (rawPointer == 0)
            continue;
        const std::uint64_t start = rawPointer & ~0x1FFull;
        std::uint64_t bytes = (rawSize + (rawPointer - start) + 0x1FF) & ~0x1FFull;
        bytes =
            std::min<std::uint64_t>({bytes, (extent + 0xFFF) & ~0xFFFull, extent, size - start});
        std::memcpy(image.data() + address, data + start, bytes);
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brassvane;
    check::LaidOutImage image = check::LayOutImageFile(
        FileBytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size));
    if (!image) {
        Require(image.bytes.empty());
        return 0;
    }
    Require(!image.bytes.empty() && image.bytes.size() <= check::kLargestImage);
    Require(View(image.bytes) == PlainLayout(data, size, image.bytes.size()));
    const PeImage read(image.Base(), image.bytes.size());
    Require(read.Headers().sizeOfImage == image.bytes.size());
    for (const ImageSection& section : read.Sections())
        Require(std::uint64_t{section.address} + section.size <= image.bytes.size());
    static_cast<void>(read.DescribeBuild());
    return 0;
}
