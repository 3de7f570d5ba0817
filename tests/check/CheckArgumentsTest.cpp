/*
 * Runs a table of argument lists through check::ParseArguments and compares the result: no value
 * for a refused list, otherwise the program path and the optional record folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/Check.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

TEST(CheckArguments, TakeAnOptionalRecordFolderAndAnOptionalPath) {
    const struct {
        std::vector<std::u16string> arguments;
        bool taken;
        // Null in the refused rows, which leave the loop before it is compared.
        const char16_t* program;
        const char16_t* record;  // null: none
    } cases[] = {
        {{}, true, u"DarkSoulsIII.exe", nullptr},
        {{u"Game\\DarkSoulsIII.exe"}, true, u"Game\\DarkSoulsIII.exe", nullptr},
        {{u"--record", u"mods"}, true, u"DarkSoulsIII.exe", u"mods"},
        {{u"--record", u"mods", u"other.exe"}, true, u"other.exe", u"mods"},
        {{u"other.exe", u"--record", u"mods"}, true, u"other.exe", u"mods"},
        {{u"Ölfeld ДС3\\DarkSoulsIII.exe"}, true, u"Ölfeld ДС3\\DarkSoulsIII.exe", nullptr},
        {{u"--record"}, false, nullptr, nullptr},
        {{u"--record", u""}, false, nullptr, nullptr},
        {{u"--record", u"a", u"--record", u"b"}, false, nullptr, nullptr},
        {{u"a.exe", u"b.exe"}, false, nullptr, nullptr},
        {{u"--help"}, false, nullptr, nullptr},
        {{u"-h"}, false, nullptr, nullptr},
        {{u"/?"}, false, nullptr, nullptr},
        {{u"-record", u"mods"}, false, nullptr, nullptr},
        {{u""}, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto options = check::ParseArguments(c.arguments);
        // The empty list has no first argument to name in a failure message.
        const std::string line = c.arguments.empty() ? "" : TextOfPath(c.arguments[0]);
        // A mismatch here ends the test, so later rows go unchecked.
        ASSERT_EQ(options.has_value(), c.taken) << line;
        if (!options)
            continue;
        EXPECT_EQ(options->program, c.program) << line;
        EXPECT_EQ(options->recordFolder.has_value(), c.record != nullptr) << line;
        // EXPECT_EQ above does not stop the test, so the folder is tested again before it is
        // dereferenced.
        if (c.record != nullptr && options->recordFolder) {
            EXPECT_EQ(*options->recordFolder, c.record);
        }
    }
}

}  // namespace
}  // namespace brassvane
