#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "fixtures/DefaultSettingsFile.h"
#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "settings/IniDocument.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brassvane {

// Found by argument-dependent lookup, so that failures show the record.
[[maybe_unused]] static void PrintTo(const Settings& s, std::ostream* out) {
    *out << "{expandedShops " << s.expandedShops << ", upgradeWithMe " << s.upgradeWithMe
         << ", experimentalFeatures " << s.experimentalFeatures << ", delayLoadMs " << s.delayLoadMs
         << ", chainLoadDll of " << s.chainLoadDll.size() << " units}";
}

namespace {

using testing::ScratchDirectory;

constexpr std::int32_t kLongestDelay = std::numeric_limits<std::int32_t>::max();

class LoadSettings : public ::testing::Test {
  protected:
    void SetUp() override { settings = Settings{}; }

    // Settings loaded from a brassVane.ini holding exactly these bytes.
    Settings LoadFrom(std::string_view bytes) {
        scratch_.WriteFile(kSettingsFileName, bytes);
        settings = Settings{};
        loadSettings();
        return settings;
    }

    testing::ProcessStateGuard guard_;
    ScratchDirectory scratch_;
};

TEST_F(LoadSettings, InitialValues) {
    const Settings initial;
    EXPECT_TRUE(initial.expandedShops);
    EXPECT_FALSE(initial.upgradeWithMe);
    EXPECT_FALSE(initial.experimentalFeatures);
    EXPECT_EQ(initial.delayLoadMs, 0);
    EXPECT_TRUE(initial.chainLoadDll.empty());
}

// The file a first start writes is tests/settings/brassVane.default.ini, byte for byte
// and line end for line end: a change to the default text is a change to that file.
TEST_F(LoadSettings, FirstStartWritesTheDefaultFileInTheWorkingDirectory) {
    loadSettings();
    const std::string onDisk = scratch_.ReadFile(kSettingsFileName);
    EXPECT_EQ(onDisk, testing::kDefaultSettingsFile);

    EXPECT_EQ(settings, Settings{}) << "the default file reads back as the initial values";

    // And it is read, not rewritten, on the next start.
    loadSettings();
    EXPECT_EQ(scratch_.ReadFile(kSettingsFileName), onDisk);
}

TEST_F(LoadSettings, AbsentKeysGiveTheirFileDefaultsNotTheInitialValues) {
    Settings expected;
    expected.expandedShops = false;
    EXPECT_EQ(LoadFrom("[BRASSVANE]\ndelayLoad=0\n"), expected);
    EXPECT_EQ(LoadFrom("[CHAINLOAD]\ndll=\n"), expected);
    EXPECT_EQ(LoadFrom("; nothing here\n"), expected);
    EXPECT_EQ(LoadFrom(""), expected);
}

TEST_F(LoadSettings, ExistingFileIsNeverCompletedOrRewritten) {
    const std::string bytes = "; mine\n[brassvane]\nupgradeWithMe=true\r\n\n  odd line";
    EXPECT_TRUE(LoadFrom(bytes).upgradeWithMe);
    EXPECT_EQ(scratch_.ReadFile(kSettingsFileName), bytes);
}

struct ValueCase {
    std::string file;
    bool expandedShops, upgradeWithMe, experimentalFeatures;
    std::int32_t delayLoadMs;
    std::u16string chainLoadDll;
};

TEST_F(LoadSettings, ConversionsTable) {
    const ValueCase cases[] = {
        {"[BRASSVANE]\nexpandedShops=true\n", true, false, false, 0, u""},
        {"[BRASSVANE]\nexpandedShops=True\n", false, false, false, 0, u""},
        {"[BRASSVANE]\nexpandedShops = true \n", true, false, false, 0, u""},
        {"[BRASSVANE]\nexpandedShops=true ; yes\n", false, false, false, 0, u""},
        {"[BRASSVANE]\nexpandedShops=\"true\"\n", false, false, false, 0, u""},
        {"[brassvane]\nEXPANDEDSHOPS=true\n", true, false, false, 0, u""},
        {"expandedShops=true\n[BRASSVANE]\n", false, false, false, 0, u""},
        {"[BRASSVANE]\nupgradeWithMe=true\nexperimentalFeatures=true\nexpandedShops=1\n", false,
         true, true, 0, u""},
        {"[BRASSVANE]\ndelayLoad=5\n", false, false, false, 5000, u""},
        {"[BRASSVANE]\ndelayLoad=-5\n", false, false, false, 5000, u""},
        {"[BRASSVANE]\ndelayLoad=+7\n", false, false, false, 7000, u""},
        {"[BRASSVANE]\ndelayLoad=2.9\n", false, false, false, 2000, u""},
        {"[BRASSVANE]\ndelayLoad=10s\n", false, false, false, 10000, u""},
        {"[BRASSVANE]\ndelayLoad=\n", false, false, false, 0, u""},
        {"[BRASSVANE]\ndelayLoad=ten\n", false, false, false, 0, u""},
        {"[BRASSVANE]\ndelayLoad=2147483\n", false, false, false, 2147483000, u""},
        {"[BRASSVANE]\ndelayLoad=2147484\n", false, false, false, kLongestDelay, u""},
        {"[BRASSVANE]\ndelayLoad=-2147483648\n", false, false, false, kLongestDelay, u""},
        {"[BRASSVANE]\ndelayLoad=99999999999999999999999\n", false, false, false, kLongestDelay,
         u""},
        {"[CHAINLOAD]\ndll = other.dll \n", false, false, false, 0, u"other.dll"},
        {"[chainload]\nDLL=mods\\quorrel.dll\n", false, false, false, 0, u"mods\\quorrel.dll"},
        {"[CHAINLOAD]\ndll=\n", false, false, false, 0, u""},
    };
    for (const ValueCase& c : cases) {
        const Settings loaded = LoadFrom(c.file);
        Settings expected;
        expected.expandedShops = c.expandedShops;
        expected.upgradeWithMe = c.upgradeWithMe;
        expected.experimentalFeatures = c.experimentalFeatures;
        expected.delayLoadMs = c.delayLoadMs;
        expected.chainLoadDll = c.chainLoadDll;
        EXPECT_EQ(loaded, expected) << c.file;
    }
}

// The default file states the product's version twice; it is the project's one version.
TEST(DefaultSettingsText, StatesTheProductsVersion) {
    const std::string text(DefaultSettingsText);
    const std::string version = BRASS_VANE_VERSION;
    EXPECT_NE(text.find(";Version: " + version + "\n"), std::string::npos) << version;
    EXPECT_NE(text.find("; In this version (" + version + ")"), std::string::npos) << version;
}

// The keys a report says the file holds, by name.
std::set<std::string> KeysInFile(const SettingsReport& report) {
    std::set<std::string> keys;
    for (std::size_t k = 0; k < kSettingKeys.size(); ++k) {
        if (report.inFile[k])
            keys.insert(std::string(kSettingKeys[k].section) + "." + kSettingKeys[k].key);
    }
    return keys;
}

// What the first start reports, for the log: created, then read; then read; each key
// found or not.
TEST_F(LoadSettings, ReportsWhetherTheFileWasCreatedAndWhichKeysItHolds) {
    const SettingsReport created = loadSettings();
    EXPECT_EQ(created.outcome, SettingsReport::CreatedWithDefaults);
    EXPECT_EQ(KeysInFile(created).size(), kSettingKeys.size()) << "every key";
    scratch_.WriteFile("brassVane.ini", "[BRASSVANE]\nDELAYLOAD = 3\n[chainload]\ndll=x.dll\n");
    const SettingsReport read = loadSettings();
    EXPECT_EQ(read.outcome, SettingsReport::Read);
    EXPECT_EQ(KeysInFile(read), (std::set<std::string>{"BRASSVANE.delayLoad", "CHAINLOAD.dll"}));
}

// Each key's row holds the value the default file gives it, and reads it into the setting
// the initial record holds.
TEST(SettingKeys, EachRowsDefaultIsTheDefaultFilesAndTheInitialValue) {
    IniDocument document;
    addIniLines(splitIniLines(DefaultSettingsText), document);
    std::set<std::string> names;
    for (const SettingKey& key : kSettingKeys) {
        SCOPED_TRACE(key.key);
        EXPECT_TRUE(names.insert(std::string(key.section) + "." + key.key).second) << "twice";
        ASSERT_TRUE(document.lookup(key.section).contains(key.key));
        EXPECT_EQ(document.lookup(key.section).lookup(key.key), key.defaultValue);
        // The setting is moved away from its initial value first, so that a row that reads
        // into no field, or into another row's, fails here.
        const std::string initial = key.shown(Settings{});
        Settings read;
        for (const char* other : {"true", "false", "7", "x.dll"}) {
            key.read(other, read);
            if (key.shown(read) != initial)
                break;
        }
        ASSERT_NE(key.shown(read), initial) << "no value moves the setting its row shows";
        key.read(key.defaultValue, read);
        EXPECT_EQ(key.shown(read), initial);
    }
}

TEST(ParseFlag, OnlyTheExactLowerCaseWordIsTrue) {
    EXPECT_TRUE(parseFlag("true"));
    for (const char* text : {"", "True", "TRUE", "1", "yes", "true ; on", " true", "truex"})
        EXPECT_FALSE(parseFlag(text)) << text;
}

TEST_F(LoadSettings, UnreadableAndUncreatableFileLeavesTheInitialValues) {
    // A folder in the file's place can be neither read as the file nor replaced by it.
    std::filesystem::create_directory(scratch_.path() / kSettingsFileName);
    settings.expandedShops = false;  // as if an earlier load had run; it must stay untouched
    loadSettings();
    EXPECT_FALSE(settings.expandedShops);
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / kSettingsFileName));
}

// A file that stands but cannot be read (one the player may write but not read, say), or
// one that appears between the read that found none and the writing of the defaults, is
// the player's: it is reported unreadable and never replaced by the defaults. The tests
// run as root, where every file reads, so the file system's answer to the read comes
// through the platform; the file itself is real.
TEST_F(LoadSettings, AFileThatStandsButCannotBeReadIsNotReplaced) {
    const struct {
        const char* what;
        SystemError readError;
    } cases[] = {{"a file that cannot be read", {SystemError::Other, 5}},
                 {"a file that appears meanwhile", {SystemError::NoSuchFile, 2}}};
    static SystemError readError;
    const std::string mine = "[BRASSVANE]\nupgradeWithMe=true\n";
    for (const auto& c : cases) {
        scratch_.WriteFile(kSettingsFileName, mine);
        readError = c.readError;
        CurrentPlatform().readFile = [](const char16_t*, std::size_t, FileBytes&, FileRead& read) {
            read.error = readError;
            return false;
        };
        settings = Settings{};
        const SettingsReport report = loadSettings();
        EXPECT_EQ(report.outcome, SettingsReport::Unreadable) << c.what;
        EXPECT_EQ(settings, Settings{}) << c.what;
        EXPECT_EQ(scratch_.ReadFile(kSettingsFileName), mine)
            << c.what << ": the defaults were written over the player's file";
        EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "brassVane.ini.tmp")) << c.what;
    }
}

#ifdef _WIN32
TEST_F(LoadSettings, FileLockedByAnotherProgramIsNotReplaced) {
    const std::string mine = "[BRASSVANE]\nupgradeWithMe=true\n";
    scratch_.WriteFile(kSettingsFileName, mine);
    const HANDLE locked = CreateFileA(kSettingsFileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    loadSettings();
    CloseHandle(locked);
    EXPECT_EQ(settings, Settings{});
    EXPECT_EQ(scratch_.ReadFile(kSettingsFileName), mine);
}

// Another program that lets others read the file, as a viewer or an editor that keeps it
// open does, does not keep the settings from being read.
TEST_F(LoadSettings, FileOpenElsewhereIsStillRead) {
    const struct {
        const char* holder;
        DWORD access, share;
    } cases[] = {
        {"a reader", GENERIC_READ, FILE_SHARE_READ},
        {"an editor", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& c : cases) {
        scratch_.WriteFile(kSettingsFileName, "[BRASSVANE]\nupgradeWithMe=true\n");
        settings = Settings{};
        const HANDLE held = CreateFileA(kSettingsFileName, c.access, c.share, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.holder;
        loadSettings();
        CloseHandle(held);
        EXPECT_TRUE(settings.upgradeWithMe) << c.holder;
    }
}

TEST_F(LoadSettings, LibraryNameIsConvertedFromTheAnsiCodePage) {
    // The same bytes through the system's own conversion, whatever code page it uses.
    const std::string name = "caf\xE9.dll";
    wchar_t expected[32]{};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, expected, 32), 0);
    EXPECT_EQ(LoadFrom("[CHAINLOAD]\ndll=" + name + "\n").chainLoadDll,
              std::u16string(reinterpret_cast<const char16_t*>(expected)));
}
#else
TEST_F(LoadSettings, LibraryNameBytesAreReadAsLatin1WithoutACodePage) {
    EXPECT_EQ(LoadFrom("[CHAINLOAD]\ndll=caf\xE9.dll\n").chainLoadDll, u"caf\u00E9.dll");
}
#endif

}  // namespace
}  // namespace brassvane
