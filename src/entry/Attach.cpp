#include "entry/Attach.h"

#include "game/GameDefinition.h"
#include "platform/Platform.h"
#include "service/Worker.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

namespace brassvane {

Attachment AttachToGame(const void* thisModule, const void* thisExport) {
    EstablishGameDefinition();  // ends the process with a warning on an unknown game
    loadSettings();

    Attachment attachment;
    attachment.forwarding = ChooseDirectInput8Create(settings.chainLoadDll, thisModule, thisExport);

    // Two copies of the library in one process (one chain-loaded under another name, say)
    // would run two vendors over the same tables: only the first to ask runs one. The
    // vendor is an extra: if its thread cannot be had, or it fails later, the game goes on
    // with a working input library rather than being taken down.
    Platform& platform = CurrentPlatform();
    attachment.vendorClaimed = platform.claimVendor();
    if (attachment.vendorClaimed) {
        attachment.workerStarted = platform.startThread([] {
            try {
                RunWorker();
            } catch (...) {
            }
        });
    }
    return attachment;
}

}  // namespace brassvane
