#include "game/PeImage.h"

#include <algorithm>
#include <cstring>

#include "log/Log.h"

namespace brassvane {

namespace {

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

PeHeaders ReadPeHeaders(std::span<const std::uint8_t> bytes) {
    const auto at = [bytes]<typename T>(std::uint64_t offset, T& field) {
        if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
            return false;
        std::memcpy(&field, bytes.data() + offset, sizeof(T));
        return true;
    };
    PeHeaders headers;
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z')
        return headers;
    headers.end = PeHeaders::Cut;
    std::int32_t ntHeaders = 0;
    std::uint32_t signature = 0;
    if (!at(0x3C, ntHeaders) || ntHeaders < 0 || !at(std::uint64_t(ntHeaders), signature))
        return headers;
    headers.ntHeaders = static_cast<std::uint32_t>(ntHeaders);
    if (signature != 0x00004550) {  // "PE\0\0"
        headers.end = PeHeaders::NotPe;
        return headers;
    }
    // The file header follows the signature, the optional header the file header.
    const std::uint64_t file = headers.ntHeaders + 4, optional = file + 20;
    if (!at(file, headers.machine) || !at(file + 2, headers.numberOfSections) ||
        !at(file + 4, headers.timeDateStamp) || !at(file + 16, headers.sizeOfOptionalHeader) ||
        !at(optional, headers.magic))
        return headers;
    headers.end = PeHeaders::OptionalHeaderCut;
    if (!at(optional + 16, headers.addressOfEntryPoint) ||
        !at(optional + 32, headers.sectionAlignment) || !at(optional + 56, headers.sizeOfImage) ||
        !at(optional + 60, headers.sizeOfHeaders) || !at(optional + 64, headers.checkSum))
        return headers;
    // The data directories from +112, eight bytes each: the address and the size.
    at(optional + 112 + 2 * 8, headers.resourceTable);
    at(optional + 112 + 2 * 8 + 4, headers.resourceTableSize);
    headers.end = PeHeaders::SectionTableCut;
    // 40 bytes a section: the name (8 bytes, padded with NULs), VirtualSize,
    // VirtualAddress, SizeOfRawData, PointerToRawData, then what the layout needs not.
    for (std::uint64_t entry = headers.SectionTable();
         headers.sections.size() < headers.numberOfSections; entry += 40) {
        SectionHeader section;
        if (!at(entry + 8, section.virtualSize) || !at(entry + 12, section.virtualAddress) ||
            !at(entry + 16, section.sizeOfRawData) || !at(entry + 20, section.pointerToRawData))
            return headers;
        const std::string_view name(reinterpret_cast<const char*>(bytes.data() + entry), 8);
        section.name = name.substr(0, name.find('\0'));
        headers.sections.push_back(std::move(section));
    }
    headers.end = PeHeaders::Whole;
    return headers;
}

std::string SectionWord(std::string_view name) {
    std::string word;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '\\')
            word += c;
        else
            word += Format("\\x%02X", byte);
    }
    return word.empty() ? "\\x00" : word;
}

PeImage::PeImage(const std::uint8_t* base)
    // The loader maps a module's headers into its first page at least, and checked them.
    : PeImage(base, ReadPeHeaders({base, 0x1000}).sizeOfImage) {}

PeImage::PeImage(const std::uint8_t* base, std::size_t size)
    : base_(base), size_(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX))) {
    headers_ = ReadPeHeaders({base_, size_});
    if (headers_.end < PeHeaders::SectionTableCut) {
        headers_ = {};
        return;
    }
    for (const SectionHeader& section : headers_.sections) {
        const std::uint32_t inside =
            section.virtualAddress < size_ ? size_ - section.virtualAddress : 0;
        sections_.push_back(
            {section.name, section.virtualAddress, std::min(section.virtualSize, inside)});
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
    return Format("TimeDateStamp 0x%08X, SizeOfImage 0x%X, %s", headers_.timeDateStamp,
                  headers_.sizeOfImage,
                  version.empty() ? "no version resource" : ("file version " + version).c_str());
}

std::string PeImage::FileVersion() const {
    const std::uint32_t root = headers_.resourceTable;
    if (root == 0 || headers_.resourceTableSize == 0)
        return {};

    // Three levels: the type (RT_VERSION), the resource's name, its language; the first of
    // each but the type. Each level must lead to a directory but the last.
    std::uint64_t at = root;
    std::optional<std::uint32_t> id = kVersionResourceType;
    for (int level = 0; level < 3; ++level, id.reset()) {
        const auto offset = Entry(*this, at, id);
        const bool directory = offset && (*offset & kSubdirectory) != 0;
        if (!offset || directory != (level < 2))
            return {};
        at = root + (*offset & ~kSubdirectory);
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
