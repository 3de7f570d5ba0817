#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "entry/Attach.h"
#include "fixtures/GameImage.h"
#include "fixtures/ScratchDirectory.h"
#include "game/GameDefinition.h"
#include "platform/Platform.h"
#include "settings/Settings.h"

namespace brassvane {
namespace {

using testing::GameImage;
using testing::ScratchDirectory;

int systemLibrary, systemExport;  // their addresses are the handles
int firstCopy, firstExport, secondCopy, secondExport;

// The attach of two copies of the library in one process, against the synthetic game: a
// loader that has only the system's dinput8.dll, a process-wide vendor claim, and
// threads that are recorded instead of run.
class Attach : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = CurrentPlatform();
        savedDefinition_ = gameDefinition;
        game = &game_;
        claimed = false;
        threads = 0;
        threadsAvailable = true;
        Platform& platform = CurrentPlatform();
        platform.loadedModule = [](const char16_t*) -> const std::uint8_t* {
            return game->Image().Base();
        };
        platform.modulePath = [](const void* module) {
            return module == nullptr ? std::u16string(u"C:\\Game\\DarkSoulsIII.exe")
                                     : std::u16string();
        };
        platform.systemDirectory = [] { return std::u16string(u"C:\\windows\\system32"); };
        platform.loadLibrary = [](const char16_t* path, std::uint32_t& error) -> void* {
            if (std::u16string(path) == u"C:\\windows\\system32\\dinput8.dll")
                return &systemLibrary;
            error = 126;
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
        platform.startThread = [](std::function<void()>) {
            ++threads;
            return threadsAvailable;
        };
    }
    void TearDown() override {
        CurrentPlatform() = saved_;
        gameDefinition = savedDefinition_;
        settings = Settings{};
    }

    static inline GameImage* game = nullptr;
    static inline bool claimed = false, threadsAvailable = true;
    static inline int threads = 0;

    ScratchDirectory scratch_;  // brassVane.ini is written here
    GameImage game_;
    Platform saved_{};
    GameDefinition savedDefinition_;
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

}  // namespace
}  // namespace brassvane
