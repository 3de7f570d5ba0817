// A small INI reader: named sections of key-value pairs, names matched without regard
// to ASCII letter case or surrounding white space, values kept exactly as written less
// the white space around them. Texts are bytes; no encoding is interpreted anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brassvane {

// The one set of characters every trim uses.
inline constexpr std::string_view IniWhitespace = " \t\n\r\f\v";

// Removes IniWhitespace from the end of the text, then from its start.
void trimWhitespace(std::string& text);

// Trimmed, with A-Z folded to a-z; every other byte (0x80 and up included) unchanged.
// Deliberately independent of the C locale.
std::string normaliseName(std::string name);

// Replaces every occurrence of `from`, left to right; the scan resumes behind the
// inserted text, so occurrences never overlap and inserted text is never rescanned.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

// Name-to-value pairs in order of first insertion, found through a hash index.
template <typename Value>
class OrderedNameMap {
  public:
    // A copy of the value under the name, or an empty value. Never inserts.
    Value lookup(std::string_view name) const {
        const auto found = index_.find(normaliseName(std::string(name)));
        return found == index_.end() ? Value{} : entries_[found->second].second;
    }

    bool contains(std::string_view name) const {
        return index_.contains(normaliseName(std::string(name)));
    }

    // The value under the name, appended empty at the end when absent. The reference
    // lasts until the next insertion into this map.
    Value& obtain(std::string_view name) {
        std::string key = normaliseName(std::string(name));
        const auto [position, inserted] = index_.try_emplace(key, entries_.size());
        if (inserted)
            entries_.emplace_back(std::move(key), Value{});
        return entries_[position->second].second;
    }

    std::size_t size() const { return entries_.size(); }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    bool operator==(const OrderedNameMap&) const = default;

    // Entries in order of first insertion, with their normalised names.
    const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, Value>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

using IniSection = OrderedNameMap<std::string>;
using IniDocument = OrderedNameMap<IniSection>;

enum class IniLineKind { Blank, Comment, SectionHeader, Entry, Other };

// Classifies one line. `name` and `value` are emptied first; a header sets `name`, an
// entry sets both. The name is not folded here.
IniLineKind classifyIniLine(std::string line, std::string& name, std::string& value);

// A whole file's bytes split at line feeds. Carriage returns and zero bytes are dropped;
// the text after the last line feed is always a last line, empty or not. An empty file
// has no lines at all.
std::vector<std::string> splitIniLines(std::string_view bytes);

// The longest file loadIniDocument reads. A settings file is a few KiB; one of more than
// a MiB is not one to hold whole in memory while the game waits.
inline constexpr std::size_t kIniFileLimit = std::size_t{1} << 20;

// Empties the document and fills it from the named file, read whole in one go. False
// when the name is empty, the file cannot be opened or read, or it is longer than
// kIniFileLimit; the document is then empty.
bool loadIniDocument(const std::string& fileName, IniDocument& document);

// The walk of loadIniDocument over lines already read: headers open sections, entries
// go into the current section, entries before the first header are dropped.
void addIniLines(const std::vector<std::string>& lines, IniDocument& document);

}  // namespace brassvane
