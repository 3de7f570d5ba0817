#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "log/Log.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

using testing::ScratchDirectory;

std::u16string PathOf(const ScratchDirectory& scratch, const std::string& name) {
    const std::string path = (scratch.path() / name).string();
    return std::u16string(path.begin(), path.end());
}

// The text of a line after its stamp: blanks, digits, " ms  "; the Windows line end
// must close it. Empty when the line is not so made.
std::string Stamped(const std::string& line) {
    std::size_t at = line.find_first_not_of(' ');
    const std::size_t digits = line.find_first_not_of("0123456789", at);
    if (at == std::string::npos || digits == at || line.compare(digits, 5, " ms  ") != 0 ||
        line.empty() || line.back() != '\r')
        return {};
    at = digits + 5;
    return line.substr(at, line.size() - 1 - at);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(LogWriter, StartsAfreshAndStampsEveryLineWithItsMilliseconds) {
    const ScratchDirectory scratch;
    scratch.WriteFile("brassVane.log", std::string(5000, 'x'));  // last launch's log
    LogWriter log;
    log.Start(PathOf(scratch, "brassVane.log"));
    log.Line("first");
    log.Line(Format("second %d, %s", 2, Utf8(u"caf\u00e9 \U0001F600").c_str()));
    log.Stop();
    log.Line("after the stop: dropped");
    const std::string text = scratch.ReadFile("brassVane.log");
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(Stamped(lines[0]), "first") << lines[0];
    EXPECT_EQ(Stamped(lines[1]), "second 2, caf\xC3\xA9 \xF0\x9F\x98\x80") << "UTF-8";
}

// A long run of lines never makes the file grow past its limit, its last line included, for
// long and short lines, lines held during the attach, and a game that has run for days.
TEST(LogWriter, NeverGrowsPastItsLimitAndSaysSoInItsLastLine) {
    constexpr std::size_t kLimit = LogWriter::kLimitBytes;
    static std::uint64_t clock;
    const struct {
        const char* name;
        std::size_t lineLength;
        bool held;              // never flushed: the attach's way
        std::uint64_t clockAt;  // milliseconds since the start at every line
    } cases[] = {
        {"long lines", 1000, false, 0},
        {"short lines", 40, false, 0},
        {"held lines", 300, true, 0},
        {"after 30 days of play", 200, false, 30ull * 24 * 3'600'000},
    };
    testing::ProcessStateGuard guard;
    guard.platform().steadyMicroseconds = [] { return clock * 1000; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory scratch;
        LogWriter log;
        clock = 0;
        log.Start(PathOf(scratch, "big.log"));
        if (!c.held)
            log.Flush();
        clock = c.clockAt;
        const std::string line(c.lineLength, 'y');
        for (std::size_t offered = 0; offered < kLimit + kLimit / 4; offered += c.lineLength)
            log.Line(line);
        log.Stop();
        const std::string text = scratch.ReadFile("big.log");
        EXPECT_LE(text.size(), kLimit);
        EXPECT_GT(text.size(), kLimit - c.lineLength - 200) << "filled up to the limit";
        const std::vector<std::string> lines = Lines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Stamped(lines.back()), "the log has reached its " + std::to_string(kLimit >> 20) +
                                             " MiB limit: nothing more is written until the "
                                             "next start")
            << lines.back();
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last line is whole";
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            ASSERT_EQ(Stamped(lines[i]), line) << "line " << i << " whole";
    }
}

TEST(LogWriter, AFolderThatCannotBeWrittenMeansNoLogAndNoHarm) {
    const ScratchDirectory scratch;
    LogWriter log;
    log.Start(PathOf(scratch, "no-such-folder/brassVane.log"));
    log.Line("nowhere to go");
    log.Stop();
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "no-such-folder"));
}

TEST(LogWriter, AFailedWriteEndsTheLogQuietly) {
    static int writes;
    writes = 0;
    testing::ProcessStateGuard guard;
    guard.platform().writeFile = [](void*, const char*, std::size_t) {
        ++writes;
        return false;  // the disk is full
    };
    const ScratchDirectory scratch;
    LogWriter log;
    log.Start(PathOf(scratch, "full.log"));
    log.Line("one");
    log.Line("two");
    log.Stop();
    EXPECT_EQ(writes, 1) << "no retry on every line";
}

// A code with the system's text gives it; one the system has no text for (Wine has none
// for some) says what the number is, never the number alone.
TEST(DescribeSystemError, GivesWordsForEveryCode) {
    testing::ProcessStateGuard guard;
    guard.platform().errorText = [](std::uint32_t code) {
        return code == 5 ? std::string("Access is denied.") : std::string();
    };
    EXPECT_EQ(DescribeSystemError({SystemError::Other, 5}), "error 5: Access is denied.");
    EXPECT_EQ(DescribeSystemError({SystemError::Other, 433}),
              "error 433, a system error code this system has no text for");
}

}  // namespace
}  // namespace brassvane
