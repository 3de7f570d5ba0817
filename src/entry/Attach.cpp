#include "entry/Attach.h"

#include <string>

#include "game/Binding.h"
#include "game/PeImage.h"
#include "game/PlacesRecord.h"
#include "log/BuildName.h"
#include "log/Log.h"
#include "platform/Platform.h"
#include "service/Worker.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

namespace brassvane {

namespace {

std::u16string FolderOf(const std::u16string& path) {
    const std::size_t separator = path.find_last_of(kFolderSeparators);
    return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator);
}

// How long the game waits for each step of the attach: it runs under the loader's lock,
// so whatever it costs delays the game's start. Told in the attach's last line.
class StepClock {
  public:
    // The time since the last step (or the start) goes to `step`.
    void Step(const char* step) {
        const std::uint64_t now = CurrentPlatform().steadyMicroseconds();
        steps_ += Format("%s%s %.2f", steps_.empty() ? "" : ", ", step,
                         static_cast<double>(now - last_) / 1000.0);
        last_ = now;
    }
    std::string Summary() const {
        return Format("attach: %.2f ms on the loader's thread (%s ms)",
                      static_cast<double>(last_ - start_) / 1000.0, steps_.c_str());
    }

  private:
    std::uint64_t start_ = CurrentPlatform().steadyMicroseconds();
    std::uint64_t last_ = start_;
    std::string steps_;
};

// Who we are and when: the head of every bug report. The library's folder, where its
// files are kept, or nothing when it cannot be had.
std::u16string LogStart(const void* thisModule) {
    Platform& platform = CurrentPlatform();
    const std::u16string library = platform.modulePath(thisModule);
    const std::u16string folder = library.empty() ? std::u16string() : FolderOf(library);
    if (!library.empty())
        ProcessLog().Start(folder + kFolderSeparator + kLogFileName);
    Log(Format("Brass Vane %s, %s", BuildName(), Utf8(library).c_str()));
    Log("started " + platform.localDateTime());
    return folder;
}

// Which build of which program.
void LogGame() {
    Platform& platform = CurrentPlatform();
    const std::u16string program = platform.modulePath(nullptr);
    // Read from the program as it is mapped, not from its file on disk.
    const std::uint8_t* base = platform.loadedModule(nullptr);
    Log("game: " + Utf8(program) + ", " +
        (base != nullptr ? PeImage(base).DescribeBuild() : std::string("no version resource")));
}

void LogSettings(const SettingsReport& report) {
    const std::u16string folder = CurrentPlatform().workingDirectory();
    const char* outcome = report.outcome == SettingsReport::Read ? "read"
                          : report.outcome == SettingsReport::CreatedWithDefaults
                              ? "created with the defaults, then read"
                              : "could not be read: the initial values stand";
    Log(Format("settings: %s\\%s: %s", Utf8(folder).c_str(), kSettingsFileName, outcome));
    for (std::size_t k = 0; k < kSettingKeys.size(); ++k) {
        const SettingKey& key = kSettingKeys[k];
        const std::string source = report.outcome == SettingsReport::Unreadable ? "initial value"
                                   : report.inFile[k]
                                       ? "from the file"
                                       : "not in the file: " + std::string(key.whenMissing);
        const std::string section =
            key.section == kOwnSection ? std::string() : "[" + std::string(key.section) + "] ";
        Log(Format("  %s%s = %s (%s)", section.c_str(), key.key, key.shown(settings).c_str(),
                   source.c_str()));
    }
}

void LogForwarding(const InputForwarding& forwarding) {
    const ChainLoad& chain = forwarding.chain;
    const std::string path = Utf8(chain.path);
    const bool missing = chain.error.NotFound();
    switch (chain.outcome) {
        case ChainOutcome::NotNamed:
            Log("chain-load: no further library named");
            break;
        case ChainOutcome::PathTooLong:
            Log(
                Format("chain-load: refused %s: the game's folder and the name are longer than "
                       "Windows' 259-character path limit",
                       Utf8(settings.chainLoadDll).c_str()));
            break;
        case ChainOutcome::NotLoaded:
            Log(Format("chain-load: %s: %s (%s)", path.c_str(), missing ? "not found" : "failed",
                       DescribeSystemError(chain.error).c_str()));
            break;
        case ChainOutcome::ThisLibrary:
            Log(
                Format("chain-load: refused %s: it is Brass Vane itself, and forwarding to it "
                       "would never return",
                       path.c_str()));
            break;
        case ChainOutcome::LoadedWithExport:
            Log(Format("chain-load: %s: loaded, with DirectInput8Create", path.c_str()));
            break;
        case ChainOutcome::LoadedWithoutExport:
            Log(Format("chain-load: %s: loaded, without DirectInput8Create (it stays loaded)",
                       path.c_str()));
            break;
    }
    if (forwarding.realDirectInput8Create != nullptr) {
        if (chain.outcome == ChainOutcome::LoadedWithExport) {
            Log(Format("DirectInput8Create is forwarded to the chained library %s", path.c_str()));
        } else {
            Log(Format("DirectInput8Create is forwarded to the system library %s",
                       Utf8(forwarding.systemPath).c_str()));
        }
        return;
    }
    if (forwarding.systemFolderTooLong) {
        Log("the system folder's path is too long to load its dinput8.dll");
    } else if (forwarding.systemPath.empty()) {
        Log("the system folder could not be found");
    } else if (forwarding.systemInputModule == nullptr) {
        Log(Format("the system library %s could not be loaded (%s)",
                   Utf8(forwarding.systemPath).c_str(),
                   DescribeSystemError(forwarding.systemError).c_str()));
    } else {
        Log(Format("the system library %s has no DirectInput8Create",
                   Utf8(forwarding.systemPath).c_str()));
    }
    Log("DirectInput8Create has nowhere to go: the game's calls are answered E_FAIL");
}

}  // namespace

Attachment AttachToGame(const void* thisModule, const void* thisExport) {
    StepClock clock;
    Platform& platform = CurrentPlatform();
    const std::u16string folder = LogStart(thisModule);
    clock.Step("log");
    LogGame();
    clock.Step("game's build");
    const std::u16string placesRecord =
        folder.empty() ? std::u16string() : folder + kFolderSeparator + kPlacesRecordFileName;
    // Ends the process with a warning on an unknown game.
    const Binding binding = EstablishGameDefinition(placesRecord);
    clock.Step("binding");
    LogSettings(loadSettings());
    clock.Step("settings");

    Attachment attachment;
    attachment.forwarding = ChooseDirectInput8Create(settings.chainLoadDll, thisModule, thisExport);
    LogForwarding(attachment.forwarding);
    clock.Step("input library");

    // Two copies of the library in one process (one chain-loaded under another name, say)
    // would run two vendors over the same tables: only the first to ask runs one. The
    // vendor is an extra: if its thread cannot be had, or it fails later, the game goes on
    // with a working input library rather than being taken down.
    attachment.vendorClaimed = platform.claimVendor();
    if (!attachment.vendorClaimed) {
        Log("vendor: another copy of Brass Vane in this process runs it; this copy only "
            "forwards DirectInput8Create");
        clock.Step("vendor");
        Log(clock.Summary());
        ProcessLog().Flush();
        return attachment;
    }
    // A record of where a scan found the places spares the next start the scan; one that
    // was used is left as it stands.
    const std::u16string keepRecord = binding.scanned ? placesRecord : std::u16string();
    attachment.workerStarted = platform.startThread([keepRecord, binding] {
        // The log's file is created and the attach's lines written here, and the record
        // kept, not under the loader's lock, which the game waits for.
        ProcessLog().Flush();
        try {
            if (!keepRecord.empty())
                KeepPlacesRecord(keepRecord, binding.module, binding.matches);
            RunWorker();
        } catch (const std::exception& failure) {
            Log(Format("worker: stopped by an exception: %s", failure.what()));
        } catch (...) {
            Log("worker: stopped by an exception");
        }
    });
    Log(attachment.workerStarted ? "vendor: worker thread started"
                                 : "vendor: no thread could be started: the game runs without "
                                   "the vendor");
    clock.Step("vendor");
    Log(clock.Summary());
    if (!attachment.workerStarted)
        ProcessLog().Flush();  // no worker to leave it to
    return attachment;
}

}  // namespace brassvane
