// A stand-in for Dark Souls III that loads Brass Vane the way the game does: it imports
// dinput8.dll, so the loader maps the library from this program's folder before main.
// The game's patterns are real code and data in this image (HostImage.S); main lays out
// the param tables and the player, calls DirectInput8Create, and plays one scenario,
// given as the first argument. Exit status 0 when everything held.
#include <windows.h>

#include <dinput.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/Ds3RowIds.h"
#include "fixtures/ParamRepository.h"
#include "fixtures/SimulatedGame.h"
#include "fixtures/VendorDistances.h"
#include "fixtures/VisitLines.h"
#include "game/GameDefinition.h"
#include "game/HostMemory.h"
#include "hostimage/HostImage.h"
#include "log/BuildName.h"
#include "log/Log.h"
#include "shops/OfferTable.h"
#include "shops/ShopBuilders.h"

namespace {

using brassvane::testing::ParamRepository;
using brassvane::testing::SimulatedGame;

int failures = 0;

void Check(bool condition, const char* what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition)
        ++failures;
}

// How many modules of this process are named dinput8.dll: ours, and the system's if loaded.
int InputLibrariesLoaded() {
    HMODULE modules[512];
    DWORD bytes = 0;
    EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
    int count = 0;
    for (DWORD i = 0; i < bytes / sizeof(HMODULE); ++i) {
        wchar_t name[MAX_PATH];
        if (GetModuleBaseNameW(GetCurrentProcess(), modules[i], name, MAX_PATH) &&
            lstrcmpiW(name, L"dinput8.dll") == 0)
            ++count;
    }
    return count;
}

// Waits up to `seconds` for `done`, polling every 10 ms.
template <typename Done>
bool WaitFor(Done done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// This program's folder, with its last backslash.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, length);
    return program.substr(0, program.find_last_of(L'\\') + 1);
}

// The library's log: beside the library, which lies in `folder` below this program's. Read
// a byte past the log's limit, so that a log longer than that is seen to be.
std::string LibraryLog(const std::wstring& folder = L"") {
    const std::wstring log = ProgramFolder() + folder + L"brassVane.log";
    HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text(brassvane::LogWriter::kLimitBytes + 1, '\0');
    DWORD read = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    if (text.size() > brassvane::LogWriter::kLimitBytes)
        Check(false, "the log is no longer than its limit");
    return text;
}

bool LogHas(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// The log tells the whole attach: who, which game, every place, every setting, the chain.
void CheckAttachLog(const std::string& log) {
    Check(LogHas(log, std::string("Brass Vane ") + brassvane::BuildName() + ", ") &&
              LogHas(log, "dinput8.dll"),
          "the log names the product, the build and the library's path");
    Check(LogHas(log, "game: ") && LogHas(log, "DarkSoulsIII.exe, TimeDateStamp 0x"),
          "the log names the game's program and its build");
    const char* places[] = {"GameDataRoot",       "CharacterRoot",       "ProgressFlagsRoot",
                            "ParamListRoot",      "ParamRepositoryRoot", "ActionEventInfoText",
                            "AuxiliaryRoot",      "MenuOpener13",        "MenuOpener07",
                            "MenuOpener10",       "MenuOpener14",        "ShopOpener",
                            "ActionEventFunction"};
    bool all = true;
    for (const char* place : places) {
        const std::size_t at = log.find(std::string("  ") + place + " ");
        all = all && at != std::string::npos &&
              log.compare(log.find_first_not_of(' ', at + 2 + std::strlen(place)), 28,
                          "found at DarkSoulsIII.exe+0x") == 0;
    }
    Check(all, "the log gives where each of the thirteen places was found in DarkSoulsIII.exe");
    Check(LogHas(log, "brassVane.ini: ") && LogHas(log, "expandedShops = ") &&
              LogHas(log, "[CHAINLOAD] dll = "),
          "the log gives the settings file and every setting");
}

HRESULT CreateInput(void** created) {
    return DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                              created, nullptr);
}

void ReleaseInput(void* created) {
    if (created != nullptr)
        static_cast<IUnknown*>(created)->Release();
}

// The forwarded export reaches the system's input library, which makes a real object.
void ForwardsToTheSystem(int expectedInputLibraries) {
    void* created = nullptr;
    const HRESULT result = CreateInput(&created);
    Check(result == DI_OK && created != nullptr, "DirectInput8Create made a real IDirectInput8W");
    ReleaseInput(created);
    Check(InputLibrariesLoaded() == expectedInputLibraries,
          "the expected input libraries are loaded");
}

// The game's world as the library meets it: the realistic param tables, and the player
// standing idle at the vendor's spot. The game's own variables, which the library found
// by their code, are pointed at the player and at the repository, which is ready from
// then on.
struct GameWorld {
    GameWorld() {
        player.SetArea(brassvane::kVendorAreaId);
        player.SetPosition(brassvane::kVendorSpotX, brassvane::kVendorSpotY,
                           brassvane::kVendorSpotZ);
        player.SetAnimation(0);
        hostCharacterRoot = brassvane::ReadHostPointer(brassvane::gameDefinition.CharacterRoot);
        hostGameDataRoot = brassvane::ReadHostPointer(brassvane::gameDefinition.GameDataRoot);
        hostProgressFlagsRoot =
            brassvane::ReadHostPointer(brassvane::gameDefinition.ProgressFlagsRoot);
        hostParamListRoot = brassvane::ReadHostPointer(repository->ParamListVariable());
        repository->Bind();
        hostParamRepositoryRoot =
            brassvane::ReadHostPointer(brassvane::gameDefinition.ParamRepositoryRoot);
    }

    std::unique_ptr<ParamRepository> repository = ParamRepository::Realistic();
    const std::vector<std::uint8_t> before = repository->Snapshot();
    SimulatedGame player;
};

// Waits up to 30 s for a gesture to be served, that is for `calls` to move on from
// `before`, and says how long it took (the soak reports the slowest). When it is not
// served, the library's log from `logFolder` is the way to tell why.
bool Served(const volatile std::uint32_t& calls, std::uint32_t before, const std::string& what,
            const std::wstring& logFolder = L"") {
    const auto start = std::chrono::steady_clock::now();
    if (!WaitFor([&] { return calls != before; }, 30)) {
        Check(false, what.c_str());
        std::printf("---- brassVane.log\n%s----\n", LibraryLog(logFolder).c_str());
        return false;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("gesture served after %lld ms\n", static_cast<long long>(waited.count()));
    return true;
}

// The player walks up to the vendor and points down; the goods shop opens over the lowest
// ShopLineupParam rows and every byte comes back once it has closed.
bool VisitGoodsShop(GameWorld& world, const std::wstring& logFolder = L"") {
    std::unique_ptr<ParamRepository>& repository = world.repository;
    SimulatedGame& player = world.player;

    player.SetAnimation(brassvane::GestureOf(brassvane::BuildItemShop));
    const volatile std::uint32_t& opened = hostShopOpenerCall.calls;
    if (!Served(opened, 0, "the shop opener was called", logFolder))
        return false;
    const std::uint64_t first = hostShopOpenerCall.arguments[1];
    const std::uint64_t last = hostShopOpenerCall.arguments[2];
    std::printf("lineup rows %llu..%llu\n", static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(last));
    const std::size_t lineup = repository->TableIndex(u"ShopLineupParam");
    const auto item = brassvane::ReadHost<std::int32_t>(
        repository->Row(lineup, static_cast<std::uint32_t>(first)));
    Check(first == 1 && item == 100, "the first lineup row sells the first goods item (100)");
    Check(last > first, "the shop spans many rows");
    // A second vendor in the process would open its own shop within one pass of its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Check(opened == 1, "one vendor: the gesture opened the shop once");

    player.SetMenuOpen(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.SetAnimation(0);
    player.SetMenuOpen(false);
    const bool back = WaitFor([&] { return repository->Snapshot() == world.before; }, 10);
    Check(back, "every byte of the param tables was put back after the shop closed");
    return back;
}

// The log, once it tells the restore of the visit and its check.
std::string LogAfterTheRestore(const std::wstring& logFolder = L"") {
    std::string log;
    Check(WaitFor(
              [&] {
                  log = LibraryLog(logFolder);
                  return LogHas(log, "every edited byte holds its original again");
              },
              10),
          "the log tells the restore and its check");
    std::printf("---- brassVane.log\n%s----\n", log.c_str());
    return log;
}

void GoodsShop(bool besideACopy) {
    ForwardsToTheSystem(2);
    GameWorld world;
    if (!VisitGoodsShop(world))
        return;

    if (besideACopy) {
        // The copy runs the vendor; it finds the log taken by this one and writes none.
        const std::string log = LibraryLog();
        Check(LogHas(log, "vendor: another copy of Brass Vane in this process runs it"),
              "the log says which copy runs the vendor");
        return;
    }
    const std::string log = LogAfterTheRestore();
    CheckAttachLog(log);
    Check(LogHas(log, "DirectInput8Create is forwarded to "),
          "the log says where DirectInput8Create goes");
    Check(LogHas(log, "offer built: item shop, ") && LogHas(log, "param tables indexed"),
          "the log tells the worker's start-up and the offers built");
    const std::string visit =
        "visit: " + brassvane::testing::Offered(brassvane::BuildItemShop, "item shop") + ": ";
    Check(
        LogHas(log, visit) && LogHas(log, "visit: menu open") && LogHas(log, "visit: menu closed"),
        "the log tells the visit: the offer, the rows, the menu");
}

// "I made the gesture and nothing happened": the player points down a step and a half from
// the vendor. Nothing opens, and the log says why, with the distance and the reach; they
// walk up, point down again, and the shop opens.
void NearMiss() {
    ForwardsToTheSystem(2);
    GameWorld world;
    SimulatedGame& player = world.player;
    using brassvane::testing::kOutOfReach;
    player.SetPosition(brassvane::kVendorSpotX + kOutOfReach, brassvane::kVendorSpotY,
                       brassvane::kVendorSpotZ);
    player.SetAnimation(brassvane::GestureOf(brassvane::BuildItemShop));
    const std::string nearMiss = brassvane::Format(
        "visit: %s made %.2f from the vendor's spot; the vendor answers within %.1f",
        brassvane::testing::AsksFor(brassvane::BuildItemShop, "item shop").c_str(),
        static_cast<double>(kOutOfReach), static_cast<double>(brassvane::kTriggerRadius));
    Check(WaitFor([&] { return LogHas(LibraryLog(), nearMiss); }, 30),
          "the log tells the gesture made out of reach, how far, and the reach");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a pass or so more
    Check(hostShopOpenerCall.calls == 0, "nothing opened out of reach");
    player.SetAnimation(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.SetPosition(brassvane::kVendorSpotX, brassvane::kVendorSpotY, brassvane::kVendorSpotZ);
    if (!VisitGoodsShop(world))
        return;
    const std::string log = LogAfterTheRestore();
    const std::size_t told = log.find(nearMiss),
                      visited = log.find(
                          "visit: " +
                          brassvane::testing::Offered(brassvane::BuildItemShop, "item shop") +
                          ": ");
    Check(told != std::string::npos && visited != std::string::npos && told < visited,
          "the log holds the near miss, then the visit");
    Check(log.find(nearMiss, told + 1) == std::string::npos, "the near miss is told once");
}

// The player quits to the main menu with the goods shop open: the game closes its menus,
// and while the title shows the character is gone. Every byte the shop changed is back
// within a second; once the save is loaded again, the vendor serves as before.
void MainMenu() {
    ForwardsToTheSystem(2);
    GameWorld world;
    SimulatedGame& player = world.player;
    const std::int32_t gesture = brassvane::GestureOf(brassvane::BuildItemShop);
    const volatile std::uint32_t& opened = hostShopOpenerCall.calls;
    player.SetAnimation(gesture);
    if (!Served(opened, 0, "the shop opener was called"))
        return;
    player.SetMenuOpen(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.SetMenuOpen(false);  // quit to the main menu
    player.Break("player");
    Check(WaitFor([&] { return world.repository->Snapshot() == world.before; }, 1),
          "every byte of the param tables was back within a second of quitting");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the title shows
    Check(opened == 1, "nothing opened while the title showed");

    player.Mend();  // the save loaded: the character stands where it was, idle
    player.SetAnimation(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    player.SetAnimation(gesture);
    if (!Served(opened, 1, "after the load, the vendor served the gesture"))
        return;
    player.SetMenuOpen(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.SetAnimation(0);
    player.SetMenuOpen(false);
    Check(WaitFor([&] { return world.repository->Snapshot() == world.before; }, 10),
          "every byte was put back after the visit that followed the load");
    std::string log;
    Check(WaitFor(
              [&] {
                  log = LibraryLog();
                  std::size_t restores = 0;
                  for (std::size_t at = log.find("every edited byte holds its original again");
                       at != std::string::npos;
                       at = log.find("every edited byte holds its original again", at + 1))
                      ++restores;
                  return restores == 2;
              },
              10),
          "the log tells both visits' restores");
    std::printf("---- brassVane.log\n%s----\n", log.c_str());
}

// Another mod loader is the game's dinput8.dll here. Once the game runs, it loads Brass
// Vane from a folder of its own under another name: the vendor serves, Brass Vane's
// DirectInput8Create still forwards, its log stands beside it, and its settings are the
// working folder's.
void LateLoad() {
    ForwardsToTheSystem(2);  // the loader's dinput8.dll, and the system's it forwards to
    GameWorld world;
    const std::wstring mods = L"mods\\";
    DeleteFileW((ProgramFolder() + L"brassVane.log").c_str());
    DeleteFileW((ProgramFolder() + mods + L"brassVane.log").c_str());
    HMODULE vane = LoadLibraryW((ProgramFolder() + mods + L"BrassVane.dll").c_str());
    Check(vane != nullptr, "the mod loader loaded mods\\BrassVane.dll");
    if (vane == nullptr)
        return;
    using Create = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);
    const auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(vane, "DirectInput8Create")));
    void* created = nullptr;
    Check(create != nullptr &&
              create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W, &created,
                     nullptr) == DI_OK &&
              created != nullptr,
          "Brass Vane's DirectInput8Create made a real IDirectInput8W");
    ReleaseInput(created);

    if (!VisitGoodsShop(world, mods))
        return;
    const std::string log = LogAfterTheRestore(mods);
    CheckAttachLog(log);
    Check(
        GetFileAttributesW((ProgramFolder() + L"brassVane.log").c_str()) == INVALID_FILE_ATTRIBUTES,
        "the log stands beside the library, not beside the game");
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    const std::string workingFolder(folder, folder + length);  // ASCII under the test's paths
    Check(LogHas(log, "settings: " + workingFolder + "\\brassVane.ini: read") &&
              LogHas(log, "expandedShops = true (from the file)"),
          "the settings are the working folder's brassVane.ini");
}

// brassVane.ini names a mod that exports DirectInput8Create: the calls go to it, with
// the game's arguments untouched, and the system's input library is not loaded.
void ChainedExport() {
    void* created = reinterpret_cast<void*>(0x1234);
    const HRESULT result = CreateInput(&created);
    Check(result == static_cast<HRESULT>(0x2BADC0DE), "the chained mod's answer came back");
    HMODULE chained = GetModuleHandleW(L"quorrel.dll");
    Check(chained != nullptr, "the chained mod was loaded from the game's folder");
    if (chained != nullptr) {
        const auto* arguments =
            reinterpret_cast<const std::uintptr_t*>(GetProcAddress(chained, "chainedModArguments"));
        Check(arguments[0] == reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)) &&
                  arguments[1] == DIRECTINPUT_VERSION &&
                  arguments[2] == reinterpret_cast<std::uintptr_t>(&IID_IDirectInput8W) &&
                  arguments[3] == reinterpret_cast<std::uintptr_t>(&created) && arguments[4] == 0,
              "the chained mod got exactly the game's five arguments");
    }
    Check(InputLibrariesLoaded() == 1, "the system's input library was not loaded");
}

// ---- the story of one visit with every offer, for scripts/simulated-game.sh ----

// A row's name in the game's data, or its ID.
template <std::size_t N>
std::string NameIn(const brassvane::testing::ds3::NamedRow (&rows)[N], std::uint32_t id) {
    for (const auto& row : rows) {
        if (row.id == id)
            return row.name;
    }
    return "#" + std::to_string(id);
}

std::string ItemName(std::uint8_t category, std::uint32_t id) {
    namespace ds3 = brassvane::testing::ds3;
    switch (category) {
        case 0: {
            // A levelled weapon is its base row plus the level.
            const std::uint32_t level = id >= 1000000 ? id % 100 : 0;
            std::string name = NameIn(ds3::kEquipParamWeaponNames, id - level);
            return level == 0 ? name : name + "+" + std::to_string(level);
        }
        case 1:
            return NameIn(ds3::kEquipParamProtectorNames, id);
        case 2:
            return NameIn(ds3::kEquipParamAccessoryNames, id);
        default:
            return NameIn(ds3::kEquipParamGoodsNames, id);
    }
}

std::chrono::steady_clock::time_point storyStart;

void Say(const std::string& text) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - storyStart).count();
    std::printf("%6.1f s  %s\n", seconds, text.c_str());
    std::fflush(stdout);
}

// The player visits the vendor once for every offer, with upgradeWithMe and the
// experimental offers on, and walks away from one open shop.
void Story() {
    ForwardsToTheSystem(2);
    GameWorld world;
    std::unique_ptr<ParamRepository>& repository = world.repository;
    const std::vector<std::uint8_t>& before = world.before;
    SimulatedGame& player = world.player;
    player.SetBestWeaponLevel(10);
    const std::size_t lineup = repository->TableIndex(u"ShopLineupParam");

    // Each offer's gesture is its row's (OfferTable.h).
    using brassvane::GestureOf;
    struct Offer {
        std::int32_t animation;
        HostCallRecord* call;
        const char* opens;
        bool walkAway;
    };
    const Offer offers[] = {
        {GestureOf(brassvane::BuildItemShop), &hostShopOpenerCall,
         "the shop of goods, spells and rings", false},
        {GestureOf(brassvane::BuildWeaponShop), &hostShopOpenerCall, "the weapon shop", false},
        {GestureOf(brassvane::BuildArmorShop), &hostShopOpenerCall, "the armour shop", true},
        {GestureOf(brassvane::BuildInfusionMenu), &hostMenuOpener07Call,
         "the infusion menu, every infusion unlocked", false},
        {GestureOf(brassvane::BuildRespecMenu), &hostMenuOpener13Call, "the respec menu", false},
        {GestureOf(brassvane::BuildAppearanceMenu), &hostMenuOpener10Call,
         "the alter appearance menu", false},
        {GestureOf(brassvane::BuildMatchMenu), &hostMenuOpener14Call, "the undead match menu",
         false},
    };
    storyStart = std::chrono::steady_clock::now();
    Say("Firelink Shrine: the player stands by the corpse at the tower-key gate");
    for (const Offer& offer : offers) {
        const volatile std::uint32_t& calls = offer.call->calls;
        const std::uint32_t callsBefore = calls;
        Say(std::string("the player makes the gesture ") + brassvane::GestureName(offer.animation) +
            " at the vendor");
        player.SetAnimation(offer.animation);
        if (!Served(calls, callsBefore, std::string("the gesture opened ") + offer.opens))
            return;
        player.SetAnimation(0);
        player.SetMenuOpen(true);
        std::string opened = std::string("the game opens ") + offer.opens;
        if (offer.call == &hostShopOpenerCall) {
            const auto first = static_cast<std::uint32_t>(offer.call->arguments[1]);
            const auto last = static_cast<std::uint32_t>(offer.call->arguments[2]);
            opened += ", over ShopLineupParam rows " + std::to_string(first) + ".." +
                      std::to_string(last) + ":";
            int shown = 0;
            for (const std::uint32_t row : repository->Table(lineup).rowIds) {
                if (row < first || row > last || shown == 4)
                    continue;
                const std::uint8_t* data = repository->Row(lineup, row);
                opened += (shown++ == 0 ? " " : ", ") +
                          ItemName(data[23], brassvane::ReadHost<std::uint32_t>(data));
            }
            opened += ", ...";
            if (offer.animation == GestureOf(brassvane::BuildWeaponShop)) {
                // upgradeWithMe: the regular weapons come at the player's best level.
                for (const std::uint32_t row : repository->Table(lineup).rowIds) {
                    const std::uint8_t* data = repository->Row(lineup, row);
                    const auto item = brassvane::ReadHost<std::uint32_t>(data);
                    if (row >= first && row <= last && item >= 1000000 && item % 100 != 0) {
                        opened += "; weapons at the player's best level, +" +
                                  std::to_string(item % 100) + ", such as " + ItemName(0, item);
                        break;
                    }
                }
            }
        }
        Say(opened);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (offer.walkAway) {
            const volatile std::uint32_t& banners = hostActionEventFunctionCall.calls;
            const std::uint32_t bannersBefore = banners;
            Say("the player walks away with the shop still open");
            player.SetPosition(brassvane::kVendorSpotX + brassvane::testing::kWalkedAway,
                               brassvane::kVendorSpotY, brassvane::kVendorSpotZ);
            const bool shown = WaitFor([&] { return banners != bannersBefore; }, 10);
            Check(shown, "the walk-away quotation was shown");
            if (shown) {
                std::u16string quotation(hostShownActionEventText, 52);
                std::string text;
                for (const char16_t unit : quotation)
                    text +=
                        unit == u'\n' ? std::string(" ") : std::string(1, static_cast<char>(unit));
                Say("the banner shows: " + text);
            }
            player.SetMenuOpen(false);
            player.SetPosition(brassvane::kVendorSpotX, brassvane::kVendorSpotY,
                               brassvane::kVendorSpotZ);
        } else {
            Say("the player closes it");
            player.SetMenuOpen(false);
        }
        const bool back = WaitFor([&] { return repository->Snapshot() == before; }, 10);
        Check(back, "every param byte is back");
        if (back)
            Say("every byte of every param table is as before the visit");
        // One pass of the vendor's loop, so that it has left this visit behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    Say("(the video offer hands the command processor a web address: not played here)");
}

// Like a game that renders, the simulated game can keep every core busy with threads of
// its own (BRASS_VANE_GAME_BUSY=1): the library's worker then has to compete for them.
void KeepTheCoresBusy() {
    char value[4] = {};
    if (GetEnvironmentVariableA("BRASS_VANE_GAME_BUSY", value, sizeof value) != 1 ||
        value[0] != '1')
        return;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    for (DWORD i = 0; i < system.dwNumberOfProcessors; ++i) {
        std::thread([] {
            volatile std::uint64_t frame = 0;
            for (;;)
                frame = frame * 6364136223846793005u + 1442695040888963407u;
        }).detach();
    }
    std::printf("the game keeps %lu threads busy\n", system.dwNumberOfProcessors);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    KeepTheCoresBusy();
    if (scenario == "story") {
        Story();
    } else if (scenario == "goods_shop" || scenario == "goods_shop_beside_a_copy") {
        GoodsShop(scenario == "goods_shop_beside_a_copy");
    } else if (scenario == "near_miss") {
        NearMiss();
    } else if (scenario == "late_load") {
        LateLoad();
    } else if (scenario == "main_menu") {
        MainMenu();
    } else if (scenario == "bind") {
        // Only the start: the library binds, and its worker keeps the record of a scan as
        // its first step, before it waits for the game's params.
        ForwardsToTheSystem(2);
        Check(WaitFor([] { return LogHas(LibraryLog(), "worker: waiting for the game's params"); },
                      10),
              "the worker has started");
    } else if (scenario == "chained_export") {
        ChainedExport();
    } else if (scenario == "chained_plain") {
        ForwardsToTheSystem(2);
        Check(GetModuleHandleW(L"plain.dll") != nullptr, "the chained library stays loaded");
    } else if (scenario == "chained_missing") {
        ForwardsToTheSystem(2);
        const std::string log = LibraryLog();
        std::printf("---- brassVane.log\n%s----\n", log.c_str());
        Check(LogHas(log, "\\absent.dll: not found (error 126"),
              "the log names the full path tried and the system's reason");
        Check(LogHas(log, "DirectInput8Create is forwarded to the system library "),
              "the log names the system library the calls go to");
    } else {
        std::printf("unknown scenario '%s'\n", scenario.c_str());
        return 2;
    }
    std::fflush(stdout);
    // Leave without running the destructors of the stand-ins: the library's worker is
    // still running and reading them, as it would in the game until the process ends.
    TerminateProcess(GetCurrentProcess(), failures == 0 ? 0 : 1);
    return 1;
}
