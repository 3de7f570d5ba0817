#include "check/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "game/PeImage.h"
#include "log/Log.h"

namespace brassvane::check {

namespace {

// One section as the loader maps it: where its bytes go, and which of the file's bytes it
// takes.
struct Section {
    std::string name;
    std::uint32_t address = 0;    // VirtualAddress
    std::uint32_t extent = 0;     // VirtualSize, or SizeOfRawData where that is 0
    std::uint32_t fileStart = 0;  // where in the file its bytes begin
    std::uint32_t copied = 0;     // how many of them stand in the file, inside its extent
};

// The loader reads a section's bytes in sectors of 0x200, whatever FileAlignment the header
// gives: from PointerToRawData rounded down to a sector, SizeOfRawData counted from there
// and rounded up to one, no more than the section's pages hold. A section with no pointer
// has no bytes in the file, whatever its size says. The bytes may end past the file's end
// within its last sector (those read as zeros), no further.
constexpr std::uint64_t kSector = 0x200, kPage = 0x1000;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

constexpr std::uint16_t kAmd64 = 0x8664;
constexpr std::uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
// The optional header up to its data directories.
constexpr std::uint16_t kLeastOptionalHeader = 112;
// The NT headers as the loader reads them, with all sixteen data directories, whatever
// SizeOfOptionalHeader says: they must lie inside the pages it maps the headers into.
constexpr std::uint64_t kNtHeaders64 = 4 + 20 + 240;
// Windows' loader maps no program with more sections than this (Wine's maps more).
constexpr std::uint16_t kMostSections = 96;

// Uninitialised data can make an image larger than its file, but not by much more than the
// file holds; a header that asks for far more is no program to lay out.
std::uint64_t BelievableImageSize(std::uint64_t fileSize) {
    return std::min<std::uint64_t>(kLargestImage, 4 * fileSize + (16u << 20));
}

LaidOutImage Refused(std::string why) {
    LaidOutImage refused;
    refused.refusal = std::move(why);
    return refused;
}

// Moves each section's bytes from where the file holds them to its address, in the buffer
// the file was read into: a second buffer as large as the image would cost as much again
// as reading the file, most of it the system handing out fresh memory. A linker writes
// each section's bytes at or below its address and in address order, so moving from the
// highest section down never overwrites bytes still to be moved. A section whose bytes
// reach where a section above it goes is copied aside first, so that every arrangement a
// file may hold is laid out alike. Then whatever no section fills is cleared. That includes
// what lies past a section's VirtualSize in its last page, where the loader, which maps
// whole pages, keeps the file's bytes: no section holds them, and both the library's scan
// and the check's stop at a section's VirtualSize, so no place can be found there.
void LayOutInPlace(FileBytes& bytes, std::span<const Section* const> byAddress,
                   std::uint32_t sizeOfHeaders, std::uint32_t sizeOfImage) {
    std::vector<std::string> aside(byAddress.size());
    std::uint64_t above = sizeOfImage;  // where the lowest section above, with bytes, goes
    for (std::size_t i = byAddress.size(); i-- > 0;) {
        const Section& section = *byAddress[i];
        if (section.copied == 0)
            continue;
        if (std::uint64_t{section.fileStart} + section.copied > above)
            aside[i].assign(View(bytes).substr(section.fileStart, section.copied));
        above = section.address;
    }
    bytes.resize(std::max<std::size_t>(bytes.size(), sizeOfImage));
    char* const image = bytes.data();
    for (std::size_t i = byAddress.size(); i-- > 0;) {
        const Section& section = *byAddress[i];
        const char* from = aside[i].empty() ? image + section.fileStart : aside[i].data();
        if (section.copied != 0 && from != image + section.address)
            std::memmove(image + section.address, from, section.copied);
    }
    std::uint32_t end = sizeOfHeaders;
    for (const Section* section : byAddress) {
        std::memset(image + end, 0, section->address - end);
        end = section->address + section->copied;
    }
    std::memset(image + end, 0, sizeOfImage - end);
    bytes.resize(sizeOfImage);
}

}  // namespace

LaidOutImage LayOutImageFile(FileBytes bytes) {
    const std::string_view file = View(bytes);
    if (file.empty())
        return Refused("the file is empty");
    const PeHeaders headers =
        ReadPeHeaders({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    switch (headers.end) {
        case PeHeaders::NotMz:
            return Refused("it is not a Windows program: it does not start with MZ");
        case PeHeaders::Cut:
            return Refused("its headers run past the end of the file");
        case PeHeaders::NotPe:
            return Refused("it is not a Windows program: it has no PE signature");
        default:
            break;
    }
    if (headers.magic == kPe32 || (headers.magic != kPe32Plus && headers.machine == 0x14C))
        return Refused("it is a 32-bit program; Dark Souls III is a 64-bit one");
    if (headers.magic != kPe32Plus || headers.machine != kAmd64) {
        return Refused(Format("it is not a 64-bit x86 program (machine 0x%04X, magic 0x%X)",
                              headers.machine, headers.magic));
    }
    if (headers.sizeOfOptionalHeader < kLeastOptionalHeader) {
        return Refused(
            Format("its optional header is too short (%u bytes)", headers.sizeOfOptionalHeader));
    }
    if (headers.end != PeHeaders::Whole)
        return Refused("its headers or its section table run past the end of the file");
    if (headers.numberOfSections > kMostSections) {
        return Refused(Format("it has %u sections, and Windows loads no program with more than %u",
                              headers.numberOfSections, kMostSections));
    }
    const std::uint32_t sizeOfImage = headers.sizeOfImage;
    const std::uint32_t sizeOfHeaders = headers.sizeOfHeaders;
    if (sizeOfImage == 0 || sizeOfImage > BelievableImageSize(file.size())) {
        return Refused(Format("its SizeOfImage (0x%X) is far beyond the file's size (%zu bytes)",
                              sizeOfImage, file.size()));
    }
    const std::uint64_t tableEnd =
        headers.SectionTable() + 40 * std::uint64_t{headers.numberOfSections};
    if (sizeOfHeaders < tableEnd || sizeOfHeaders > sizeOfImage || sizeOfHeaders > file.size()) {
        return Refused(
            Format("its SizeOfHeaders (0x%X) does not hold its headers and section "
                   "table inside the file and the image",
                   sizeOfHeaders));
    }

    const std::uint64_t ntEnd = std::uint64_t{headers.ntHeaders} + kNtHeaders64;
    if (ntEnd > RoundUp(sizeOfHeaders, kPage)) {
        return Refused(
            Format("its NT headers end at 0x%llX, past the 0x%llX bytes of headers the loader maps",
                   static_cast<unsigned long long>(ntEnd),
                   static_cast<unsigned long long>(RoundUp(sizeOfHeaders, kPage))));
    }

    // Below a page, the loader maps the file whole as it stands instead, by other rules;
    // from a page up, only whole pages.
    const std::uint32_t sectionAlignment = headers.sectionAlignment;
    if (sectionAlignment < kPage) {
        return Refused(
            Format("its SectionAlignment (0x%X) is less than a page, and such a "
                   "program is mapped in a way the check does not follow",
                   sectionAlignment));
    }
    if (sectionAlignment % kPage != 0) {
        return Refused(
            Format("its SectionAlignment (0x%X) is not a whole number of pages, and the "
                   "loader maps no such program",
                   sectionAlignment));
    }

    const std::uint64_t fileSize = file.size();
    std::vector<Section> sections;
    for (const SectionHeader& header : headers.sections) {
        Section section;
        section.name = SectionWord(header.name);
        section.address = header.virtualAddress;
        section.extent = header.virtualSize != 0 ? header.virtualSize : header.sizeOfRawData;
        const std::uint32_t rawSize = header.sizeOfRawData, rawPointer = header.pointerToRawData;
        if (section.address < sizeOfHeaders)
            return Refused("its section " + section.name + " overlaps its headers");
        if (section.address % kPage != 0) {
            return Refused(Format("its section %s does not begin at a page (0x%X)",
                                  section.name.c_str(), section.address));
        }
        if (std::uint64_t{section.address} + section.extent > sizeOfImage) {
            return Refused(
                Format("its section %s runs past the image (0x%X + 0x%X > SizeOfImage "
                       "0x%X)",
                       section.name.c_str(), section.address, section.extent, sizeOfImage));
        }
        const std::uint64_t fileStart = rawPointer / kSector * kSector;
        const std::uint64_t fileBytes =
            rawPointer == 0 ? 0
                            : std::min(RoundUp(rawSize + (rawPointer - fileStart), kSector),
                                       RoundUp(section.extent, kPage));
        if (fileBytes != 0) {
            if (rawPointer >= fileSize || fileStart + fileBytes > RoundUp(fileSize, kSector))
                return Refused("the bytes of its section " + section.name +
                               " run past the end of the file");
            section.fileStart = static_cast<std::uint32_t>(fileStart);
            section.copied = static_cast<std::uint32_t>(
                std::min({fileBytes, std::uint64_t{section.extent}, fileSize - fileStart}));
        }
        sections.push_back(std::move(section));
    }
    std::vector<const Section*> byAddress;
    for (const Section& section : sections)
        byAddress.push_back(&section);
    // A section of no size at another's address comes first, so that the two are judged
    // alike whatever the table's order: the loader maps both.
    std::sort(byAddress.begin(), byAddress.end(), [](const Section* a, const Section* b) {
        return a->address != b->address ? a->address < b->address : a->extent < b->extent;
    });
    for (std::size_t i = 1; i < byAddress.size(); ++i) {
        const Section& before = *byAddress[i - 1];
        if (std::uint64_t{before.address} + before.extent > byAddress[i]->address)
            return Refused("its sections " + before.name + " and " + byAddress[i]->name +
                           " overlap");
    }
    LayOutInPlace(bytes, byAddress, sizeOfHeaders, sizeOfImage);
    LaidOutImage image;
    image.bytes = std::move(bytes);
    return image;
}

std::size_t ReadBufferFor(std::string_view head, std::uint64_t fileSize) {
    const std::size_t past =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kLargestImage)) + 1;
    const PeHeaders headers =
        ReadPeHeaders({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
    if (headers.end < PeHeaders::SectionTableCut ||
        headers.sizeOfImage > BelievableImageSize(fileSize))
        return past;
    return std::max<std::size_t>(past, headers.sizeOfImage);
}

}  // namespace brassvane::check
