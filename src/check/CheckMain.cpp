// brassvane-check [--record FOLDER] [PATH]: see Check.h for what it tells and its statuses.
#include <string>
#include <vector>

#include "check/Check.h"
#include "log/BuildName.h"
#include "platform/Console.h"
#include "platform/Platform.h"

namespace {

using namespace brassvane;

int Check(const std::vector<std::u16string>& arguments) {
    using namespace brassvane::check;
    const auto options = ParseArguments(arguments);
    // In a window of its own, each line is broken between words to the window's width: a
    // row the console fills breaks a word where it ends. A terminal, a file and a script
    // get every line whole.
    const bool ownWindow = ConsoleIsItsOwn();
    const std::size_t columns = ownWindow ? ConsoleColumns() : 0;
    int status = NotChecked;
    if (!options) {
        WriteError("brassvane-check, of Brass Vane " + std::string(BuildName()) + "\n" + kUsage +
                   "\n");
    } else {
        const CheckResult result = RunCheck(*options);
        for (const std::string& line : result.lines)
            WriteOut((columns != 0 ? WrappedToColumns(line, columns) : line) + "\n");
        status = result.status;
    }
    // A window that closes as the program ends would take the verdict with it.
    if (ownWindow) {
        WriteOut("\nPress Enter to close this window.\n");
        WaitForEnter();
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// The arguments as the system gives them, in UTF-16: a path in any script.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return Check(arguments);
}
#else
// Paths are bytes here, held as one unit each, and given back as the same bytes.
int main(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(AnsiToUtf16(argv[i]));
    return Check(arguments);
}
#endif
