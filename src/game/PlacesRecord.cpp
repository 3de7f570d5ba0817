#include "game/PlacesRecord.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "game/GamePatterns.h"
#include "game/PatternScanKernel.h"
#include "game/PatternScanner.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane {

namespace {

constexpr std::string_view kFormatLine = "record 1";
constexpr std::string_view kEndLine = "end";

constexpr std::string_view kHeading =
    "; Brass Vane: where the last scan of the whole game found the places it needs, in this\n"
    "; build of DarkSoulsIII.exe (offsets into the program's image). Every start checks each\n"
    "; place against its pattern before using it, and scans the game again when the build or\n"
    "; a place does not hold. Deleting this file is harmless: the next start scans again.\n";

// A section's name as one word: bytes outside printable ASCII, and the backslash, as \xNN.
std::string SectionWord(std::string_view name) {
    std::string word;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '\\') {
            word += c;
        } else {
            word += Format("\\x%02X", byte);
        }
    }
    return word.empty() ? "\\x00" : word;
}

// The lines that name the build mapped at `moduleBase`, of its header and its sections: the
// header's stamps, then one line per section. Two builds that agree on all of them are
// taken for one.
std::vector<std::string> BuildLines(const std::uint8_t* moduleBase, const ImageHeader& header,
                                    const std::vector<ImageRange>& sections) {
    std::vector<std::string> lines;
    lines.push_back(Format(
        "build TimeDateStamp 0x%08X SizeOfImage 0x%X CheckSum 0x%08X "
        "EntryPoint 0x%X",
        header.timeDateStamp, header.sizeOfImage, header.checkSum, header.addressOfEntryPoint));
    for (const ImageRange& section : sections) {
        lines.push_back(Format("section %s 0x%X 0x%X", SectionWord(section.name).c_str(),
                               static_cast<unsigned>(section.start - moduleBase), section.length));
    }
    return lines;
}

std::string PatternsLine() {
    return Format("patterns %016llX", static_cast<unsigned long long>(kPatternSetIdentity));
}

// "0x" and one to eight hex digits, either case.
std::optional<std::uint32_t> ParseOffset(std::string_view text) {
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || text[1] != 'x')
        return std::nullopt;
    const char* const end = text.data() + text.size();
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(text.data() + 2, end, value, 16);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// The record's lines one by one, comments skipped, with whether the text ran out.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line that is not a comment, its line end taken off; nothing at the end.
    std::optional<std::string_view> Next() {
        while (at_ < text_.size()) {
            const std::size_t end = text_.find('\n', at_);
            terminated_ = end != std::string_view::npos;
            std::string_view line = text_.substr(at_, terminated_ ? end - at_ : std::string::npos);
            at_ = terminated_ ? end + 1 : text_.size();
            ++number_;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!line.starts_with(';'))
                return line;
        }
        return std::nullopt;
    }
    std::size_t Number() const { return number_; }
    // The last line read had no line end: the text may have been cut inside it.
    bool LastCut() const { return !terminated_; }
    // Nothing but empty lines after the last one read.
    bool OnlyBlankAfter() const {
        return text_.substr(at_).find_first_not_of("\r\n") == std::string_view::npos;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0, number_ = 0;
    bool terminated_ = true;
};

}  // namespace

std::string PlacesRecordText(const std::uint8_t* moduleBase, const PlaceOffsets& matches,
                             std::string_view written) {
    std::string text(kHeading);
    text += kFormatLine;
    text += "\nwritten ";
    text += written;
    text += '\n';
    for (const std::string& line :
         BuildLines(moduleBase, ReadImageHeader(moduleBase), ImageSections(moduleBase)))
        text += line + '\n';
    text += PatternsLine() + '\n';
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row)
        text += Format("place %s 0x%X\n", kGamePatterns[row].name, matches[row]);
    text += kEndLine;
    text += '\n';
    return text;
}

PlacesRecordCheck CheckPlacesRecord(std::string_view text, std::uint8_t* moduleBase,
                                    GameDefinition& definition, BindingReport& report) {
    PlacesRecordCheck check;
    if (text.size() > kPlacesRecordLimit)
        return check;  // Malformed, at no line in particular
    Lines lines(text);
    // Reads the next line; false, with the outcome set, when it is not there or not as
    // `expected` says.
    std::string_view line;
    const auto next = [&](auto expected, PlacesRecordCheck::Outcome otherwise) {
        const std::optional<std::string_view> read = lines.Next();
        if (!read) {
            check.outcome = PlacesRecordCheck::Truncated;
            return false;
        }
        line = *read;
        if (expected(line))
            return true;
        check.outcome = lines.LastCut() ? PlacesRecordCheck::Truncated : otherwise;
        check.line = lines.Number();
        return false;
    };
    const auto is = [](std::string_view wanted) {
        return [wanted](std::string_view got) { return got == wanted; };
    };
    using Check = PlacesRecordCheck;

    if (!next(is(kFormatLine), Check::Malformed))
        return check;
    if (!next([](std::string_view got) { return got.starts_with("written "); }, Check::Malformed))
        return check;
    // Told in the log as it stands, so only as printable text.
    for (const char c : line.substr(8, 64))
        check.written += c >= ' ' && c <= '~' ? c : '?';
    // The build: its line and its sections' lines, all as this image's.
    const auto any = [](std::string_view) { return true; };
    std::vector<std::string_view> build;
    if (!next([](std::string_view got) { return got.starts_with("build "); }, Check::Malformed))
        return check;
    do {
        build.push_back(line);
        if (!next(any, Check::Malformed))
            return check;
    } while (line.starts_with("section "));
    // The header and the section table, read once for the build and for the places.
    const ImageHeader header = ReadImageHeader(moduleBase);
    const std::vector<ImageRange> sections = ImageSections(moduleBase);
    const std::vector<std::string> expected = BuildLines(moduleBase, header, sections);
    if (!std::equal(build.begin(), build.end(), expected.begin(), expected.end())) {
        check.outcome = lines.LastCut() ? Check::Truncated : Check::AnotherBuild;
        return check;
    }
    if (line != PatternsLine()) {
        check.outcome = lines.LastCut() ? Check::Truncated : Check::AnotherPatternSet;
        check.line = lines.Number();
        return check;
    }
    PlaceOffsets offsets{};
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        const std::string prefix = Format("place %s ", kGamePatterns[row].name);
        std::optional<std::uint32_t> offset;
        const auto place = [&](std::string_view got) {
            if (got.starts_with(prefix))
                offset = ParseOffset(got.substr(prefix.size()));
            return offset.has_value();
        };
        if (!next(place, Check::Malformed))
            return check;
        offsets[row] = *offset;
    }
    // The end line, and nothing after it: a record cut short never passes.
    if (!next(is(kEndLine), Check::Malformed))
        return check;
    if (!lines.OnlyBlankAfter()) {
        check.outcome = Check::Malformed;
        check.line = lines.Number() + 1;
        return check;
    }

    // Every place inside the image and inside one section before a byte of it is read, and
    // its pattern whole at its offset.
    const std::uint64_t imageSize = header.sizeOfImage;
    GameDefinition found;
    found.HostModuleBase = moduleBase;
    BindingReport placed;
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        const PatternEntry& entry = kGamePatterns[row];
        const ParsedPattern pattern = ParsePattern(entry.pattern);
        const std::uint64_t start = offsets[row], end = start + pattern.size();
        const auto holds = [&](const ImageRange& section) {
            const auto from = static_cast<std::uint64_t>(section.start - moduleBase);
            return start >= from && end <= from + section.length;
        };
        const auto holder = std::find_if(sections.begin(), sections.end(), holds);
        check.row = row;
        if (end > imageSize || holder == sections.end()) {
            check.outcome = Check::OutsideTheImage;
            return check;
        }
        std::uint8_t* match = moduleBase + start;
        if (scan::FindPatternPlain(match, static_cast<std::uint32_t>(pattern.size()), pattern) !=
            match) {
            check.outcome = Check::NoLongerMatches;
            return check;
        }
        std::uint8_t* address = AddressOfMatch(entry, match);
        found.*entry.target = address;
        placed.places[row] = {entry.name, address, match, holder->name};
    }
    placed.complete = true;
    definition = found;
    report = placed;
    check.outcome = Check::Used;
    check.row = 0;
    return check;
}

void KeepPlacesRecord(const std::u16string& path, const Binding& binding) {
    if (binding.module == nullptr)
        return;  // a binding that failed found nothing to keep
    Platform& platform = CurrentPlatform();
    const std::string text =
        PlacesRecordText(binding.module, binding.matches, platform.localDateTime());
    const std::uint32_t error = platform.replaceFile(path.c_str(), text);
    if (error == 0) {
        Log(Format("places record: the places found written to %s", Utf8(path).c_str()));
    } else {
        Log(
            Format("places record: could not be written to %s (%s); the next start scans the "
                   "game again",
                   Utf8(path).c_str(), DescribeSystemError(error).c_str()));
    }
}

std::string DescribePlacesRecordCheck(const PlacesRecordCheck& check) {
    const char* place = kGamePatterns[check.row < kGamePatterns.size() ? check.row : 0].name;
    switch (check.outcome) {
        case PlacesRecordCheck::Used:
            return Format("was used (written %s), each place checked against its pattern",
                          check.written.c_str());
        case PlacesRecordCheck::Malformed:
            return check.line == 0
                       ? std::string("is not a record Brass Vane can read")
                       : Format("is not a record Brass Vane can read (line %zu)", check.line);
        case PlacesRecordCheck::Truncated:
            return "stops before its end";
        case PlacesRecordCheck::AnotherBuild:
            return "was written for another build of the game";
        case PlacesRecordCheck::AnotherPatternSet:
            return "was written by a Brass Vane that looks for other patterns";
        case PlacesRecordCheck::OutsideTheImage:
            return Format("puts %s outside the game's image or its sections", place);
        case PlacesRecordCheck::NoLongerMatches:
            return Format("puts %s where its pattern no longer matches", place);
    }
    return {};
}

}  // namespace brassvane
