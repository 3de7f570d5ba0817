// brassVane.ini: read once at attach into the settings record, created with commented
// defaults when it is missing. It is opened by its bare name, so it lives in the game
// process's working directory, and it is never rewritten once it exists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "settings/Settings.h"

namespace brassvane {

inline constexpr const char* kSettingsFileName = "brassVane.ini";

// The library's own section; the log names its keys without it.
inline constexpr std::string_view kOwnSection = "BRASSVANE";

// The file written on first start, with "\n" line ends.
extern const std::string_view DefaultSettingsText;

// True only for exactly "true".
bool parseFlag(std::string_view value);

// The delay of a delayLoad value: its leading decimal integer, made positive, in
// milliseconds. Delays beyond what 32 bits of milliseconds hold (about 24.8 days)
// become the longest one they hold.
std::int32_t parseDelayMs(std::string_view value);

// One key of brassVane.ini: where it stands, how its value is read into the settings, the
// value the default file gives it, what a key missing from the file means (it reads as an
// empty value), and how the log shows the setting.
struct SettingKey {
    std::string_view section;
    const char* key;
    void (*read)(std::string_view value, Settings& into);
    const char* defaultValue;
    const char* whenMissing;
    std::string (*shown)(const Settings& from);
};

// A flag of [BRASSVANE]: only the exact "true" turns it on, so a missing one is off.
template <bool Settings::*flag>
constexpr SettingKey Flag(const char* key, const char* defaultValue) {
    return {kOwnSection,
            key,
            [](std::string_view value, Settings& into) { into.*flag = parseFlag(value); },
            defaultValue,
            "off",
            [](const Settings& from) { return std::string(from.*flag ? "true" : "false"); }};
}

// Every key the settings are read from, in the order the log gives them. A new key is a
// row here, a field of Settings, a line of the default text (and of its copy in the
// tests), and a row of README's table.
inline constexpr auto kSettingKeys = std::to_array<SettingKey>({
    Flag<&Settings::expandedShops>("expandedShops", "true"),
    {kOwnSection, "delayLoad",
     [](std::string_view value, Settings& into) { into.delayLoadMs = parseDelayMs(value); }, "0",
     "no delay", [](const Settings& from) { return std::to_string(from.delayLoadMs) + " ms"; }},
    Flag<&Settings::upgradeWithMe>("upgradeWithMe", "false"),
    Flag<&Settings::experimentalFeatures>("experimentalFeatures", "false"),
    {"CHAINLOAD", "dll",
     [](std::string_view value, Settings& into) { into.chainLoadDll = AnsiToUtf16(value); }, "",
     "no further library",
     [](const Settings& from) { return "\"" + TextOfPath(from.chainLoadDll) + "\""; }},
});

// How the settings came to be, for the log.
struct SettingsReport {
    enum Outcome { Read, CreatedWithDefaults, Unreadable } outcome = Unreadable;
    // For each key of kSettingKeys, in its order: whether the file has it.
    std::array<bool, kSettingKeys.size()> inFile{};
};

// Fills `settings` from brassVane.ini, writing the default file first when there is
// none. Leaves the initial values when no file can be read at all.
SettingsReport loadSettings();

}  // namespace brassvane
