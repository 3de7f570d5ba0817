#include "entry/Forwarding.h"

#include "entry/ChainLoad.h"
#include "platform/Platform.h"

namespace brassvane {

namespace {

constexpr const char* kExportName = "DirectInput8Create";
constexpr std::u16string_view kSystemInputName = u"\\dinput8.dll";

}  // namespace

ChainLoad LoadChainedLibrary(std::u16string name, const void* thisModule, const void* thisExport) {
    ChainLoad load;
    if (name.empty())
        return load;
    Platform& platform = CurrentPlatform();
    load.path = ChainedLibraryPath(platform.modulePath(nullptr), name);
    name.clear();
    if (load.path.empty()) {
        load.outcome = ChainOutcome::PathTooLong;
        return load;
    }
    void* module = platform.loadLibrary(load.path.c_str(), load.error);
    if (module == nullptr) {
        load.outcome = ChainOutcome::NotLoaded;
        return load;
    }
    void* exported = platform.exportOf(module, kExportName);
    // Our own file under the name the player gave (the loader hands back this module),
    // or anything whose export is ours: forwarding there would loop for ever.
    if (module == thisModule || (exported != nullptr && exported == thisExport)) {
        load.outcome = ChainOutcome::ThisLibrary;
        return load;  // not kept: the system library answers instead
    }
    load.module = module;
    load.exported = exported;
    load.outcome =
        exported != nullptr ? ChainOutcome::LoadedWithExport : ChainOutcome::LoadedWithoutExport;
    return load;
}

InputForwarding ChooseDirectInput8Create(std::u16string chainName, const void* thisModule,
                                         const void* thisExport) {
    Platform& platform = CurrentPlatform();
    InputForwarding forwarding;
    forwarding.chain = LoadChainedLibrary(std::move(chainName), thisModule, thisExport);
    if (forwarding.chain.outcome == ChainOutcome::LoadedWithExport) {
        forwarding.realDirectInput8Create = forwarding.chain.exported;
        return forwarding;
    }
    // The system folder's path must leave room for the name; it is never cut.
    const std::u16string folder = platform.systemDirectory();
    if (folder.empty() || folder.size() + kSystemInputName.size() + 1 > kPathUnits) {
        forwarding.systemFolderTooLong = !folder.empty();
        return forwarding;
    }
    forwarding.systemPath = folder + std::u16string(kSystemInputName);
    forwarding.systemInputModule =
        platform.loadLibrary(forwarding.systemPath.c_str(), forwarding.systemError);
    if (forwarding.systemInputModule != nullptr) {
        forwarding.realDirectInput8Create =
            platform.exportOf(forwarding.systemInputModule, kExportName);
    }
    return forwarding;
}

}  // namespace brassvane
