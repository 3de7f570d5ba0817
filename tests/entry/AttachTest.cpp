#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "entry/Attach.h"
#include "fixtures/GameImage.h"
#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

using testing::GameImage;
using testing::ScratchDirectory;

int systemLibrary, systemExport;  // their addresses are the handles
int firstCopy, firstExport, secondCopy, secondExport;

// The attach of two copies of the library in one process, against the synthetic game: a
// loader that has only the system's dinput8.dll, a process-wide vendor claim, threads
// that are recorded instead of run, and a warning box and process exit that are counted
// instead of shown and done (a binding that fails must fail its own test, not end the
// program), the exit keeping the log as it stood then.
class Attach : public ::testing::Test {
  protected:
    void SetUp() override {
        game = &game_;
        claimed = false;
        threads = 0;
        threadsAvailable = true;
        warnings = 0;
        exits.clear();
        scratch = &scratch_;
        library.clear();
        Platform& platform = CurrentPlatform();
        platform.loadedModule = [](const char16_t*) -> const std::uint8_t* {
            return game->Image().Base();
        };
        platform.modulePath = [](const void* module) {
            return module == nullptr ? std::u16string(u"C:\\Game\\DarkSoulsIII.exe") : library;
        };
        platform.showWarning = [](const char*, const char*) { ++warnings; };
        platform.exitProcess = [](int) { exits.push_back(scratch->ReadFile("brassVane.log")); };
        platform.systemDirectory = [] { return std::u16string(u"C:\\windows\\system32"); };
        platform.loadLibrary = [](const char16_t* path, SystemError& error) -> void* {
            if (std::u16string(path) == u"C:\\windows\\system32\\dinput8.dll")
                return &systemLibrary;
            error = {SystemError::NoSuchFile, 126};  // ERROR_MOD_NOT_FOUND
            return nullptr;
        };
        platform.exportOf = [](void* module, const char*) -> void* {
            return module == &systemLibrary ? &systemExport : nullptr;
        };
        platform.claimVendor = [] {
            const bool first = !claimed;
            claimed = true;
            return first;
        };
        platform.startThread = [](std::function<void()> body) {
            ++threads;
            if (threadsAvailable)
                worker = std::move(body);
            return threadsAvailable;
        };
        worker = nullptr;
    }
    void TearDown() override { ProcessLog().Stop(); }

    static inline GameImage* game = nullptr;
    static inline bool claimed = false, threadsAvailable = true;
    static inline int threads = 0;
    static inline int warnings = 0;
    static inline std::vector<std::string> exits;  // the log at each exit
    static inline ScratchDirectory* scratch = nullptr;
    static inline std::u16string library;        // where this copy of the library stands
    static inline std::function<void()> worker;  // the body of the thread last started

    // This copy of the library stands in the scratch folder, so its log is written there.
    static void LibraryInScratch() {
        const std::string path = (scratch->path() / "dinput8.dll").string();
        library.assign(path.begin(), path.end());
    }

    testing::ProcessStateGuard guard_;
    ScratchDirectory scratch_;  // brassVane.ini is written here
    GameImage game_;
};

TEST_F(Attach, OnlyTheFirstCopyInAProcessRunsTheVendorAndBothForward) {
    const Attachment first = AttachToGame(&firstCopy, &firstExport);
    const Attachment second = AttachToGame(&secondCopy, &secondExport);
    EXPECT_TRUE(first.vendorClaimed);
    EXPECT_TRUE(first.workerStarted);
    EXPECT_FALSE(second.vendorClaimed);
    EXPECT_FALSE(second.workerStarted);
    EXPECT_EQ(threads, 1) << "one worker thread in the process";
    EXPECT_EQ(first.forwarding.realDirectInput8Create, &systemExport);
    EXPECT_EQ(second.forwarding.realDirectInput8Create, &systemExport);
    EXPECT_EQ(gameDefinition.HostModuleBase, game_.Image().Base());
}

TEST_F(Attach, NoThreadForTheVendorStillLeavesTheGameItsInput) {
    threadsAvailable = false;
    const Attachment attachment = AttachToGame(&firstCopy, &firstExport);
    EXPECT_TRUE(attachment.vendorClaimed);
    EXPECT_FALSE(attachment.workerStarted);
    EXPECT_EQ(attachment.forwarding.realDirectInput8Create, &systemExport);
}

// Without a worker thread nothing else will write the log: the attach writes it, and the
// log tells why the vendor is missing.
TEST_F(Attach, WithoutAThreadTheAttachWritesTheLogItself) {
    LibraryInScratch();
    threadsAvailable = false;
    AttachToGame(&firstCopy, &firstExport);
    const std::string log = scratch_.ReadFile("brassVane.log");
    EXPECT_NE(log.find("vendor: no thread could be started: the game runs without the vendor"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("attach: "), std::string::npos) << log;
}

// The log gives every setting as read and where it came from: the file, what a key's
// absence means (each in its own words), or, when there was no file, the one a first start
// writes and then reads.
TEST_F(Attach, TheLogGivesEverySettingAndWhereItCameFrom) {
    const struct {
        const char* what;
        const char* file;  // null: none
        std::vector<std::string> told;
    } cases[] = {
        {"some keys in the file",
         "[BRASSVANE]\nexpandedShops=false\nupgradeWithMe=true\ndelayLoad=2\n",
         {": read", "  expandedShops = false (from the file)",
          "  delayLoad = 2000 ms (from the file)", "  upgradeWithMe = true (from the file)",
          "  experimentalFeatures = false (not in the file: off)",
          "  [CHAINLOAD] dll = \"\" (not in the file: no further library)"}},
        {"no delayLoad",
         "[BRASSVANE]\nexpandedShops=true\n",
         {"  expandedShops = true (from the file)",
          "  delayLoad = 0 ms (not in the file: no delay)"}},
        {"a first start",
         nullptr,
         {": created with the defaults, then read", "  expandedShops = true (from the file)",
          "  delayLoad = 0 ms (from the file)", "  upgradeWithMe = false (from the file)",
          "  experimentalFeatures = false (from the file)",
          "  [CHAINLOAD] dll = \"\" (from the file)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDirectory workingFolder;  // where brassVane.ini is read
        scratch_.WriteFile("brassVane.log", "");
        LibraryInScratch();
        threadsAvailable = false;  // the attach writes the log itself
        if (c.file != nullptr)
            workingFolder.WriteFile("brassVane.ini", c.file);
        claimed = false;
        AttachToGame(&firstCopy, &firstExport);
        ProcessLog().Stop();
        const std::string log = scratch_.ReadFile("brassVane.log");
        for (const std::string& line : c.told) {
            const std::string ending = line.starts_with(":") ? line : line + "\r\n";
            EXPECT_NE(log.find(ending), std::string::npos) << line << "\n" << log;
        }
    }
}

// The log of an unknown build is the one a player sends after the warning box: as it stands
// when the game exits, it names the program and its build, then the places not found.
TEST_F(Attach, AnUnknownBuildsLogNamesTheProgramAndItsBuildBeforeTheBox) {
    LibraryInScratch();
    constexpr std::size_t kRow = 2;  // any place missing makes the build unknown
    game_.Spoil(kRow);
    AttachToGame(&firstCopy, &firstExport);
    EXPECT_EQ(warnings, 1);
    ASSERT_EQ(exits.size(), 1u);
    const std::string& log = exits[0];
    const std::size_t build = log.find(
        "game: C:\\Game\\DarkSoulsIII.exe, TimeDateStamp 0x00000000, SizeOfImage 0x10000, no "
        "version resource");
    const std::size_t missing = log.find("  " + std::string(kGamePatterns[kRow].name));
    ASSERT_NE(build, std::string::npos) << log;
    ASSERT_NE(missing, std::string::npos) << log;
    EXPECT_LT(build, missing) << log;
    EXPECT_NE(log.find("not found", missing), std::string::npos) << log;
}

}  // namespace
}  // namespace brassvane
