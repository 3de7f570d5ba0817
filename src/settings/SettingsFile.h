// brassVane.ini: read once at attach into the settings record, created with commented
// defaults when it is missing. It is opened by its bare name, so it lives in the game
// process's working directory, and it is never rewritten once it exists.
#pragma once

#include <cstdint>
#include <string_view>

namespace brassvane {

inline constexpr const char* kSettingsFileName = "brassVane.ini";

// The file written on first start, with "\n" line ends.
extern const std::string_view DefaultSettingsText;

// How the settings came to be, for the log.
struct SettingsReport {
    enum Outcome { Read, CreatedWithDefaults, Unreadable } outcome = Unreadable;
    // Per key, in the order expandedShops, delayLoad, upgradeWithMe,
    // experimentalFeatures, dll: whether the file has it (an absent key reads as empty).
    bool inFile[5] = {};
};

// Fills `settings` from brassVane.ini, writing the default file first when there is
// none. Leaves the initial values when no file can be read at all.
SettingsReport loadSettings();

// True only for exactly "true".
bool parseFlag(std::string_view value);

// The delay of a delayLoad value: its leading decimal integer, made positive, in
// milliseconds. Delays beyond what 32 bits of milliseconds hold (about 24.8 days)
// become the longest one they hold.
std::int32_t parseDelayMs(std::string_view value);

}  // namespace brassvane
