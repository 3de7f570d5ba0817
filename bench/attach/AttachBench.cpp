// The whole attach of Brass Vane, in a program named like the game whose code section is
// 64 MiB of real machine code with the game's patterns near its end. With the system's
// input library already loaded (its first load is not ours to count), it times loading a
// bare forwarding proxy and then Brass Vane, and the floor: one SIMD read of the same
// code. Prints one line of milliseconds; bench.sh runs it many times and takes medians.
//
//     DarkSoulsIII.exe <folder with proxy.dll and brassvane.dll>
#include <windows.h>

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/GameDefinition.h"

extern "C" const std::uint8_t benchCodeBlob[], benchCodeBlobEnd[];

namespace {

double Now() {
    static const double tick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1000.0 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * tick;
}

// The floor: every byte read once, 128 bytes a step, as a memchr for a byte that is not
// there would (the Windows runtime's own memchr is no measure of memory).
__attribute__((target("avx2"), noinline)) std::uint32_t Read(const std::uint8_t* from,
                                                             const std::uint8_t* to) {
    __m256i any = _mm256_setzero_si256();
    for (; from + 128 <= to; from += 128) {
        const auto load = [from](int k) __attribute__((target("avx2"), always_inline)) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * k));
        };
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(load(0), load(1)),
                                                   _mm256_or_si256(load(2), load(3))));
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DarkSoulsIII.exe <folder>\n");
        return 2;
    }
    // What the game has loaded long before it loads its input library: the system's
    // dinput8.dll, and the system libraries Brass Vane imports.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    LoadLibraryW((std::wstring(system) + L"\\dinput8.dll").c_str());
    LoadLibraryW(L"user32.dll");
    LoadLibraryW(L"version.dll");

    std::vector<double> floors;
    for (int i = 0; i < 7; ++i) {
        const double start = Now();
        const volatile std::uint32_t bits = Read(benchCodeBlob, benchCodeBlobEnd);
        static_cast<void>(bits);
        floors.push_back(Now() - start);
    }

    const std::string folder = argv[1];
    const auto load = [&folder](const char* name) {
        const std::string path = folder + "\\" + name;
        const double start = Now();
        HMODULE module = LoadLibraryA(path.c_str());
        const double took = Now() - start;
        if (module == nullptr) {
            std::fprintf(stderr, "cannot load %s (%lu)\n", path.c_str(), GetLastError());
            ExitProcess(1);
        }
        return took;
    };
    const double proxy = load("proxy.dll");
    const double ours = load("brassvane.dll");

    // The binding alone, as the library runs it over this image, after the attach.
    brassvane::GameDefinition definition;
    auto* image = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const double scanStart = Now();
    const bool found = static_cast<bool>(brassvane::ResolveGameDefinition(image, definition));
    const double scan = Now() - scanStart;

    std::printf("floor %.3f proxy %.3f ours %.3f scan %.3f found %d\n", Median(floors), proxy, ours,
                scan, found ? 1 : 0);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);  // the vendor's thread waits for ever
    return 0;
}
