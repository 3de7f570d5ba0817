/*
 * Builds the further library's path by string work alone, asking neither the disk nor the loader
 * about it.
 */
#include "entry/ChainLoad.h"

namespace brassvane {

std::u16string ChainedLibraryPath(std::u16string_view executablePath, std::u16string_view name) {
    if (name.empty())
        return {};
    const std::size_t separator = executablePath.find_last_of(u"\\/");
    std::u16string path(separator == std::u16string_view::npos
                            ? executablePath
                            : executablePath.substr(0, separator));
    path += u'\\';
    path += name;
    // The 1 counts the terminator: 259 units still pass, 260 give nothing.
    if (path.size() + 1 > kPathUnits)
        return {};
    return path;
}

}  // namespace brassvane
