// A program's file laid out as the Windows loader maps it, without running any of it: the
// headers, and each section's bytes at its address, read from the file as the loader
// reads them, the rest zero. The file may be anything a player points the check at, so
// every field is checked before it is used, and what the loader would not map, or maps by
// rules of its own that the layout does not follow, gets one plain reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace brassvane::check {

// No game's program comes near this; a header that asks for more is not believed.
inline constexpr std::uint32_t kLargestImage = 1u << 30;

struct LaidOutImage {
    FileBytes bytes;      // the image, SizeOfImage of them; none when refused
    std::string refusal;  // why the file was refused: "it does not start with MZ", ...
    explicit operator bool() const { return refusal.empty(); }
    std::uint8_t* Base() { return reinterpret_cast<std::uint8_t*>(bytes.data()); }
};

// Lays the file out in its own buffer, grown to the image's size where the image is the
// larger: a file read into a buffer of ReadBufferFor's size is laid out where it lies.
LaidOutImage LayOutImageFile(FileBytes file);

// How large a buffer to read a file of `fileSize` bytes, beginning with `head`, into: the
// image's size where the head gives one the layout would believe, and at least one byte
// past the file, where a read sees its end.
std::size_t ReadBufferFor(std::string_view head, std::uint64_t fileSize);

}  // namespace brassvane::check
