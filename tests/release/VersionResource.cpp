// Reads the version resource of a library file back the way Windows does, and checks
// what a player sees under Properties, Details: the build's name as its text, the version's
// numbers as its fixed file version.
//
//     VersionResource.exe <dinput8.dll> <version>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BuildName.generated.h"

namespace {

// Counted by Check and read at the end of main, for both the summary and the exit status.
int failures = 0;

// A failed check is counted and the run goes on, so one run reports every mismatch.
void Check(bool condition, const std::string& what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    if (!condition)
        ++failures;
}

// Each char becomes one wchar_t with no decoding, which keeps ASCII text as it is.
std::wstring Widen(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: VersionResource.exe <library> <version>\n");
        return 2;
    }
    // A Unix path, as the build gives it, is the same file on Wine's drive Z:.
    std::wstring path = Widen(argv[1]);
    // For example, "/tmp/dinput8.dll" becomes "Z:\tmp\dinput8.dll".
    if (!path.empty() && path[0] == L'/') {
        path = L"Z:" + path;
        for (wchar_t& c : path)
            c = c == L'/' ? L'\\' : c;
    }
    const std::wstring buildName = Widen(BRASS_VANE_BUILD_NAME);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<std::uint8_t> block(size);
    // A size of 0 is tested first, so the second call never gets an empty block.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        std::printf("FAILED: %s has no version resource\n", argv[1]);
        return 1;
    }
    // Looks a string up under one fixed language and code page key. A missing one comes back
    // empty, which fails its check below. The value found points into `block`, so it is copied
    // out.
    const auto text = [&block](const wchar_t* name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
            value == nullptr)
            return std::wstring();
        return std::wstring(value);
    };
    // For the printed messages only: the comparisons are made on the wide text.
    const auto narrow = [](const std::wstring& wide) {
        return std::string(wide.begin(), wide.end());
    };
    Check(text(L"FileVersion") == buildName, "FileVersion " + narrow(text(L"FileVersion")));
    Check(text(L"ProductVersion") == buildName,
          "ProductVersion " + narrow(text(L"ProductVersion")));
    Check(text(L"ProductName") == L"Brass Vane", "ProductName " + narrow(text(L"ProductName")));
    Check(text(L"OriginalFilename") == L"dinput8.dll",
          "OriginalFilename " + narrow(text(L"OriginalFilename")));
    Check(!text(L"FileDescription").empty(), "FileDescription " + narrow(text(L"FileDescription")));
    Check(!text(L"InternalName").empty(), "InternalName " + narrow(text(L"InternalName")));
    Check(text(L"LegalCopyright").find(L"MIT") != std::wstring::npos,
          "LegalCopyright " + narrow(text(L"LegalCopyright")));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const bool hasFixed =
        VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr;
    char numbers[64] = "";
    if (hasFixed) {
        // Each DWORD packs two 16-bit numbers, the high half first: 0x00010002 and 0x00030000 give
        // "1.2.3". The lowest half, a fourth number, is not compared.
        std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                      fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16);
    }
    Check(hasFixed && std::string(numbers) == argv[2],
          std::string("the fixed file version ") + numbers);
    // The 8 is the number of Check calls above and must change with them.
    std::printf("%d passed, %d failed\n", 8 - failures, failures);
    return failures == 0 ? 0 : 1;
}
