// The whole attach of Brass Vane, in a program named like the game whose code section is
// 64 MiB of real machine code with the game's patterns near its end. With the system's
// input library already loaded (its first load is not ours to count), it times loading a
// bare forwarding proxy and then Brass Vane, and the floor: one SIMD read of the same
// code. A first start has no record of the places beside the library, and waits until
// its worker has written one; a repeat start finds the one the start before it left.
// Prints one line of milliseconds; bench.sh runs it many times and takes medians.
//
// The program's sections stand at page boundaries of its file, so the loader maps the
// image from the file and each page comes in when it is first touched, as the game's do
// on a player's system. Three kinds of start:
//
//   first, repeat   the image read whole before the libraries load, so the attach finds
//                   every page in place: what the library's own work costs
//   paged-first,    nothing read before the libraries load: the attach pays for every
//   paged-repeat    page it touches, as it does in the game
//   pagein          the bare proxy alone, then the page-in floor: one first pass over
//                   the image, which brings every page in
//
// Each line also tells how many pages of the image the process holds once the libraries
// are loaded (before the pass, for pagein), as the process itself sees them.
//
//     DarkSoulsIII.exe <folder with proxy.dll and brassvane.dll> <start>
#include <windows.h>

#include <immintrin.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/Binding.h"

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

// The log's "attach: T ms on the loader's thread (step t, step t, ... ms)" line as
// "record R | attach T | step t | step t ...", each step named as the log names it, and R
// 1 where the places came from the record. Waits up to 5 s for the worker to write the
// line (and, with `until`, a line that holds that text).
std::string AttachSteps(const std::string& log, const char* until) {
    for (int tries = 0; tries < 500; ++tries, Sleep(10)) {
        HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        std::string text(1 << 16, '\0');
        DWORD read = 0;
        ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(file);
        text.resize(read);
        const std::size_t at = text.find("attach: ");
        const std::size_t open = text.find(" (", at), close = text.find(" ms)", at);
        if (at == std::string::npos || open == std::string::npos || close == std::string::npos ||
            (until != nullptr && text.find(until) == std::string::npos))
            continue;
        const bool used = text.find("brassVane.places was used") != std::string::npos;
        std::string steps = used ? "record 1" : "record 0";
        steps += " | attach " + text.substr(at + 8, text.find(' ', at + 8) - at - 8);
        std::string list = text.substr(open + 2, close - open - 2);
        for (std::size_t from = 0, comma; from < list.size(); from = comma + 2) {
            comma = std::min(list.find(", ", from), list.size());
            steps += " | " + list.substr(from, comma - from);
        }
        return steps;
    }
    return {};
}

// Pages of this program's image that the process holds (QueryWorkingSetEx): what has been
// brought in so far. Asking touches none of them.
long ResidentImagePages() {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        base + *reinterpret_cast<const LONG*>(base + 0x3C));
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages(nt->OptionalHeader.SizeOfImage / 4096);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i].VirtualAddress = base + 4096 * i;
    if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                           static_cast<DWORD>(pages.size() * sizeof pages[0])))
        return -1;
    long resident = 0;
    for (const PSAPI_WORKING_SET_EX_INFORMATION& page : pages)
        resident += page.VirtualAttributes.Valid;
    return resident;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One SIMD read of the image, timed.
double TimedRead() {
    const double start = Now();
    const volatile std::uint32_t bits = Read(benchCodeBlob, benchCodeBlobEnd);
    static_cast<void>(bits);
    return Now() - start;
}

// The median of seven reads in a row.
double Floor() {
    std::vector<double> reads;
    for (int i = 0; i < 7; ++i)
        reads.push_back(TimedRead());
    return Median(reads);
}

}  // namespace

int main(int argc, char** argv) {
    std::string start = argc == 3 ? argv[2] : "";
    const bool paged = start.starts_with("paged-");
    if (paged)
        start = start.substr(6);
    if (start != "first" && start != "repeat" && start != "pagein") {
        std::fprintf(stderr,
                     "usage: DarkSoulsIII.exe <folder> first|repeat|paged-first|paged-repeat|"
                     "pagein\n");
        return 2;
    }
    // What the game has loaded long before it loads its input library: the system's
    // dinput8.dll, and the system libraries Brass Vane imports.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    LoadLibraryW((std::wstring(system) + L"\\dinput8.dll").c_str());
    LoadLibraryW(L"user32.dll");

    const bool readFirst = start != "pagein" && !paged;
    const double floorBefore = readFirst ? Floor() : 0;

    const std::string folder = argv[1];
    // The previous run's log would pass for this one's until the worker replaced it.
    const std::string log = folder + "\\brassVane.log";
    DeleteFileA(log.c_str());
    if (start == "first")
        DeleteFileA((folder + "\\brassVane.places").c_str());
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
    if (start == "pagein") {
        const long pages = ResidentImagePages();
        const double pagein = TimedRead();
        std::printf("pagein floor %.3f pagein %.3f pages %ld\n", Floor(), pagein, pages);
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 0);
    }
    const double ours = load("brassvane.dll");
    const long pages = ResidentImagePages();

    // The binding alone, as the library runs it over this image, after the attach.
    brassvane::GameDefinition definition;
    auto* image = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const double scanStart = Now();
    const bool found = static_cast<bool>(brassvane::ResolveGameDefinition(image, definition));
    const double scan = Now() - scanStart;

    std::printf("%s%s floor %.3f proxy %.3f ours %.3f scan %.3f found %d pages %ld",
                paged ? "paged-" : "", start.c_str(), readFirst ? floorBefore : Floor(), proxy,
                ours, scan, found ? 1 : 0, pages);
    // Where the attach's time went, as the library's log tells it once its worker has
    // written it (and the record, on a first start).
    const std::string steps = AttachSteps(log, start == "first" ? "places record: " : nullptr);
    std::printf("%s%s\n", steps.empty() ? "" : " | ", steps.c_str());
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);  // the vendor's thread waits for ever
    return 0;
}
