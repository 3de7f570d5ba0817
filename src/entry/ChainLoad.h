// Another dinput8-style mod, loaded beside us from the game's folder, so that players
// can keep one they already use: they rename it and name it in brassVane.ini.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brassvane {

// Windows' path limit, terminator included.
inline constexpr std::size_t kPathUnits = 260;

// The further library's path: the executable's folder (everything before the last '\'
// or '/', or the whole path when it has neither), a backslash, then the name exactly as
// written. Empty when the name is empty or the whole would not fit in kPathUnits with
// its terminator: such a name is not loaded rather than cut.
std::u16string ChainedLibraryPath(std::u16string_view executablePath, std::u16string_view name);

}  // namespace brassvane
