// A program's file laid out as the Windows loader maps it, without running any of it: the
// headers, and each section's bytes at its address, the rest zero. The file may be
// anything a player points the check at, so every field is checked before it is used,
// and what cannot be laid out gets one plain reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brassvane::check {

// No game's program comes near this; a header that asks for more is not believed.
inline constexpr std::uint32_t kLargestImage = 1u << 30;

struct LaidOutImage {
    std::unique_ptr<std::uint8_t[]> bytes;  // SizeOfImage of them; none when refused
    std::size_t size = 0;
    std::string refusal;  // why the file was refused: "it does not start with MZ", ...
    explicit operator bool() const { return refusal.empty(); }
};

LaidOutImage LayOutImageFile(std::string_view file);

}  // namespace brassvane::check
