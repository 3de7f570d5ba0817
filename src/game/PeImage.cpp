#include "game/PeImage.h"

#include <algorithm>

#include "log/Log.h"

namespace brassvane {

namespace {

// A mapped module's SizeOfImage, at +56 of its optional header, which follows the 4-byte
// signature and the 20-byte file header at the offset 0x3C gives. The loader checked these
// headers when it mapped the module.
std::uint32_t MappedSize(const std::uint8_t* base) {
    const std::uint8_t* nt = base + ReadHost<std::int32_t>(base + 0x3C);
    return ReadHost<std::uint32_t>(nt + 24 + 56);
}

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectory = 0x80000000;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The entry of a resource directory at `directory`: for `id` the entry with that number,
// otherwise its first entry. Its offset from the start of the resources, with
// kSubdirectory set when it leads to a directory again.
std::optional<std::uint32_t> Entry(const PeImage& image, std::uint64_t directory,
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

std::string PrintableName(std::string_view name) {
    std::string printable;
    for (const char c : name.substr(0, name.find('\0')))
        printable += c > ' ' && c <= '~' ? c : '?';
    return printable;
}

PeImage::PeImage(const std::uint8_t* base) : PeImage(base, MappedSize(base)) {}

PeImage::PeImage(const std::uint8_t* base, std::size_t size)
    : base_(base), size_(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX))) {
    // PE/COFF: the NT headers at the offset 0x3C gives; after their 4-byte signature the
    // file header, with NumberOfSections at +6, TimeDateStamp at +8 and
    // SizeOfOptionalHeader at +20; then the optional header (PE32+), with
    // AddressOfEntryPoint at its +16, SizeOfImage at +56 and CheckSum at +64; then the
    // section table.
    const auto nt = Read<std::int32_t>(0x3C);
    if (!nt || *nt < 0)
        return;
    const std::uint64_t file = std::uint64_t(*nt) + 4, optional = file + 20;
    const auto sectionCount = Read<std::uint16_t>(file + 2);
    const auto timeDateStamp = Read<std::uint32_t>(file + 4);
    const auto optionalSize = Read<std::uint16_t>(file + 16);
    const auto entryPoint = Read<std::uint32_t>(optional + 16);
    const auto sizeOfImage = Read<std::uint32_t>(optional + 56);
    const auto checkSum = Read<std::uint32_t>(optional + 64);
    if (!sectionCount || !timeDateStamp || !optionalSize || !entryPoint || !sizeOfImage ||
        !checkSum)
        return;
    header_ = {*timeDateStamp, *sizeOfImage, *checkSum, *entryPoint};
    // 40 bytes a section: the name (8 bytes, zero-padded when shorter), VirtualSize at +8,
    // VirtualAddress at +12.
    std::uint64_t at = optional + *optionalSize;
    for (std::uint16_t i = 0; i < *sectionCount; ++i, at += 40) {
        const auto virtualSize = Read<std::uint32_t>(at + 8);
        const auto address = Read<std::uint32_t>(at + 12);
        if (!virtualSize || !address)
            break;  // the table runs past the image
        std::string name(reinterpret_cast<const char*>(base_ + at), 8);
        name.resize(std::min(name.find('\0'), name.size()));
        const std::uint32_t inside = *address < size_ ? size_ - *address : 0;
        sections_.push_back({std::move(name), *address, std::min(*virtualSize, inside)});
    }
}

const ImageSection* PeImage::SectionHolding(std::uint64_t offset, std::uint64_t length) const {
    const auto holds = [&](const ImageSection& section) {
        return offset >= section.address && offset + length <= section.address + section.size;
    };
    const auto holder = std::find_if(sections_.begin(), sections_.end(), holds);
    return holder == sections_.end() ? nullptr : &*holder;
}

std::string PeImage::DescribeBuild() const {
    const std::string version = FileVersion();
    return Format("TimeDateStamp 0x%08X, SizeOfImage 0x%X, %s", header_.timeDateStamp,
                  header_.sizeOfImage,
                  version.empty() ? "no version resource" : ("file version " + version).c_str());
}

std::string PeImage::FileVersion() const {
    // The resource table's place: the third data directory, at +112 of a PE32+ optional
    // header (after the 4-byte signature and the 20-byte file header).
    const auto nt = Read<std::int32_t>(0x3C);
    if (!nt || *nt < 0)
        return {};
    const std::uint64_t directories = std::uint64_t(*nt) + 24 + 112;
    const auto root = Read<std::uint32_t>(directories + 2 * 8);
    const auto rootSize = Read<std::uint32_t>(directories + 2 * 8 + 4);
    if (!root || !rootSize || *root == 0 || *rootSize == 0)
        return {};

    // Three levels: the type (RT_VERSION), the resource's name, its language; the first of
    // each but the type. Each level must lead to a directory but the last.
    std::uint64_t at = *root;
    std::optional<std::uint32_t> id = kVersionResourceType;
    for (int level = 0; level < 3; ++level, id.reset()) {
        const auto offset = Entry(*this, at, id);
        const bool directory = offset && (*offset & kSubdirectory) != 0;
        if (!offset || directory != (level < 2))
            return {};
        at = *root + (*offset & ~kSubdirectory);
    }
    // The data entry: the data's RVA and size. The data: VS_VERSIONINFO, whose fixed part
    // follows its three words and the key "VS_VERSION_INFO" with its terminator (16 UTF-16
    // units), aligned to four bytes: at +40.
    const auto data = Read<std::uint32_t>(at);
    const auto size = Read<std::uint32_t>(at + 4);
    if (!data || !size || *size < 40 + 16)
        return {};
    const auto signature = Read<std::uint32_t>(std::uint64_t{*data} + 40);
    const auto mostSignificant = Read<std::uint32_t>(std::uint64_t{*data} + 48);
    const auto leastSignificant = Read<std::uint32_t>(std::uint64_t{*data} + 52);
    if (!signature || *signature != kFixedFileInfoSignature || !mostSignificant ||
        !leastSignificant)
        return {};
    return Format("%u.%u.%u.%u", *mostSignificant >> 16, *mostSignificant & 0xFFFF,
                  *leastSignificant >> 16, *leastSignificant & 0xFFFF);
}

}  // namespace brassvane
