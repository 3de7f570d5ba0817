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
#include "game/GameDefinition.h"
#include "game/GamePatterns.h"
#include "game/PlacesRecord.h"

namespace {

using namespace brassvane;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

struct Fixture {
    testing::GameImage game;
    GameDefinition scanned;
    std::string valid;

    Fixture() {
        std::uint8_t* base = game.Image().Base();
        const BindingReport report = ResolveGameDefinition(base, scanned);
        Require(report.complete);
        PlaceOffsets offsets{};
        for (std::size_t row = 0; row < offsets.size(); ++row)
            offsets[row] = static_cast<std::uint32_t>(report.places[row].match - base);
        valid = PlacesRecordText(base, offsets, "2026-12-14 04:40:12");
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

    GameDefinition definition;
    BindingReport report;
    const PlacesRecordCheck check =
        CheckPlacesRecord(text, fixture.game.Image().Base(), definition, report);
    static_cast<void>(DescribePlacesRecordCheck(check));
    if (!check) {
        Require(definition.HostModuleBase == nullptr && !report.complete);
        return 0;
    }
    Require(report.complete);
    for (const PatternEntry& entry : kGamePatterns)
        Require(definition.*entry.target == fixture.scanned.*entry.target);
    return 0;
}
