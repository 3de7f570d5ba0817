// brassVane.log: what the library did, in words a player can paste into a bug report.
// Started afresh at every attach beside the library's own file; each line begins with the
// milliseconds since then. Writing it never disturbs the game: a folder that cannot be
// written, a locked file or a full disk just mean no (more) log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace brassvane {

struct SystemError;

class LogWriter {
  public:
    // Past this size nothing more is written, but a last line that says so.
    static constexpr std::size_t kLimitBytes = 1 << 20;

    // A new log at `path`; the clock starts here. Lines are held in memory, and the file
    // is neither created nor written, until the first Flush: the attach, which the game
    // waits for, leaves that to the worker thread, or does it once when it must.
    void Start(const std::u16string& path);
    // Replaces whatever stood at the path with the held lines; from then on every line is
    // written as it comes.
    void Flush();
    // One line, its end added.
    void Line(std::string_view text);
    // Closes the file; later lines are dropped.
    void Stop();

  private:
    void WriteLocked(const std::string& bytes);
    void FlushLocked();

    std::mutex lock_;
    std::u16string path_;  // until the first Flush
    void* file_ = nullptr;
    std::uint64_t startMs_ = 0;
    std::size_t written_ = 0;  // held lines included
    bool holding_ = false;
    std::string held_;
};

// The process's log.
LogWriter& ProcessLog();

// A line in the process's log.
inline void Log(std::string_view text) {
    ProcessLog().Line(text);
}

// printf-style text for a line, checked as the C99 printf the runtime gives (MinGW's
// is not Microsoft's; clang knows no other).
#ifdef __clang__
#define BRASS_VANE_PRINTF(text, first) __attribute__((format(printf, text, first)))
#else
#define BRASS_VANE_PRINTF(text, first) __attribute__((format(gnu_printf, text, first)))
#endif
std::string Format(const char* format, ...) BRASS_VANE_PRINTF(1, 2);

// A system error's code with the system's text for it: "error 5: Access is denied.", or
// where the system has none, what the number is.
std::string DescribeSystemError(const SystemError& error);

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view text);

inline constexpr char16_t kLogFileName[] = u"brassVane.log";

}  // namespace brassvane
