// Feeds arbitrary files to the layout brassvane-check gives a program's file, as a player
// may point it at anything. A file is refused with a reason, or laid out as large as its
// header says, every section inside the image, and the image then read as the binding
// reads it; nothing is read outside the file or the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "check/ImageFile.h"
#include "game/PeImage.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brassvane;
    const check::LaidOutImage image =
        check::LayOutImageFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image) {
        Require(image.bytes == nullptr && image.size == 0);
        return 0;
    }
    Require(image.bytes != nullptr && image.size > 0 && image.size <= check::kLargestImage);
    const PeImage read(image.bytes.get(), image.size);
    Require(read.Header().sizeOfImage == image.size);
    for (const ImageSection& section : read.Sections())
        Require(std::uint64_t{section.address} + section.size <= image.size);
    static_cast<void>(read.DescribeBuild());
    return 0;
}
