// brassVane.places: where a scan of the whole game found the thirteen places, kept beside
// the log so that the next start of the same build reads a few bytes at each place instead
// of the whole image. The game's build only changes with an update, and reading the whole
// image costs the game's start one pass over tens of MiB (on Windows, every page of the
// program faulted in from the file).
//
// The record is plain text a player can read, sealed by the SHA-256 of every byte above its
// last line: only a record this library wrote, unchanged, is believed at all. A record
// changed in any byte, however well its places would still match, could name a later copy
// of a pattern, which a scan never gives. Beyond the seal it is trusted only as far as it
// is checked: the build it names must be this image's (its header's stamps and section
// table), the pattern set it names must be this library's, and every place's pattern must
// match at its offset, inside the image and inside one of its sections. Anything else, and
// the game is scanned as if there were no record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/GamePatterns.h"
#include "game/PeImage.h"
#include "platform/Platform.h"

namespace brassvane {

inline constexpr char16_t kPlacesRecordFileName[] = u"brassVane.places";

// A record is about a kilobyte; anything much longer is not one.
inline constexpr std::size_t kPlacesRecordLimit = 16 << 10;

// Why a record was or was not used.
struct PlacesRecordCheck {
    enum Outcome {
        Used,
        NotThere,           // no file (or no folder) at the path
        Unreadable,         // it could not be read (`error`)
        TooLong,            // longer than kPlacesRecordLimit: not a record
        HoldsNul,           // NUL bytes: not a record
        NoLineEnds,         // no line feed at all, and not the start of a record
        Malformed,          // not a record, or one this library cannot read (`line`)
        Truncated,          // it stops before its end
        Changed,            // its seal does not match its bytes
        AnotherBuild,       // written for another build of the game
        AnotherPatternSet,  // written by a library that looks for other patterns
        OutsideTheImage,    // `row`'s offset is outside the image or its sections
        NoLongerMatches,    // `row`'s pattern does not match at its offset
        RefersOutside,      // `row`'s instruction there refers outside every section
    } outcome = Malformed;
    std::size_t line = 0;    // Malformed: the first line that is not as it must be, from 1
    std::size_t row = 0;     // OutsideTheImage, NoLongerMatches, RefersOutside: the place
    SystemError error;       // Unreadable: the system's error
    std::string written;     // the date the record gives, once it got that far
    PlaceOffsets matches{};  // Used: where each row's pattern stands, checked
    explicit operator bool() const { return outcome == Used; }
};

// Reads the record at `path` and checks it against `image`.
PlacesRecordCheck TryPlacesRecord(const std::u16string& path, const PeImage& image);

// Checks the text of a record against `image`, reading the image only inside its sections.
PlacesRecordCheck CheckPlacesRecord(std::string_view text, const PeImage& image);

// The check's outcome as the log tells it: "was used" or why it was not.
std::string DescribePlacesRecordCheck(const PlacesRecordCheck& check);

// The record of `matches` (each row's match, as an offset into the image) for the build
// `image` is; `written` is the local date and time it is written.
std::string PlacesRecordText(const PeImage& image, const PlaceOffsets& matches,
                             std::string_view written);

// `body` with its seal, the line that makes it a record this library wrote.
std::string SealPlacesRecord(std::string body);

// Writes the record of `matches` in `image` to `path`, whole or not at all: no error, or
// the system's.
SystemError WritePlacesRecord(const std::u16string& path, const PeImage& image,
                              const PlaceOffsets& matches);

// Writes the record of a scan of the module mapped at `module` to `path`, and logs whether
// it was written; a binding that failed (no module) writes nothing.
void KeepPlacesRecord(const std::u16string& path, const std::uint8_t* module,
                      const PlaceOffsets& matches);

}  // namespace brassvane
