#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Platform.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace brassvane {
namespace {

#ifdef _WIN32
// The system's list of open handles, each with its process and type: the extended form,
// which Wine implements (GetProcessHandleCount there always says 0).
extern "C" __declspec(dllimport) LONG WINAPI
    NtQuerySystemInformation(ULONG what, void* buffer, ULONG size, ULONG* needed);
constexpr ULONG kExtendedHandleList = 64;
struct HandleEntry {
    void* object;
    ULONG_PTR process;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorTrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

// Thread handles this process holds, or -1 when the system will not list them. Only
// threads: another test's leftovers may still be opening or closing other objects.
long OpenThreadHandles() {
    // A thread handle of our own, to learn which type number the list gives threads.
    HANDLE probe = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &probe, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
        return -1;
    }
    constexpr auto kTooSmall = static_cast<LONG>(0xC0000004);
    std::vector<HandleEntry> buffer(4096);
    const auto list = [&] {
        const auto size = static_cast<ULONG>(buffer.size() * sizeof(HandleEntry));
        ULONG needed = 0;
        return NtQuerySystemInformation(kExtendedHandleList, buffer.data(), size, &needed);
    };
    LONG status;
    while ((status = list()) == kTooSmall)
        buffer.resize(buffer.size() * 2);
    CloseHandle(probe);
    if (status != 0)
        return -1;
    const auto* handles = reinterpret_cast<const HandleList*>(buffer.data());
    const auto mine = [&](ULONG_PTR i) {
        return handles->entries[i].process == GetCurrentProcessId();
    };
    long threadType = -1;
    for (ULONG_PTR i = 0; i < handles->count; ++i) {
        if (mine(i) && handles->entries[i].handle == reinterpret_cast<ULONG_PTR>(probe))
            threadType = handles->entries[i].type;
    }
    if (threadType < 0)
        return -1;
    long threads = -1;  // the probe's own
    for (ULONG_PTR i = 0; i < handles->count; ++i)
        threads += mine(i) && handles->entries[i].type == threadType;
    return threads;
}
#else
long OpenThreadHandles() {
    return 0;  // nothing to count where threads have no handles
}
#endif

// Waits up to ten seconds for `ran` to reach `count`.
bool AllRan(const std::atomic<int>& ran, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.load() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ran.load() == count;
}

// A started thread's handle is closed by whichever of the two threads comes second to hand
// it over: most often the new thread, now and then its creator. Over many starts, every
// body runs once and no handle is left behind.
TEST(StartThread, RunsEveryBodyOnceAndLeavesNoHandleOpen) {
    // Shared, so that a thread still running after a failed wait has its counter.
    const auto ran = std::make_shared<std::atomic<int>>(0);
    const auto count = [ran] { ++*ran; };
    Platform& platform = CurrentPlatform();
    // One thread first: what a process's first thread sets up is no handle of ours.
    ASSERT_TRUE(platform.startThread(count));
    ASSERT_TRUE(AllRan(*ran, 1));
    const long before = OpenThreadHandles();
    ASSERT_GE(before, 0) << "the system lists no handles";

    constexpr int kThreads = 64;
    for (int i = 0; i < kThreads; ++i)
        ASSERT_TRUE(platform.startThread(count));
    ASSERT_TRUE(AllRan(*ran, 1 + kThreads)) << ran->load() - 1 << " of " << kThreads << " ran";
    EXPECT_EQ(OpenThreadHandles(), before);
}

}  // namespace
}  // namespace brassvane
