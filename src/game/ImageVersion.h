// The file version a mapped PE image carries in its version resource, read from the image
// in memory. The game's program is mapped long before the library attaches; asking the
// system instead (GetFileVersionInfoW) loads version.dll and reads the program's file
// from disk while the game waits for the attach.
#pragma once

#include <cstdint>
#include <string>

namespace brassvane {

// "1.15.0.0" from the fixed file information of the image's first version resource, or
// empty when it has none. Every read is bounded by the image's SizeOfImage.
std::string ImageFileVersion(const std::uint8_t* moduleBase);

}  // namespace brassvane
