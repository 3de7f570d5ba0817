#include "settings/IniDocument.h"

#include <utility>

#include "platform/Platform.h"

namespace brassvane {

void trimWhitespace(std::string& text) {
    text.erase(text.find_last_not_of(IniWhitespace) + 1);  // npos + 1 == 0 clears it
    text.erase(0, text.find_first_not_of(IniWhitespace));
}

std::string normaliseName(std::string name) {
    trimWhitespace(name);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;  // an empty text occurs everywhere; there is nothing to replace
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

IniLineKind classifyIniLine(std::string line, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    trimWhitespace(line);
    if (line.empty())
        return IniLineKind::Blank;
    if (line.front() == ';')
        return IniLineKind::Comment;

    if (line.front() == '[') {
        // A comment may follow a header; the cut line is what the entry rule sees too.
        if (const std::size_t semicolon = line.find(';'); semicolon != std::string::npos)
            line.erase(semicolon);
        if (const std::size_t close = line.rfind(']'); close != std::string::npos) {
            name = line.substr(1, close - 1);
            trimWhitespace(name);
            return IniLineKind::SectionHeader;
        }
    }

    // An escaped "\=" belongs to the key. Blanking it in a same-length copy keeps the
    // positions of the copy those of the line.
    std::string unescaped = line;
    replaceAll(unescaped, "\\=", "  ");
    const std::size_t equals = unescaped.find('=');
    if (equals == std::string::npos)
        return IniLineKind::Other;

    name = line.substr(0, equals);
    trimWhitespace(name);
    replaceAll(name, "\\=", "=");
    value = line.substr(equals + 1);
    trimWhitespace(value);
    return IniLineKind::Entry;
}

std::vector<std::string> splitIniLines(std::string_view bytes) {
    std::vector<std::string> lines;
    if (bytes.empty())
        return lines;
    std::string current;
    current.reserve(50);
    for (const char c : bytes) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else if (c != '\r' && c != '\0') {
            current.push_back(c);
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

void addIniLines(const std::vector<std::string>& lines, IniDocument& document) {
    std::string sectionName;
    bool inSection = false;
    std::string name, value;
    for (const std::string& line : lines) {
        switch (classifyIniLine(line, name, value)) {
            case IniLineKind::SectionHeader:
                sectionName = name;
                document.obtain(sectionName);
                inSection = true;
                break;
            case IniLineKind::Entry:
                if (inSection)
                    document.obtain(sectionName).obtain(name) = value;
                break;
            case IniLineKind::Blank:
            case IniLineKind::Comment:
            case IniLineKind::Other:
                break;
        }
    }
}

bool loadIniDocument(const std::string& fileName, IniDocument& document) {
    document.clear();
    if (fileName.empty())
        return false;
    // Through the system's own calls (an open, reads to the end, a close), not the C
    // runtime's, which took twice the trips to the file system: the game waits for this
    // read at its start, and under Wine each trip costs tens of microseconds. A folder
    // cannot be read as a file on either system.
    FileBytes bytes;
    FileRead read;
    if (!CurrentPlatform().readFile(AnsiToUtf16(fileName).c_str(), kIniFileLimit + 1, bytes,
                                    read) ||
        bytes.size() > kIniFileLimit)
        return false;
    addIniLines(splitIniLines(View(bytes)), document);
    return true;
}

}  // namespace brassvane
