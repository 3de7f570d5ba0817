#include "check/Check.h"

#include <filesystem>
#include <system_error>

#include "check/ImageFile.h"
#include "check/NearMatches.h"
#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane::check {

namespace {

// Near matches shown for each place not found.
constexpr std::size_t kNearMatches = 3;
// Differing bytes listed for each near match; past that, how many more.
constexpr std::size_t kDifferencesListed = 12;
// Enough of a program's file to hold where its NT headers are and its SizeOfImage.
constexpr std::size_t kHeadBytes = 4096;

CheckResult Unchecked(const std::string& program, const std::string& why) {
    return {NotChecked, {"verdict: " + program + " could not be checked: " + why}};
}

// "near: DarkSoulsIII.exe+0x18B0 in .text, 78 of 79 fixed bytes; differing: +14 B8 not A0":
// each differing byte by its place in the pattern, what stands there and what the pattern
// has.
std::string DescribeNearMatch(const NearMatch& near, const PeImage& image,
                              const ParsedPattern& pattern) {
    std::string line = Format(
        "    near: DarkSoulsIII.exe+0x%X in %s, %zu of %zu fixed bytes", near.offset,
        PrintableName(image.Sections()[near.section].name).c_str(), near.matching, near.fixed);
    for (std::size_t k = 0; k < near.differing.size() && k < kDifferencesListed; ++k) {
        const auto& [at, found] = near.differing[k];
        line += Format("%s +%zu %02X not %02X", k == 0 ? "; differing:" : ",", at, found,
                       static_cast<unsigned>(pattern[at]));
    }
    if (near.differing.size() > kDifferencesListed)
        line += Format(" and %zu more", near.differing.size() - kDifferencesListed);
    return line;
}

}  // namespace

std::optional<CheckOptions> ParseArguments(std::span<const std::string> arguments) {
    CheckOptions options;
    bool programGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--record") {
            if (options.recordFolder || i + 1 == arguments.size())
                return std::nullopt;
            options.recordFolder = arguments[++i];
        } else if (arguments[i].starts_with("-") || programGiven || arguments[i].empty()) {
            return std::nullopt;
        } else {
            options.program = arguments[i];
            programGiven = true;
        }
    }
    return options;
}

CheckResult RunCheck(const CheckOptions& options) {
    const std::string& program = options.program;
    const std::u16string path = AnsiToUtf16(program);
    const std::filesystem::path where(path);
    std::error_code failed;
    if (std::filesystem::is_directory(where, failed))
        return Unchecked(program, "it is a folder, not the game's program");
    // The head first, for the image's size: the file is then read into a buffer that can
    // hold its image, and laid out where it lies.
    const std::uint64_t size = std::filesystem::file_size(where, failed);
    std::string head, file;
    std::uint32_t error = 0;
    if (!failed && CurrentPlatform().readFile(path.c_str(), kHeadBytes, head, error))
        file.reserve(ReadBufferFor(head, size));
    // One byte past the largest image, so that a longer file is seen to be one. Shared for
    // reading and writing, so that the running game, or an update still writing the file,
    // does not lock the check out.
    if (!CurrentPlatform().readFile(path.c_str(), std::size_t{kLargestImage} + 1, file, error)) {
        if (error == 2 || error == 3)
            return Unchecked(program, "there is no such file");
        return Unchecked(program, "it could not be read (" + DescribeSystemError(error) + ")");
    }
    if (file.size() > kLargestImage)
        return Unchecked(program, "it is larger than any game's program (over 1 GiB)");
    LaidOutImage laidOut = LayOutImageFile(std::move(file));
    if (!laidOut)
        return Unchecked(program, laidOut.refusal);

    std::uint8_t* base = laidOut.Base();
    const PeImage image(base, laidOut.bytes.size());
    CheckResult result;
    result.lines.push_back("game: " + program + ", " + image.DescribeBuild());
    GameDefinition definition;
    const BindingReport report = ResolveGameDefinition(base, definition);
    std::string missing;
    for (std::size_t row = 0; row < report.places.size(); ++row) {
        const PlaceFound& place = report.places[row];
        result.lines.push_back(DescribePlace(place, base));
        if (place.address != nullptr)
            continue;
        missing += (missing.empty() ? "" : ", ") + std::string(place.name);
        const ParsedPattern pattern = ParsePattern(kGamePatterns[row].pattern);
        bool any = false;
        for (const NearMatch& near : NearestMatches(image, pattern, kNearMatches)) {
            // Fewer than half of the fixed bytes is chance, not the code that moved.
            if (2 * near.matching < near.fixed)
                continue;
            result.lines.push_back(DescribeNearMatch(near, image, pattern));
            any = true;
        }
        if (!any)
            result.lines.push_back(
                "    near: nowhere holds even half of its pattern's fixed bytes");
    }

    std::string verdict;
    if (report.complete) {
        result.status = KnownBuild;
        verdict =
            Format("verdict: a build Brass Vane %s knows: every place found", BRASS_VANE_VERSION);
    } else {
        result.status = UnknownBuild;
        verdict = Format("verdict: a build Brass Vane %s does not know: not found: %s",
                         BRASS_VANE_VERSION, missing.c_str());
    }
    if (options.recordFolder) {
        const std::filesystem::path folder(AnsiToUtf16(*options.recordFolder));
        const std::u16string record = (folder / kPlacesRecordFileName).u16string();
        // Named as the player wrote the folder.
        const std::string shown =
            (std::filesystem::path(*options.recordFolder) / "brassVane.places").string();
        if (!report.complete) {
            verdict += "; no brassVane.places written";
        } else {
            const std::uint32_t written =
                WritePlacesRecord(record, image, MatchOffsets(report, base));
            verdict += written == 0 ? "; brassVane.places written to " + shown
                                    : "; brassVane.places could not be written to " + shown + " (" +
                                          DescribeSystemError(written) + ")";
        }
    }
    result.lines.push_back(verdict);
    return result;
}

}  // namespace brassvane::check
