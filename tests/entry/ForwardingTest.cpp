/*
 * Drives ChooseDirectInput8Create against a made-up loader and checks which export the game's
 * input calls would go to. The fixture swaps the platform's path, load and export calls for
 * functions that read one Loader, so a test sets a folder or a chain name, chooses, and compares
 * the outcome with the paths the loader was asked for. The chained library is tried first, and the
 * system's dinput8.dll is loaded when the chain yields no usable export. A path over the length
 * limit is not handed to the loader.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "entry/Forwarding.h"
#include "fixtures/ProcessState.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

// A loader over a few files: each path a module, each module with or without the export.
struct FakeLibrary {
    void* module;
    void* exported;  // null: no DirectInput8Create
};

int thisLibrary, systemLibrary, quorrel, plain, renamedCopy;  // their addresses are handles
int thisExport, systemExport, quorrelExport;

const std::u16string kGame = u"C:\\Games\\DS3\\Game";
const std::u16string kSystem = u"C:\\windows\\system32";

struct Loader {
    std::u16string systemFolder = kSystem;
    std::map<std::u16string, FakeLibrary> files;
    std::vector<std::u16string> loads;  // every path handed to the loader, in order
};
// The replaced platform calls capture nothing, so they reach the running test's Loader through
// this pointer. The fixture sets it before replacing them and clears it when the test ends.
Loader* loader = nullptr;

class Forwarding : public ::testing::Test {
  protected:
    Forwarding() {
        loader = &loader_;
        loader_.files = {
            {kSystem + u"\\dinput8.dll", {&systemLibrary, &systemExport}},
            {kGame + u"\\quorrel.dll", {&quorrel, &quorrelExport}},
            {kGame + u"\\plain.dll", {&plain, nullptr}},
            // The game's folder's dinput8.dll is this library: the loader hands it back.
            {kGame + u"\\dinput8.dll", {&thisLibrary, &thisExport}},
            // Our export, reached through another handle.
            {kGame + u"\\copy.dll", {&renamedCopy, &thisExport}},
        };
        Platform& platform = CurrentPlatform();
        platform.modulePath = [](const void* module) {
            return module == nullptr ? kGame + u"\\DarkSoulsIII.exe" : std::u16string();
        };
        platform.systemDirectory = [] { return loader->systemFolder; };
        platform.loadLibrary = [](const char16_t* path, SystemError& error) -> void* {
            // Recorded before the lookup, so a failed load shows in the list too. The path must
            // equal a key exactly, case and separators included.
            loader->loads.push_back(path);
            const auto file = loader->files.find(path);
            if (file == loader->files.end()) {
                error = {SystemError::NoSuchFile, 126};  // ERROR_MOD_NOT_FOUND
                return nullptr;
            }
            return file->second.module;
        };
        platform.exportOf = [](void* module, const char* name) -> void* {
            EXPECT_STREQ(name, "DirectInput8Create");
            // Looks the library up by handle, not by path, which works because each handle stands
            // under one path.
            for (const auto& [path, library] : loader->files) {
                if (library.module == module)
                    return library.exported;
            }
            return nullptr;
        };
    }
    ~Forwarding() override { loader = nullptr; }

    // Passes this library's own handle and export, against which a chained library is recognised
    // as this one, so that calls are not forwarded in a circle.
    InputForwarding Choose(const std::u16string& name) {
        return ChooseDirectInput8Create(name, &thisLibrary, &thisExport);
    }

    // Declared first, so it exists before the constructor body replaces the platform calls and is
    // destroyed after loader_.
    testing::ProcessStateGuard guard_;
    Loader loader_;
};

TEST_F(Forwarding, TheChainFirstThenTheSystemLibrary) {
    const std::u16string systemPath = kSystem + u"\\dinput8.dll";
    const struct {
        const char* what;
        std::u16string name;
        ChainOutcome outcome;
        void* chained;  // kept loaded
        void* real;
        // The exact list, in order: a chained library with the export must leave the system's
        // unloaded, and a chain path that is too long must not be tried. There the folder's 17
        // units, a backslash and 250 letters make 268, over the limit of 260.
        std::vector<std::u16string> loads;
    } cases[] = {
        {"no chain name", u"", ChainOutcome::NotNamed, nullptr, &systemExport, {systemPath}},
        {"chained library with the export",
         u"quorrel.dll",
         ChainOutcome::LoadedWithExport,
         &quorrel,
         &quorrelExport,
         {kGame + u"\\quorrel.dll"}},
        {"chained library without it",
         u"plain.dll",
         ChainOutcome::LoadedWithoutExport,
         &plain,
         &systemExport,
         {kGame + u"\\plain.dll", systemPath}},
        {"chained library that does not load",
         u"absent.dll",
         ChainOutcome::NotLoaded,
         nullptr,
         &systemExport,
         {kGame + u"\\absent.dll", systemPath}},
        {"chain path too long",
         std::u16string(250, u'n'),
         ChainOutcome::PathTooLong,
         nullptr,
         &systemExport,
         {systemPath}},
        {"this library by its own name",
         u"dinput8.dll",
         ChainOutcome::ThisLibrary,
         nullptr,
         &systemExport,
         {kGame + u"\\dinput8.dll", systemPath}},
        {"a library whose export is ours",
         u"copy.dll",
         ChainOutcome::ThisLibrary,
         nullptr,
         &systemExport,
         {kGame + u"\\copy.dll", systemPath}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loader_.loads.clear();
        const InputForwarding forwarding = Choose(c.name);
        EXPECT_EQ(forwarding.chain.outcome, c.outcome);
        EXPECT_EQ(forwarding.chain.module, c.chained);
        EXPECT_EQ(forwarding.realDirectInput8Create, c.real);
        EXPECT_EQ(loader_.loads, c.loads);
        // The system's module and path are expected just when its export is the one chosen; with
        // quorrel.dll both stay empty.
        const bool systemUsed = c.real == &systemExport;
        EXPECT_EQ(forwarding.systemInputModule, systemUsed ? &systemLibrary : nullptr);
        EXPECT_EQ(forwarding.systemPath, systemUsed ? systemPath : u"");
    }
}

TEST_F(Forwarding, WhatWasTriedIsKeptForTheLog) {
    const InputForwarding missing = Choose(u"mods\\absent.dll");
    EXPECT_EQ(missing.chain.path, kGame + u"\\mods\\absent.dll");
    // The system library loads after the chain has failed, and that success must not wipe the
    // chain's error.
    EXPECT_EQ(missing.chain.error.code, 126u);
    const InputForwarding tooLong = Choose(std::u16string(250, u'n'));
    EXPECT_EQ(tooLong.chain.path, u"") << "a path that does not fit is never formed";
}

TEST_F(Forwarding, ASystemFolderWithoutRoomOrWithoutAnswerLeavesNoExport) {
    const struct {
        const char* what;
        std::u16string folder;
        bool tooLong;
        std::size_t loads;
    } cases[] = {
        // 247 units, "\dinput8.dll" (12) and the terminator make 260: it fits.
        {"just fits", u"C:\\" + std::u16string(244, u's'), false, 1},
        {"one unit too long", u"C:\\" + std::u16string(245, u's'), true, 0},
        {"no system folder", u"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loader_.systemFolder = c.folder;
        loader_.loads.clear();
        // The made-up loader knows no library under these folders, so the export is null in all
        // three cases; the load count tells a path that was tried from one that was not. A missing
        // folder is not reported as too long.
        const InputForwarding forwarding = Choose(u"");
        EXPECT_EQ(forwarding.systemFolderTooLong, c.tooLong);
        EXPECT_EQ(loader_.loads.size(), c.loads);
        EXPECT_EQ(forwarding.realDirectInput8Create, nullptr) << "nothing there to answer";
    }
}

}  // namespace
}  // namespace brassvane
