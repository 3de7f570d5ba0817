// SHA-256 (FIPS 180-4) of a text, as the 64 lower-case hex digits sha256sum prints. It
// seals the record of the places: any byte of it changed, added or lost changes the
// digest, and anyone can recompute it with a standard tool.
#pragma once

#include <string>
#include <string_view>

namespace brassvane {

std::string Sha256Hex(std::string_view bytes);

}  // namespace brassvane
