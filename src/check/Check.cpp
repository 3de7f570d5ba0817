#include "check/Check.h"

#include <string_view>
#include <vector>

#include "check/ImageFile.h"
#include "check/NearMatches.h"
#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/BuildName.h"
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

// The name of the file a path ends in, as the places are given as offsets into it.
std::u16string FileName(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(kFolderSeparators);
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// "near: DarkSoulsIII.exe+0x18B0 in .text, 78 of 79 fixed bytes; differing: +14 B8 not A0":
// each differing byte by its place in the pattern, what stands there and what the pattern
// has.
std::string DescribeNearMatch(const NearMatch& near, const PeImage& image, PatternView pattern,
                              const std::string& file) {
    std::string line =
        Format("    near: %s+0x%X in %s, %zu of %zu fixed bytes", file.c_str(), near.offset,
               SectionWord(image.Sections()[near.section].name).c_str(), near.matching, near.fixed);
    for (std::size_t k = 0; k < near.differing.size() && k < kDifferencesListed; ++k) {
        const auto& [at, found] = near.differing[k];
        line += Format("%s +%zu %02X not %02X", k == 0 ? "; differing:" : ",", at, found,
                       static_cast<unsigned>(pattern[at].value));
    }
    if (near.differing.size() > kDifferencesListed)
        line += Format(" and %zu more", near.differing.size() - kDifferencesListed);
    return line;
}

// Why a path could not be read, in a player's words.
std::string WhyNotRead(const FileRead& read) {
    switch (read.kind) {
        case FileRead::Folder:
            return "it is a folder, not the game's program";
        case FileRead::NotAFile:
            return "it is not a file but a pipe, a device or the like";
        case FileRead::File:
            break;
    }
    // Not found, the file or a folder of its path alike.
    if (read.error.NotFound())
        return "there is no such file";
    return "it could not be read (" + DescribeSystemError(read.error) + ")";
}

// The place lines, a line for each near match of a place not found, and the names of those
// not found; offsets into the file `file` names.
void TellPlaces(const BindingReport& report, const PeImage& image, bool nearMatches,
                const std::string& file, CheckResult& result, std::string& missing) {
    // Where the places found stand: code alike there is theirs, listed after the rest.
    std::vector<std::uint32_t> found;
    for (const PlaceFound& place : report.places) {
        if (place.address != nullptr)
            found.push_back(static_cast<std::uint32_t>(place.match - image.Base()));
    }
    for (std::size_t row = 0; row < report.places.size(); ++row) {
        const PlaceFound& place = report.places[row];
        result.lines.push_back(DescribePlace(place, image.Base(), file));
        if (place.address != nullptr)
            continue;
        missing += (missing.empty() ? "" : ", ") + std::string(place.name);
        // A pattern that stands whole, at an instruction that refers outside the program,
        // has no nearer match to show: its line says where it stands.
        if (!nearMatches || place.match != nullptr)
            continue;
        const PatternView pattern = kGamePatterns[row].pattern;
        bool any = false;
        for (const NearMatch& near : NearestMatches(image, pattern, kNearMatches, found)) {
            // Fewer than half of the fixed bytes is chance, not the code that moved.
            if (2 * near.matching < near.fixed)
                continue;
            result.lines.push_back(DescribeNearMatch(near, image, pattern, file));
            any = true;
        }
        if (!any)
            result.lines.push_back(
                "    near: nowhere holds even half of its pattern's fixed bytes");
    }
}

}  // namespace

std::optional<CheckOptions> ParseArguments(std::span<const std::u16string> arguments) {
    CheckOptions options;
    bool programGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--record") {
            if (options.recordFolder || i + 1 == arguments.size() || arguments[i + 1].empty())
                return std::nullopt;
            options.recordFolder = arguments[++i];
        } else if (arguments[i].starts_with(u"-") || arguments[i] == u"/?" || programGiven ||
                   arguments[i].empty()) {
            // "/?" is how Windows' own programs are asked for help.
            return std::nullopt;
        } else {
            options.program = arguments[i];
            programGiven = true;
        }
    }
    return options;
}

CheckResult RunCheck(const CheckOptions& options) {
    const std::string program = TextOfPath(options.program);
    const char16_t* const path = options.program.c_str();
    // The head first, for the image's size and the file's: the file is then read into a
    // buffer that can hold its image, and laid out where it lies. What is not a file, or is
    // larger than any game's program, is never read.
    FileBytes head, file;
    FileRead opened, read;
    if (!CurrentPlatform().readFile(path, kHeadBytes, head, opened))
        return Unchecked(program, WhyNotRead(opened));
    if (opened.size >= kLargestImage)
        return Unchecked(program, "it is larger than any game's program (1 GiB or more)");
    file.reserve(ReadBufferFor(View(head), opened.size));
    // Shared for reading and writing, so that the running game, or an update still writing
    // the file, does not lock the check out; no more than the length it had at first.
    if (!CurrentPlatform().readFile(path, static_cast<std::size_t>(opened.size), file, read))
        return Unchecked(program, WhyNotRead(read));
    if (read.size != opened.size || file.size() != read.size)
        return Unchecked(program,
                         "its length changed while it was read (is it still being "
                         "written?)");
    LaidOutImage laidOut = LayOutImageFile(std::move(file));
    if (!laidOut)
        return Unchecked(program, laidOut.refusal);

    std::uint8_t* base = laidOut.Base();
    const PeImage image(base, laidOut.bytes.size());
    const std::string name = TextOfPath(FileName(options.program));
    CheckResult result;
    result.lines.push_back("game: " + program + ", " + image.DescribeBuild());
    GameDefinition definition;
    const BindingReport report = ResolveGameDefinition(base, definition);
    bool anyFound = false;
    for (const PlaceFound& place : report.places)
        anyFound = anyFound || place.match != nullptr;
    // The near matches of a file that holds none of the places tell a maintainer nothing.
    std::string missing;
    TellPlaces(report, image, anyFound, name, result, missing);

    if (!anyFound) {
        result.status = NotTheGame;
        result.lines.push_back("verdict: " + program +
                               " is not the game's program: none of the places Brass Vane " +
                               BuildName() + " looks for stands in it");
        return result;
    }
    std::string verdict;
    if (report.complete) {
        result.status = KnownBuild;
        verdict = Format("verdict: a build Brass Vane %s knows: every place found", BuildName());
    } else {
        result.status = UnknownBuild;
        verdict = Format("verdict: a build Brass Vane %s does not know: not found: %s", BuildName(),
                         missing.c_str());
    }
    if (options.recordFolder) {
        // Joined as the folder's own path separates its folders, or as the system does.
        std::u16string record = *options.recordFolder;
        const std::size_t last = record.find_last_of(kFolderSeparators);
        if (last == std::u16string::npos || last + 1 != record.size())
            record += last == std::u16string::npos ? kFolderSeparator : record[last];
        record += kPlacesRecordFileName;
        const std::string shown = TextOfPath(record);
        if (!report.complete) {
            verdict += "; no brassVane.places written";
        } else if (const SystemError error =
                       WritePlacesRecord(record, image, MatchOffsets(report, base))) {
            result.status = RecordNotWritten;
            verdict += "; brassVane.places could not be written to " + shown + " (" +
                       DescribeSystemError(error) + ")";
        } else {
            verdict += "; brassVane.places written to " + shown;
        }
    }
    result.lines.push_back(verdict);
    return result;
}

}  // namespace brassvane::check
