#include "settings/SettingsFile.h"

#include <limits>
#include <string>

#include "platform/Platform.h"
#include "settings/IniDocument.h"
#include "settings/Settings.h"

namespace brassvane {

Settings settings;

const std::string_view DefaultSettingsText = R"ini(;Brass Vane
;Version: 0.5.0
; Note: By using this mod, you agree that you own/have access to DLC1 and DLC2
; This mod seeks to allow players to get any item that they desire
; (at a fair price of course)

; How to use:
;  All gestures are performed by the Brass Vane; who is the corpse
;  by the gate that needs the tower key in the Firelink Shrine.
; --Point down: Opens Brass Item/Magic/Ring shop
; --Point up: Opens Brass Weapon Shop
; --Wave: Opens Brass Armor Shop
; --Bow: Opens Brass Fully Unlocked Infusion Menu

[BRASSVANE]
; expandedShops: if set to false, Armor and Weapon shops are disabled,
; and the Item/Magic/Ring shop has reduced inventory for easy access.
expandedShops=true
; delayLoad: Used to delay (in seconds) loading for systems that need it
delayLoad=0
; UpgradeWithMe: sells upgraded weapons corresponding to your max weapon lvl.
upgradeWithMe=false

; !!! Experimental Settings: !!!
; experimentalFeatures: These features haven't been tested as much as others
; but look to be ok so far.
; In this version (0.5.0) the experimental features are:
;  -Respec: point forward
;  -Alter Appearance: rest
;  -Undead Match: joy (opens offline too but fails to find a match, duh)
experimentalFeatures=false


; To load another dll that also uses dinput8.dll, simply rename the
; other dll file, place it the same folder as this and enter its name below
; Depending on what the other dll does this may not work, but usually does
; example: dll=quorrel.dll
[CHAINLOAD]
dll=
)ini";

namespace {

// Writes the default text with the Windows line end on disk on every platform, whole or not
// at all, and only where no file stands: a file that exists but cannot be read (locked, or
// not ours to read), or one that appears meanwhile, is the player's and is never replaced.
// False when no file was written; failures are not reported otherwise.
bool WriteDefaultFile() {
    std::string onDisk;
    onDisk.reserve(DefaultSettingsText.size() + 64);
    for (const char c : DefaultSettingsText) {
        if (c == '\n')
            onDisk += '\r';
        onDisk += c;
    }
    onDisk += "\r\n";
    return !CurrentPlatform().createNewFile(AnsiToUtf16(kSettingsFileName).c_str(), onDisk);
}

}  // namespace

bool parseFlag(std::string_view value) {
    return value == "true";
}

std::int32_t parseDelayMs(std::string_view value) {
    constexpr std::int64_t kLongest = std::numeric_limits<std::int32_t>::max();
    std::size_t at = value.find_first_not_of(IniWhitespace);
    if (at == std::string_view::npos)
        return 0;
    if (value[at] == '+' || value[at] == '-')
        ++at;
    // Past kLongest seconds the product is past kLongest milliseconds anyway; stopping
    // the count there keeps every step inside 64 bits.
    std::int64_t seconds = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        if (seconds <= kLongest)
            seconds = seconds * 10 + (value[at] - '0');
    }
    const std::int64_t milliseconds = seconds * 1000;
    return static_cast<std::int32_t>(milliseconds < kLongest ? milliseconds : kLongest);
}

SettingsReport loadSettings() {
    SettingsReport report;
    // The file is read where it opens; only when it cannot be is the default written and
    // read instead. Every open costs the game's start a trip to the file system.
    IniDocument document;
    bool created = false;
    if (!loadIniDocument(kSettingsFileName, document)) {
        // A file that stands but could not be read is left as it is, and not read twice.
        created = WriteDefaultFile();
        if (!created || !loadIniDocument(kSettingsFileName, document))
            return report;
    }
    report.outcome = created ? SettingsReport::CreatedWithDefaults : SettingsReport::Read;
    for (std::size_t k = 0; k < kSettingKeys.size(); ++k) {
        const SettingKey& key = kSettingKeys[k];
        const auto& section = document.lookup(key.section);
        report.inFile[k] = section.contains(key.key);
        key.read(section.lookup(key.key), settings);  // a missing key reads as empty
    }
    return report;
}

}  // namespace brassvane
