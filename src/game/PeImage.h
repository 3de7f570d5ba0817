// A program's image as the Windows loader lays it out in memory: the facts of its header
// that tell builds apart, its sections, and the file version its version resource
// carries. Every read is bounded by the image: a header, a section table or a resource
// directory names offsets itself, and the game's is read as it is mapped, while an image
// laid out from a file on disk may say anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/HostMemory.h"

namespace brassvane {

// Facts of a PE header that tell builds of a program apart.
struct ImageHeader {
    std::uint32_t timeDateStamp = 0;  // when the linker made it
    std::uint32_t sizeOfImage = 0;
    std::uint32_t checkSum = 0;  // 0 where the linker left it out
    std::uint32_t addressOfEntryPoint = 0;
};

// One section as the section table gives it, cut to the image where it runs past it.
struct ImageSection {
    std::string name;           // ".text" say
    std::uint32_t address = 0;  // its offset in the image (VirtualAddress)
    std::uint32_t size = 0;     // VirtualSize
};

// A section's name for a line of text: printable ASCII, anything else as '?'. A program's
// file may name its sections anything, control characters included.
std::string PrintableName(std::string_view name);

class PeImage {
  public:
    // The module the loader mapped at `base`: its header's SizeOfImage bounds every read.
    explicit PeImage(const std::uint8_t* base);
    // `size` bytes at `base`, laid out as the loader lays an image out.
    PeImage(const std::uint8_t* base, std::size_t size);

    const std::uint8_t* Base() const { return base_; }
    std::uint32_t Size() const { return size_; }
    // Zeros where the headers are not inside the image.
    const ImageHeader& Header() const { return header_; }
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
    ImageHeader header_;
    std::vector<ImageSection> sections_;
};

}  // namespace brassvane
