// A program's image as the Windows loader lays it out in memory: the facts of its header
// that tell builds apart, its sections, and the file version its version resource
// carries. Every read is bounded by the image: a header, a section table or a resource
// directory names offsets itself, and the game's is read as it is mapped, while an image
// laid out from a file on disk may say anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/HostMemory.h"

namespace brassvane {

// One entry of a program's section table.
struct SectionHeader {
    std::string name;  // its eight bytes up to the first NUL: ".text" say
    std::uint32_t virtualSize = 0, virtualAddress = 0, sizeOfRawData = 0, pointerToRawData = 0;
};

// The headers of a 64-bit Windows program, each field by its name in the PE/COFF format,
// read from bytes that may hold anything: the bytes of a program's file, or of an image a
// loader mapped. The DOS header gives where the NT headers stand (at 0x3C); they are the
// signature "PE\0\0", the file header, the optional header (PE32+), then the section
// table. A field is read only where it stands whole inside the bytes: `end` says how far
// the headers could be read, and the fields past that are 0.
struct PeHeaders {
    enum End {
        NotMz,              // the bytes do not start with "MZ"
        Cut,                // the signature, file header or optional header's magic lie past them
        NotPe,              // the signature is not "PE\0\0"
        OptionalHeaderCut,  // the optional header's fields up to its CheckSum lie past them
        SectionTableCut,    // the section table lies past them: `sections` holds those before
        Whole,
    } end = NotMz;
    std::uint32_t ntHeaders = 0;  // e_lfanew
    // The file header.
    std::uint16_t machine = 0, numberOfSections = 0, sizeOfOptionalHeader = 0;
    std::uint32_t timeDateStamp = 0;
    // The optional header, and where its third data directory (the resources) points.
    std::uint16_t magic = 0;
    std::uint32_t addressOfEntryPoint = 0, sectionAlignment = 0, sizeOfImage = 0;
    std::uint32_t sizeOfHeaders = 0, checkSum = 0, resourceTable = 0, resourceTableSize = 0;
    std::vector<SectionHeader> sections;

    std::uint64_t SectionTable() const {
        return std::uint64_t{ntHeaders} + 24 + sizeOfOptionalHeader;
    }
};

PeHeaders ReadPeHeaders(std::span<const std::uint8_t> bytes);

// A section's name as one word of printable text, the same name always the same word: a
// byte outside printable ASCII, a blank or a backslash as \xNN, and no name at all as \x00.
std::string SectionWord(std::string_view name);

// One section as the loader maps it, cut to the image where it runs past it.
struct ImageSection {
    std::string name;
    std::uint32_t address = 0;  // its offset in the image (VirtualAddress)
    std::uint32_t size = 0;     // VirtualSize
};

class PeImage {
  public:
    // The module the loader mapped at `base`: its header's SizeOfImage bounds every read.
    explicit PeImage(const std::uint8_t* base);
    // `size` bytes at `base`, laid out as the loader lays an image out.
    PeImage(const std::uint8_t* base, std::size_t size);

    const std::uint8_t* Base() const { return base_; }
    std::uint32_t Size() const { return size_; }
    // Zeros where the headers are not inside the image.
    const PeHeaders& Headers() const { return headers_; }
    // In section-table order, whatever their characteristics.
    const std::vector<ImageSection>& Sections() const { return sections_; }
    // The first section, in table order, that holds [offset, offset + length) whole.
    const ImageSection* SectionHolding(std::uint64_t offset, std::uint64_t length) const;
    // "1.15.0.0" from the fixed file information of the first version resource, or empty
    // when it has none.
    std::string FileVersion() const;
    // The build as the log names it: "TimeDateStamp 0x5F3C1A2B, SizeOfImage 0x4C9B000, file
    // version 1.15.0.0" (or "no version resource").
    std::string DescribeBuild() const;

    // The value at `offset`, or nothing where it does not lie inside the image whole.
    template <typename T>
    std::optional<T> Read(std::uint64_t offset) const {
        if (offset > size_ || size_ - offset < sizeof(T))
            return std::nullopt;
        return ReadHost<T>(base_ + offset);
    }

  private:
    const std::uint8_t* base_;
    std::uint32_t size_;
    PeHeaders headers_;
    std::vector<ImageSection> sections_;
};

}  // namespace brassvane
