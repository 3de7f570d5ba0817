/*
 * Keeps a size-limited log that starts in memory and moves to a file later. Start begins a holding
 * phase in which Line only appends to a buffer; the first flush creates the file, writes the
 * buffer in one go and ends that phase, after which Line writes straight to the file. One mutex
 * guards all of this state. With no file and no holding phase the writer is off, and only another
 * Start turns it on again.
 */
#include "log/Log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Platform.h"

namespace brassvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";  // read on Windows, by Notepad too

// The last line of a full log, with its limit as a player reads it.
static_assert(LogWriter::kLimitBytes % (1 << 20) == 0, "the limit is told in whole MiB");
// Built once and then reused, since Line needs its length on every call.
const std::string& LimitLine() {
    static const std::string line = Format(
        "the log has reached its %zu MiB limit: nothing more is written until the next "
        "start",
        LogWriter::kLimitBytes >> 20);
    return line;
}

// The number is padded to six places: 1234 gives "  1234 ms  ", then the text and the line end.
std::string Stamped(std::uint64_t milliseconds, std::string_view text) {
    std::string line = Format("%6llu ms  ", static_cast<unsigned long long>(milliseconds));
    line.append(text);
    line.append(kLineEnd);
    return line;
}

}  // namespace

void LogWriter::Start(const std::u16string& path) {
    const std::scoped_lock guard(lock_);
    if (file_ != nullptr)
        CurrentPlatform().closeFile(file_);
    file_ = nullptr;
    path_ = path;
    startMs_ = SteadyMilliseconds();
    written_ = 0;
    holding_ = true;
    // Lines held from an earlier start that were never flushed are dropped here.
    held_.clear();
}

void LogWriter::Flush() {
    const std::scoped_lock guard(lock_);
    FlushLocked();
}

// The caller must hold lock_, which is not recursive. The file is created even when no line is
// held, and only in the holding phase, so a later flush cannot replace a file already being
// written.
void LogWriter::FlushLocked() {
    Platform& platform = CurrentPlatform();
    if (holding_ && !path_.empty())
        file_ = platform.createFile(path_.c_str());
    holding_ = false;
    path_.clear();
    if (file_ == nullptr || held_.empty())
        return;
    if (!platform.writeFile(file_, held_.data(), held_.size())) {
        platform.closeFile(file_);
        file_ = nullptr;
    }
    held_.clear();
}

void LogWriter::Line(std::string_view text) {
    const std::scoped_lock guard(lock_);
    if (file_ == nullptr && !holding_)
        return;
    const std::uint64_t elapsed = SteadyMilliseconds() - startMs_;
    // At most 20 digits, 5 characters after them and 2 for the line end make 27, within the 32
    // reserved below.
    const std::string line = Stamped(elapsed, text);
    // Room is kept for the last line, its time and its end.
    if (written_ + line.size() + 32 + LimitLine().size() > kLimitBytes) {
        WriteLocked(Stamped(elapsed, LimitLine()));
        // While lines are still held, this puts them and the limit line in the file before it is
        // closed.
        FlushLocked();
        Platform& platform = CurrentPlatform();
        // The write or the flush may have failed and closed the file already.
        if (file_ != nullptr)
            platform.closeFile(file_);
        file_ = nullptr;
        return;
    }
    WriteLocked(line);
}

void LogWriter::Stop() {
    const std::scoped_lock guard(lock_);
    // Comes before the close, so lines held by a log that was never flushed still reach the file.
    FlushLocked();
    if (file_ != nullptr)
        CurrentPlatform().closeFile(file_);
    file_ = nullptr;
}

void LogWriter::WriteLocked(const std::string& bytes) {
    if (holding_) {
        held_ += bytes;
        written_ += bytes.size();
        return;
    }
    Platform& platform = CurrentPlatform();
    if (!platform.writeFile(file_, bytes.data(), bytes.size())) {
        // A full disk or a file taken away: give up quietly rather than try on every line.
        platform.closeFile(file_);
        file_ = nullptr;
        return;
    }
    written_ += bytes.size();
}

LogWriter& ProcessLog() {
    static LogWriter log;
    return log;
}

std::string Format(const char* format, ...) {
    char small[256];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0)
        return {};
    // The length leaves out the terminating null: 255 characters fit, 256 take the second pass.
    if (static_cast<std::size_t>(length) < sizeof small)
        return std::string(small, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The first pass used up the argument list, so it is started again.
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    text.pop_back();
    return text;
}

std::string DescribeSystemError(const SystemError& error) {
    const std::string text = CurrentPlatform().errorText(error.code);
    if (text.empty())
        return Format("error %u, a system error code this system has no text for", error.code);
    return Format("error %u: %s", error.code, text.c_str());
}

std::string Utf8(std::u16string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            utf8.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            // U+00E9 becomes C3 A9: the top bits go in the lead byte, the low six in the next.
            utf8.push_back(static_cast<char>(0xC0 | code >> 6));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | code >> 12));
            utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | code >> 18));
            utf8.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace brassvane
