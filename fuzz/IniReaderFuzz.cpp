// Feeds arbitrary bytes through the INI reader as a file's bytes and checks what must
// hold for any input: lines free of line-end and zero bytes, names trimmed and folded,
// every entry reachable through the index, and classification outputs consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/IniDocument.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Empty text counts as trimmed, and that test must stay first, since front() and back() need at
// least one character.
bool Trimmed(const std::string& text) {
    return text.empty() || (brassvane::IniWhitespace.find(text.front()) == std::string::npos &&
                            brassvane::IniWhitespace.find(text.back()) == std::string::npos);
}

bool Normalised(const std::string& name) {
    if (!Trimmed(name))
        return false;
    // Only the ASCII capitals fail here; a byte outside A to Z passes as it is.
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            return false;
    }
    return true;
}

template <typename Value>
void CheckIndex(const brassvane::OrderedNameMap<Value>& map) {
    for (const auto& [name, value] : map.entries()) {
        Require(Normalised(name));
        // Two entries under one name with different values would fail here, as one lookup cannot
        // equal both.
        Require(map.lookup(name) == value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brassvane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = splitIniLines(bytes);

    std::size_t lineFeeds = 0;
    for (const std::uint8_t byte : bytes)
        lineFeeds += byte == '\n';
    // A lone carriage return adds no line: "a\r\nb\n" has two line feeds and must give three
    // lines, the last one empty.
    Require(lines.size() == (bytes.empty() ? 0 : lineFeeds + 1));

    for (const std::string& line : lines) {
        // The length 3 is given because the string would otherwise end before the zero byte,
        // leaving it unchecked.
        Require(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        // Filled beforehand, so that a classification that leaves an old name or value standing
        // fails the checks for emptiness.
        std::string name = "x", value = "y";
        switch (classifyIniLine(line, name, value)) {
            case IniLineKind::Blank:
            case IniLineKind::Comment:
            case IniLineKind::Other:
                Require(name.empty() && value.empty());
                break;
            case IniLineKind::SectionHeader:
                Require(Trimmed(name) && value.empty());
                break;
            case IniLineKind::Entry:
                Require(Trimmed(name) && Trimmed(value));
                break;
        }
    }

    IniDocument document;
    addIniLines(lines, document);
    // The first call compares whole sections by name, the loop then the entries inside each.
    CheckIndex(document);
    for (const auto& section : document.entries())
        CheckIndex(section.second);
    return 0;
}
