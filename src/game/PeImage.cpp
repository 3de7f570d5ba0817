#include "game/ImageVersion.h"

#include <optional>

#include "game/GameDefinition.h"
#include "game/HostMemory.h"
#include "log/Log.h"

namespace brassvane {

namespace {

// Reads inside [0, size) of an image only: a resource directory names its offsets itself.
class BoundedImage {
  public:
    BoundedImage(const std::uint8_t* base, std::uint32_t size) : base_(base), size_(size) {}

    template <typename T>
    std::optional<T> Read(std::uint64_t rva) const {
        if (rva > size_ || size_ - rva < sizeof(T))
            return std::nullopt;
        return ReadHost<T>(base_ + rva);
    }

  private:
    const std::uint8_t* base_;
    std::uint64_t size_;
};

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectory = 0x80000000;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The entry of a resource directory at `directory`: for `id` the entry with that number,
// otherwise its first entry. Its offset from the start of the resources, with
// kSubdirectory set when it leads to a directory again.
std::optional<std::uint32_t> Entry(const BoundedImage& image, std::uint64_t directory,
                                   std::optional<std::uint32_t> id) {
    // A directory: 16 bytes with the counts of named and numbered entries at +12 and +14,
    // then the named entries and the numbered ones, 8 bytes each: name or number, offset.
    const auto named = image.Read<std::uint16_t>(directory + 12);
    const auto numbered = image.Read<std::uint16_t>(directory + 14);
    if (!named || !numbered)
        return std::nullopt;
    const std::uint32_t count = std::uint32_t{*named} + *numbered;
    for (std::uint32_t i = id ? *named : 0; i < count; ++i) {
        const std::uint64_t entry = directory + 16 + 8 * std::uint64_t{i};
        const auto name = image.Read<std::uint32_t>(entry);
        const auto offset = image.Read<std::uint32_t>(entry + 4);
        if (!name || !offset)
            return std::nullopt;
        if (!id || *name == *id)
            return *offset;
    }
    return std::nullopt;
}

}  // namespace

std::string ImageFileVersion(const std::uint8_t* moduleBase) {
    const ImageHeader header = ReadImageHeader(moduleBase);
    const BoundedImage image(moduleBase, header.sizeOfImage);
    // The resource table's place: the third data directory, at +112 of a PE32+ optional
    // header (after the 4-byte signature and the 20-byte file header).
    const auto nt = image.Read<std::int32_t>(0x3C);
    if (!nt || *nt < 0)
        return {};
    const std::uint64_t directories = std::uint64_t(*nt) + 24 + 112;
    const auto root = image.Read<std::uint32_t>(directories + 2 * 8);
    const auto rootSize = image.Read<std::uint32_t>(directories + 2 * 8 + 4);
    if (!root || !rootSize || *root == 0 || *rootSize == 0)
        return {};

    // Three levels: the type (RT_VERSION), the resource's name, its language; the first of
    // each but the type. Each level must lead to a directory but the last.
    std::uint64_t at = *root;
    std::optional<std::uint32_t> id = kVersionResourceType;
    for (int level = 0; level < 3; ++level, id.reset()) {
        const auto offset = Entry(image, at, id);
        const bool directory = offset && (*offset & kSubdirectory) != 0;
        if (!offset || directory != (level < 2))
            return {};
        at = *root + (*offset & ~kSubdirectory);
    }
    // The data entry: the data's RVA and size. The data: VS_VERSIONINFO, whose fixed part
    // follows its three words and the key "VS_VERSION_INFO" with its terminator (16 UTF-16
    // units), aligned to four bytes: at +40.
    const auto data = image.Read<std::uint32_t>(at);
    const auto size = image.Read<std::uint32_t>(at + 4);
    if (!data || !size || *size < 40 + 16)
        return {};
    const auto signature = image.Read<std::uint32_t>(std::uint64_t{*data} + 40);
    const auto mostSignificant = image.Read<std::uint32_t>(std::uint64_t{*data} + 48);
    const auto leastSignificant = image.Read<std::uint32_t>(std::uint64_t{*data} + 52);
    if (!signature || *signature != kFixedFileInfoSignature || !mostSignificant ||
        !leastSignificant)
        return {};
    return Format("%u.%u.%u.%u", *mostSignificant >> 16, *mostSignificant & 0xFFFF,
                  *leastSignificant >> 16, *leastSignificant & 0xFFFF);
}

}  // namespace brassvane
