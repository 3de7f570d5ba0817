/*
 * Turns pattern matches in the mapped game into the addresses the mod works through. Matches come
 * either from a scan of the image's sections or from recorded offsets, and both routes end in the
 * same resolving step, so a recorded place passes the same section checks as a scanned one. The
 * binding looks up the module, tries the record, resolves, logs the report, and then either
 * returns the match offsets or warns and exits. Arrays of matches, report places and offsets share
 * the row order of kGamePatterns, so one index means the same place in each.
 */
#include "game/Binding.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/Log.h"
#include "platform/Platform.h"
#include "scan/PatternScanner.h"

namespace brassvane {

namespace {

// Each row's match, or null, and the section that holds it.
struct Matches {
    std::array<std::uint8_t*, kGamePatterns.size()> at{};
    std::array<std::string, kGamePatterns.size()> section;
};

// The report of `matches`, every place resolved as its row says; only when every one was
// found is `definition` written.
BindingReport Resolve(std::uint8_t* module, const PeImage& image, const Matches& matches,
                      GameDefinition& definition) {
    // Filled apart from `definition`, so a build with some places missing leaves the caller's
    // definition as it was instead of half written.
    GameDefinition resolved;
    resolved.HostModuleBase = module;
    BindingReport report;
    report.complete = true;
    // A missing row does not end the loop: the remaining rows are still resolved, so the log can
    // tell the state of each place.
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        const PatternEntry& entry = kGamePatterns[row];
        report.places[row].name = entry.name;
        if (matches.at[row] == nullptr) {
            report.complete = false;
            continue;
        }
        // For GameDataRoot, a match at 0x2A3 with instruction length 7 and a displacement of
        // 0xE1D66 gives 0x2A3 + 7 + 0xE1D66 = 0xE2010. Rows that are not relative have length 0
        // and resolve to the match itself.
        const std::int64_t offset =
            ResolvedOffset(entry, module, static_cast<std::uint32_t>(matches.at[row] - module));
        std::uint8_t* address = module + offset;
        PlaceFound& place = report.places[row];
        place.address = address;
        place.match = matches.at[row];
        place.section = matches.section[row];
        place.relative = entry.relative;
        // Only an address an instruction reads may lie in another section than its match,
        // and it must lie in one.
        if (entry.relative) {
            // The sign is tested before the cast, because a target below the image, such as -0x10,
            // would turn into a huge unsigned offset.
            const ImageSection* holder =
                offset >= 0 ? image.SectionHolding(static_cast<std::uint64_t>(offset), 1) : nullptr;
            if (holder == nullptr) {
                // The address is cleared so the place counts as not found, while match and section
                // stay set for DescribePlace to report.
                place.address = nullptr;
                place.refersOutside = address;
                report.complete = false;
                continue;
            }
            place.addressSection = holder->name;
        }
        resolved.*entry.target = address;
    }
    if (report.complete)
        definition = resolved;
    return report;
}

// The places a record holds, as a scan that found them there would give them.
BindingReport ResolveRecorded(std::uint8_t* module, const PeImage& image,
                              const PlaceOffsets& offsets, GameDefinition& definition) {
    Matches matches;
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        // The record's check found each place inside a section; a place outside one is
        // not found, so the binding never rests on a place it did not check.
        const ImageSection* holder =
            image.SectionHolding(offsets[row], kGamePatterns[row].pattern.size());
        // The row's match stays null, which makes Resolve mark the whole report incomplete.
        if (holder == nullptr)
            continue;
        matches.at[row] = module + offsets[row];
        matches.section[row] = holder->name;
    }
    return Resolve(module, image, matches, definition);
}

void LogBinding(const std::uint8_t* module, const BindingReport& report,
                const std::optional<PlacesRecordCheck>& record) {
    if (module == nullptr) {
        Log("binding: no module named DarkSoulsIII.exe in this process, so none of the "
            "thirteen places can be found:");
    } else {
        Log(report.complete ? "binding: every place found in DarkSoulsIII.exe"
                            : "binding: some places were not found in DarkSoulsIII.exe; this "
                              "build of the game is not the one the mod knows");
    }
    const std::string recordName = Utf8(kPlacesRecordFileName);
    // Two questions in one: whether a record was tried at all, then whether its check held. A
    // record that was tried and refused falls through to the scan messages, which give the reason.
    if (module != nullptr && record && *record) {
        Log(Format("binding: %s %s: the game was not scanned", recordName.c_str(),
                   DescribePlacesRecordCheck(*record).c_str()));
    } else if (module != nullptr) {
        if (record) {
            Log(Format("binding: scanned the whole game: %s %s", recordName.c_str(),
                       DescribePlacesRecordCheck(*record).c_str()));
        } else {
            Log("binding: scanned the whole game (no folder to keep a record of the places in)");
        }
        Log(Format("binding: scanned with %s, the filter this processor and its system run",
                   ScanKernelName(ChosenScanKernel())));
    }
    // With no module this is still sound: each place then has neither an address nor an outside
    // target, so DescribePlace returns before it subtracts `module`.
    for (const PlaceFound& place : report.places)
        Log(DescribePlace(place, module, "DarkSoulsIII.exe"));
}

}  // namespace

std::string DescribePlace(const PlaceFound& place, const std::uint8_t* module,
                          std::string_view program) {
    const std::string name(program);
    // What an instruction reads may lie anywhere, below the image too.
    const auto within = [&](const std::uint8_t* address) {
        // Kept signed so that an address 0x10 below the module prints as "-0x10" and not as a
        // wrapped number.
        const std::ptrdiff_t offset = address - module;
        return Format("%s%s0x%llX", name.c_str(), offset < 0 ? "-" : "+",
                      static_cast<unsigned long long>(offset < 0 ? -offset : offset));
    };
    // Tested before the null address, since such a place has both, and the plain "not found" line
    // would lose where its instruction refers.
    if (place.refersOutside != nullptr) {
        return Format(
            "  %-22s not found: its pattern at %s in %s refers to %s, outside every "
            "section",
            place.name, within(place.match).c_str(), SectionWord(place.section).c_str(),
            within(place.refersOutside).c_str());
    }
    if (place.address == nullptr)
        return Format("  %-22s not found", place.name);
    std::string line = Format("  %-22s found at %s in %s", place.name, within(place.match).c_str(),
                              SectionWord(place.section).c_str());
    if (place.relative) {
        line += Format(", refers to %s in %s", within(place.address).c_str(),
                       SectionWord(place.addressSection).c_str());
    }
    return line;
}

// Keeps the match and not the resolved address, because Resolve needs the match to read the
// displacement again. In an incomplete report a match may be null, and the subtraction would have
// no meaning.
PlaceOffsets MatchOffsets(const BindingReport& report, const std::uint8_t* module) {
    PlaceOffsets offsets{};
    for (std::size_t row = 0; row < offsets.size(); ++row)
        offsets[row] = static_cast<std::uint32_t>(report.places[row].match - module);
    return offsets;
}

BindingReport ResolveGameDefinition(std::uint8_t* moduleBase, GameDefinition& definition) {
    const PeImage image(moduleBase);
    std::vector<ScanRange> ranges;
    // One range is pushed for each section, in order, so that a match's range number can later
    // serve as an index into the sections.
    for (const ImageSection& section : image.Sections())
        ranges.push_back({moduleBase + section.address, section.size});
    std::array<PatternView, kGamePatterns.size()> patterns{};
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row)
        patterns[row] = kGamePatterns[row].pattern;
    const std::vector<PatternMatch> found = FindPatterns(ranges, patterns);
    Matches matches;
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        if (found[row].address == nullptr)
            continue;
        // The image is ours to read, not to write; the places are host addresses the rest
        // of the mod writes through, so they are held as mutable pointers.
        matches.at[row] = const_cast<std::uint8_t*>(found[row].address);
        matches.section[row] = image.Sections()[found[row].range].name;
    }
    return Resolve(moduleBase, image, matches, definition);
}

Binding EstablishGameDefinition(const std::u16string& placesRecord) {
    Platform& platform = CurrentPlatform();
    auto* module = const_cast<std::uint8_t*>(platform.loadedModule(u"DarkSoulsIII.exe"));
    BindingReport report;
    // Named up front because without a module no resolver runs, and the log would have no names to
    // list.
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row)
        report.places[row].name = kGamePatterns[row].name;
    std::optional<PlacesRecordCheck> record;
    if (module != nullptr) {
        const PeImage image(module);
        if (!placesRecord.empty())
            record = TryPlacesRecord(placesRecord, image);
        // Either route writes the process-wide definition only when its report is complete.
        report = record && *record ? ResolveRecorded(module, image, record->matches, gameDefinition)
                                   : ResolveGameDefinition(module, gameDefinition);
    }
    LogBinding(module, report, record);
    if (!report.complete) {
        Log("showing the warning box, then the game exits");
        ProcessLog().Flush();  // on disk before the box: the game ends after it
        platform.showWarning(kWarningCaption, kGameDefinitionWarning);
        platform.exitProcess(-1);
        // Reached only if exitProcess comes back; the null module then tells the caller that the
        // binding failed.
        return {};
    }
    Binding binding;
    binding.module = module;
    binding.scanned = !(record && *record);
    // The early return above has ruled out an incomplete report, as MatchOffsets requires.
    binding.matches = MatchOffsets(report, module);
    return binding;
}

}  // namespace brassvane
