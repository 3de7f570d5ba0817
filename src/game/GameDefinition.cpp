#include "game/GameDefinition.h"

#include <array>

#include "game/GamePatterns.h"
#include "game/HostMemory.h"
#include "game/PatternScanner.h"
#include "platform/Platform.h"

namespace brassvane {

GameDefinition gameDefinition;

std::vector<ImageRange> ImageSections(const std::uint8_t* moduleBase) {
    // PE/COFF: e_lfanew at 0x3C; after the 4-byte signature the file header holds
    // NumberOfSections (+6) and SizeOfOptionalHeader (+20); 40-byte section headers follow
    // the optional header, each with VirtualSize at +8 and VirtualAddress at +12.
    const std::uint8_t* nt = moduleBase + ReadHost<std::int32_t>(moduleBase + 0x3C);
    const auto sectionCount = ReadHost<std::uint16_t>(nt + 6);
    const auto optionalHeaderSize = ReadHost<std::uint16_t>(nt + 20);
    const std::uint8_t* header = nt + 24 + optionalHeaderSize;
    std::vector<ImageRange> ranges;
    ranges.reserve(sectionCount);
    for (std::uint16_t i = 0; i < sectionCount; ++i, header += 40) {
        ranges.push_back({moduleBase + ReadHost<std::uint32_t>(header + 12),
                          ReadHost<std::uint32_t>(header + 8)});
    }
    return ranges;
}

bool ResolveGameDefinition(std::uint8_t* moduleBase, GameDefinition& definition) {
    GameDefinition found;
    found.HostModuleBase = moduleBase;

    std::array<ParsedPattern, kGamePatterns.size()> parsed;
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        parsed[row] = ParsePattern(kGamePatterns[row].pattern);
    }

    // A row found in one section is not looked for in later ones, so each row ends with its
    // lowest match in the first section (in table order) that has one. All still-open rows
    // are searched together, in one pass over the section.
    std::vector<std::size_t> open(kGamePatterns.size());
    for (std::size_t row = 0; row < open.size(); ++row)
        open[row] = row;
    for (const ImageRange& range : ImageSections(moduleBase)) {
        if (open.empty())
            break;
        std::vector<ParsedPattern> wanted;
        for (std::size_t row : open)
            wanted.push_back(parsed[row]);
        std::vector<const std::uint8_t*> matches(open.size());
        FindPatterns(range.start, range.length, wanted, matches);

        std::vector<std::size_t> stillOpen;
        for (std::size_t i = 0; i < open.size(); ++i) {
            const PatternEntry& entry = kGamePatterns[open[i]];
            // The image is ours to read, not to write; the slots are host addresses the
            // rest of the mod writes through, so they are held as mutable pointers.
            auto* match = const_cast<std::uint8_t*>(matches[i]);
            if (match == nullptr) {
                stillOpen.push_back(open[i]);
                continue;
            }
            std::uint8_t* address = match + entry.instructionLength;
            if (entry.relative) {
                address += ReadHost<std::int32_t>(match + entry.displacementOffset);
            }
            found.*entry.target = address;
        }
        open = std::move(stillOpen);
    }
    if (!open.empty())
        return false;
    definition = found;
    return true;
}

void EstablishGameDefinition() {
    Platform& platform = CurrentPlatform();
    auto* module = const_cast<std::uint8_t*>(platform.loadedModule(u"DarkSoulsIII.exe"));
    if (module == nullptr || !ResolveGameDefinition(module, gameDefinition)) {
        platform.showWarning(kWarningCaption, kGameDefinitionWarning);
        platform.exitProcess(-1);
    }
}

}  // namespace brassvane
