#include "game/GameDefinition.h"

#include <array>

#include "game/GamePatterns.h"
#include "game/HostMemory.h"
#include "game/PatternScanKernel.h"
#include "game/PatternScanner.h"
#include "game/PlacesRecord.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane {

GameDefinition gameDefinition;

ImageHeader ReadImageHeader(const std::uint8_t* moduleBase) {
    // After the 4-byte signature: the file header's TimeDateStamp at +8, and the optional
    // header (from +24, PE32+) with AddressOfEntryPoint at its +16, SizeOfImage at +56 and
    // CheckSum at +64.
    const std::uint8_t* nt = moduleBase + ReadHost<std::int32_t>(moduleBase + 0x3C);
    const std::uint8_t* optional = nt + 24;
    return {ReadHost<std::uint32_t>(nt + 8), ReadHost<std::uint32_t>(optional + 56),
            ReadHost<std::uint32_t>(optional + 64), ReadHost<std::uint32_t>(optional + 16)};
}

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
        // The name: 8 bytes at +0, zero-padded when shorter.
        std::string name(reinterpret_cast<const char*>(header), 8);
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        ranges.push_back({moduleBase + ReadHost<std::uint32_t>(header + 12),
                          ReadHost<std::uint32_t>(header + 8), std::move(name)});
    }
    return ranges;
}

namespace {

// Every place named, none found yet.
BindingReport NothingFound() {
    BindingReport report;
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row)
        report.places[row].name = kGamePatterns[row].name;
    return report;
}

}  // namespace

std::uint8_t* AddressOfMatch(const PatternEntry& entry, std::uint8_t* match) {
    std::uint8_t* address = match + entry.instructionLength;
    if (entry.relative)
        address += ReadHost<std::int32_t>(match + entry.displacementOffset);
    return address;
}

BindingReport ResolveGameDefinition(std::uint8_t* moduleBase, GameDefinition& definition) {
    GameDefinition found;
    found.HostModuleBase = moduleBase;
    BindingReport report = NothingFound();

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
            std::uint8_t* address = AddressOfMatch(entry, match);
            found.*entry.target = address;
            report.places[open[i]].address = address;
            report.places[open[i]].match = match;
            report.places[open[i]].section = range.name;
        }
        open = std::move(stillOpen);
    }
    if (!open.empty())
        return report;
    definition = found;
    report.complete = true;
    return report;
}

namespace {

// Why the places were or were not taken from the record, for the log; empty when there is
// no folder to keep one in.
struct RecordOutcome {
    bool used = false;
    std::string why;
};

RecordOutcome TryPlacesRecord(const std::u16string& path, std::uint8_t* module,
                              BindingReport& report) {
    if (path.empty())
        return {false, {}};
    std::string text;
    std::uint32_t error = 0;
    // One byte past the limit, so that a longer file is seen to be one.
    if (!CurrentPlatform().readFile(path.c_str(), kPlacesRecordLimit + 1, text, error)) {
        // The loader's and the file system's "not found": the file, or its folder.
        if (error == 2 || error == 3)
            return {false, "does not exist yet"};
        return {false, "could not be read (" + DescribeSystemError(error) + ")"};
    }
    const PlacesRecordCheck check = CheckPlacesRecord(text, module, gameDefinition, report);
    return {static_cast<bool>(check), DescribePlacesRecordCheck(check)};
}

void LogBinding(const std::uint8_t* module, const BindingReport& report,
                const RecordOutcome& record) {
    if (module == nullptr) {
        Log("binding: no module named DarkSoulsIII.exe in this process, so none of the "
            "thirteen places can be found:");
    } else {
        Log(report.complete ? "binding: every place found in DarkSoulsIII.exe"
                            : "binding: some places were not found in DarkSoulsIII.exe; this "
                              "build of the game is not the one the mod knows");
    }
    if (module != nullptr && record.used) {
        Log(Format("binding: %s %s: the game was not scanned", Utf8(kPlacesRecordFileName).c_str(),
                   record.why.c_str()));
    } else if (module != nullptr) {
        if (record.why.empty()) {
            Log("binding: scanned the whole game (no folder to keep a record of the places in)");
        } else {
            Log(Format("binding: scanned the whole game: %s %s",
                       Utf8(kPlacesRecordFileName).c_str(), record.why.c_str()));
        }
        Log("binding: scanned with " + scan::DescribeKernelChoice(scan::KernelChosen()));
    }
    for (const PlaceFound& place : report.places) {
        if (place.address == nullptr) {
            Log(Format("  %-22s not found", place.name));
        } else {
            Log(Format("  %-22s DarkSoulsIII.exe+0x%llX in %s", place.name,
                       static_cast<unsigned long long>(place.address - module),
                       place.section.c_str()));
        }
    }
}

}  // namespace

Binding EstablishGameDefinition(const std::u16string& placesRecord) {
    Platform& platform = CurrentPlatform();
    auto* module = const_cast<std::uint8_t*>(platform.loadedModule(u"DarkSoulsIII.exe"));
    BindingReport report = NothingFound();
    RecordOutcome record;
    if (module != nullptr) {
        record = TryPlacesRecord(placesRecord, module, report);
        if (!record.used)
            report = ResolveGameDefinition(module, gameDefinition);
    }
    LogBinding(module, report, record);
    if (!report.complete) {
        Log("showing the warning box, then the game exits");
        ProcessLog().Flush();  // on disk before the box: the game ends after it
        platform.showWarning(kWarningCaption, kGameDefinitionWarning);
        platform.exitProcess(-1);
        return {};
    }
    Binding binding;
    binding.module = module;
    binding.scanned = !record.used;
    for (std::size_t row = 0; row < report.places.size(); ++row)
        binding.matches[row] = static_cast<std::uint32_t>(report.places[row].match - module);
    return binding;
}

}  // namespace brassvane
