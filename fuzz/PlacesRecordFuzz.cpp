// Feeds arbitrary records of the places to their reader, against a synthetic game image
// whose bytes end where its allocation ends, so that any read outside it is caught. Half
// the inputs are byte edits of a record that holds, and half of those are sealed again
// as the library seals, so that the fuzzer reaches the checks behind the seal, of every
// place and not only the first lines. Whatever the record says, a record that is used
// binds each place exactly where the scan binds it: each pattern stands once here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixtures/GameImage.h"
#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"

namespace {

using namespace brassvane;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

struct Fixture {
    testing::GameImage game;
    PlaceOffsets scanned{};
    std::string valid;

    Fixture() {
        std::uint8_t* base = game.Image().Base();
        GameDefinition definition;
        const BindingReport report = ResolveGameDefinition(base, definition);
        Require(report.complete);
        for (std::size_t row = 0; row < scanned.size(); ++row)
            scanned[row] = static_cast<std::uint32_t>(report.places[row].match - base);
        valid = PlacesRecordText(PeImage(base), scanned, "2026-12-14 04:40:12");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0)
        return 0;
    std::string text;
    if ((data[0] & 1) != 0) {
        // Edits: two bytes of position (past the end appends), one byte of value.
        text = fixture.valid;
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            const std::size_t at = (data[i] | std::size_t{data[i + 1]} << 8) % (text.size() + 1);
            const char value = static_cast<char>(data[i + 2]);
            if (at == text.size())
                text.push_back(value);
            else
                text[at] = value;
        }
        const std::size_t seal = text.rfind("\nsha256 ");
        if ((data[0] & 2) != 0 && seal != std::string::npos)
            text = SealPlacesRecord(text.substr(0, seal + 1));
    } else {
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }

    const PlacesRecordCheck check = CheckPlacesRecord(text, PeImage(fixture.game.Image().Base()));
    static_cast<void>(DescribePlacesRecordCheck(check));
    Require(!check || check.matches == fixture.scanned);
    return 0;
}
