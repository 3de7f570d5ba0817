#include "game/PlacesRecord.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "game/Sha256.h"
#include "log/Log.h"
#include "platform/Platform.h"
#include "scan/PatternScanner.h"

namespace brassvane {

namespace {

constexpr std::string_view kFormatLine = "record 1";
// The last line: the SHA-256 of every byte above it.
constexpr std::string_view kSealPrefix = "sha256 ";

constexpr std::string_view kHeading =
    "; Brass Vane: where the last scan of the whole game found the places it needs, in this\n"
    "; build of DarkSoulsIII.exe (offsets into the program's image). Every start checks each\n"
    "; place against its pattern before using it, and scans the game again when the build or\n"
    "; a place does not hold. Deleting this file is harmless: the next start scans again.\n"
    "; The last line is the SHA-256 of every byte above it: a record changed by hand is not\n"
    "; used.\n";

std::string SealLine(std::string_view sealed) {
    return std::string(kSealPrefix) + Sha256Hex(sealed) + '\n';
}

// The lines that name the build of `image`, of its header and its sections: the header's
// stamps, then one line per section. Two builds that agree on all of them are taken for
// one.
std::vector<std::string> BuildLines(const PeImage& image) {
    const PeHeaders& header = image.Headers();
    std::vector<std::string> lines;
    lines.push_back(Format(
        "build TimeDateStamp 0x%08X SizeOfImage 0x%X CheckSum 0x%08X "
        "EntryPoint 0x%X",
        header.timeDateStamp, header.sizeOfImage, header.checkSum, header.addressOfEntryPoint));
    for (const ImageSection& section : image.Sections()) {
        lines.push_back(Format("section %s 0x%X 0x%X", SectionWord(section.name).c_str(),
                               section.address, section.size));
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

// The lines of a sealed record's body one by one, comments skipped.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line that is not a comment, its line end taken off; nothing at the end.
    std::optional<std::string_view> Next() {
        while (at_ < text_.size()) {
            const std::size_t end = std::min(text_.find('\n', at_), text_.size());
            const std::string_view line = text_.substr(at_, end - at_);
            at_ = end + 1;
            ++number_;
            if (!line.starts_with(';'))
                return line;
        }
        return std::nullopt;
    }
    std::size_t Number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t at_ = 0, number_ = 0;
};

// Why a text is not a record this library wrote, unchanged, judged before a byte of it is
// believed; nothing when its seal holds. `body` receives the text above the seal.
std::optional<PlacesRecordCheck::Outcome> Unsealed(std::string_view text, std::string_view& body) {
    using Check = PlacesRecordCheck;
    if (text.size() > kPlacesRecordLimit)
        return Check::TooLong;
    if (text.find('\0') != std::string_view::npos)
        return Check::HoldsNul;
    const std::size_t sealAt = text.rfind("\n" + std::string(kSealPrefix));
    if (sealAt == std::string_view::npos) {
        // A record cut short (a crash while it was written, a full disk) begins as every
        // record does; anything else is no record at all.
        const bool begunAsARecord =
            text.substr(0, kHeading.size()) == kHeading.substr(0, text.size());
        if (begunAsARecord)
            return Check::Truncated;
        return text.find('\n') == std::string_view::npos ? Check::NoLineEnds : Check::Malformed;
    }
    const std::string_view seal = text.substr(sealAt + 1);
    if (seal.find('\n') == std::string_view::npos)
        return Check::Truncated;  // cut inside its last line
    body = text.substr(0, sealAt + 1);
    if (seal != SealLine(body))
        return Check::Changed;
    return std::nullopt;
}

}  // namespace

std::string PlacesRecordText(const PeImage& image, const PlaceOffsets& matches,
                             std::string_view written) {
    std::string text(kHeading);
    text += kFormatLine;
    text += "\nwritten ";
    text += written;
    text += '\n';
    for (const std::string& line : BuildLines(image))
        text += line + '\n';
    text += PatternsLine() + '\n';
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row)
        text += Format("place %s 0x%X\n", kGamePatterns[row].name, matches[row]);
    return SealPlacesRecord(std::move(text));
}

std::string SealPlacesRecord(std::string body) {
    return body + SealLine(body);
}

PlacesRecordCheck TryPlacesRecord(const std::u16string& path, const PeImage& image) {
    PlacesRecordCheck check;
    FileBytes text;
    FileRead read;
    // One byte past the limit, so that a longer file is seen to be one.
    if (!CurrentPlatform().readFile(path.c_str(), kPlacesRecordLimit + 1, text, read)) {
        check.outcome =
            read.error.NotFound() ? PlacesRecordCheck::NotThere : PlacesRecordCheck::Unreadable;
        check.error = read.error;
        return check;
    }
    return CheckPlacesRecord(View(text), image);
}

PlacesRecordCheck CheckPlacesRecord(std::string_view text, const PeImage& image) {
    using Check = PlacesRecordCheck;
    PlacesRecordCheck check;
    std::string_view body;
    if (const auto unsealed = Unsealed(text, body)) {
        check.outcome = *unsealed;
        return check;
    }
    // From here on the record is one this library wrote: what does not hold is another
    // build, another pattern set, a format it does not read, or a place gone from under it.
    Lines lines(body);
    // Reads the next line; false, with the outcome set, when it is not there or not as
    // `expected` says.
    std::string_view line;
    const auto next = [&](auto expected, Check::Outcome otherwise) {
        const std::optional<std::string_view> read = lines.Next();
        if (read && expected(*read)) {
            line = *read;
            return true;
        }
        check.outcome = otherwise;
        check.line = lines.Number() + (read ? 0 : 1);
        return false;
    };
    if (!next([](std::string_view got) { return got == kFormatLine; }, Check::Malformed))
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
    const std::vector<std::string> expected = BuildLines(image);
    if (!std::equal(build.begin(), build.end(), expected.begin(), expected.end())) {
        check.outcome = Check::AnotherBuild;
        return check;
    }
    if (line != PatternsLine()) {
        check.outcome = Check::AnotherPatternSet;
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
    if (lines.Next()) {  // nothing after the places but the seal
        check.outcome = Check::Malformed;
        check.line = lines.Number();
        return check;
    }

    // Every place inside the image and inside one section before a byte of it is read, and
    // its pattern whole at its offset.
    for (std::size_t row = 0; row < kGamePatterns.size(); ++row) {
        check.row = row;
        if (image.SectionHolding(offsets[row], kGamePatterns[row].pattern.size()) == nullptr) {
            check.outcome = Check::OutsideTheImage;
            return check;
        }
        const PatternEntry& entry = kGamePatterns[row];
        if (!PatternMatchesAt(image.Base() + offsets[row], entry.pattern)) {
            check.outcome = Check::NoLongerMatches;
            return check;
        }
        // As the scan would judge it: an instruction that refers outside the program is no
        // place of the game.
        const std::int64_t target = ResolvedOffset(entry, image.Base(), offsets[row]);
        if (entry.relative &&
            (target < 0 ||
             image.SectionHolding(static_cast<std::uint64_t>(target), 1) == nullptr)) {
            check.outcome = Check::RefersOutside;
            return check;
        }
    }
    check.outcome = Check::Used;
    check.row = 0;
    check.matches = offsets;
    return check;
}

SystemError WritePlacesRecord(const std::u16string& path, const PeImage& image,
                              const PlaceOffsets& matches) {
    Platform& platform = CurrentPlatform();
    return platform.replaceFile(path.c_str(),
                                PlacesRecordText(image, matches, platform.localDateTime()));
}

void KeepPlacesRecord(const std::u16string& path, const std::uint8_t* module,
                      const PlaceOffsets& matches) {
    if (module == nullptr)
        return;  // a binding that failed found nothing to keep
    const SystemError error = WritePlacesRecord(path, PeImage(module), matches);
    if (!error) {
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
        case PlacesRecordCheck::NotThere:
            return "does not exist yet";
        case PlacesRecordCheck::Unreadable:
            return "could not be read (" + DescribeSystemError(check.error) + ")";
        case PlacesRecordCheck::TooLong:
            return Format("is not a record: it is longer than %zu bytes", kPlacesRecordLimit);
        case PlacesRecordCheck::HoldsNul:
            return "is not a record: it holds NUL bytes";
        case PlacesRecordCheck::NoLineEnds:
            return "is not a record: it has no line ends";
        case PlacesRecordCheck::Changed:
            return "was changed after Brass Vane wrote it: its checksum does not match";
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
        case PlacesRecordCheck::RefersOutside:
            return Format(
                "puts %s where its instruction refers outside every section of the "
                "game",
                place);
    }
    return {};
}

}  // namespace brassvane
