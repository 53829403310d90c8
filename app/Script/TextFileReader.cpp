/*
 * Parses sectioned "key = value" text, from a file or from memory, into ReturnData. Both ways in
 * lead to Read, which gathers the records of the current section in a local list and has
 * CloseSection store them when the next header or the end of the text is reached. Key links the
 * two: it names the section being gathered and stays empty until the first header.
 */
#include "app/Script/TextFileReader.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/storage/TextLineReader.h"

namespace app {

namespace {

// Length of the white-space character that starts `s`, or 0.
size_t LeadingSpace(std::string_view s) {
    if (s.empty())
        return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    // U+0085, U+00A0
    if (c == 0xC2 && s.size() >= 2) {
        const auto d = static_cast<unsigned char>(s[1]);
        return d == 0x85 || d == 0xA0 ? 2 : 0;
    }
    if (s.size() < 3)
        return 0;
    const auto d = static_cast<unsigned char>(s[1]);
    const auto e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80)
        return 3;  // U+1680
    if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F)
        return 3;  // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80)
        return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t TrailingSpace(std::string_view s) {
    // A tail counts only when one white-space character fills it exactly: for a text ending in
    // U+00A0 (bytes C2 A0), one byte gives no match and two bytes do.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        if (LeadingSpace(tail) == n)
            return n;
    }
    return 0;
}

}  // namespace

std::string TextFileReader::Trim(const std::string& text) {
    std::string_view s = text;
    while (size_t n = LeadingSpace(s))
        s.remove_prefix(n);
    while (size_t n = TrailingSpace(s))
        s.remove_suffix(n);
    return std::string(s);
}

TextFileReader::TextFileReader(const std::string& Path) {
    std::error_code ec;
    // With an error code this call does not throw; a path that cannot be examined, or that is a
    // folder, gives no sections, like a missing file, and ioFailed() stays false.
    if (!std::filesystem::is_regular_file(Path, ec))
        return;
    engine::Result<engine::TextLineReader> reader = engine::TextLineReader::Open(Path);
    if (!reader) {
        IoFailed(reader.error());
        return;
    }
    Read(*reader, Path);
    if (const auto& failed = reader->error())
        IoFailed(*failed);
}

void TextFileReader::IoFailed(const engine::Error& error) {
    ioFailed_ = true;
    engine::log::Info("Error : engine::Error (" + std::string(engine::ErrorKindName(error.kind)) +
                      "): " + error.Text());
}

TextFileReader TextFileReader::FromText(std::string_view text, const std::string& name) {
    TextFileReader out;
    engine::TextLineReader reader = engine::TextLineReader::FromMemory(text, name);
    out.Read(reader, name);
    return out;
}

void TextFileReader::Read(engine::TextLineReader& reader, const std::string& path) {
    std::vector<TFRData> records;
    std::string raw;
    size_t lineNumber = 0;
    while (reader.ReadLine(raw)) {
        ++lineNumber;
        const std::string line = Trim(raw);
        if (!line.empty() && line.front() == '[') {
            // A skipped header does not end the current section: the records after "[abc" still
            // join the section before it.
            if (line.size() < 2 || line.back() != ']')
                continue;
            // This must run before Key changes, because the gathered records are stored under the
            // old name.
            CloseSection(records, path);
            Key = line.substr(1, line.size() - 2);
            // Needed in both cases: the list has been moved from, or it still holds records that
            // belong to no named section and must not leak into this one.
            records.clear();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            throw FormatError(
                path + ":" + std::to_string(lineNumber) + ": a record line needs \"=\"" +
                (line.empty() ? " (the line is empty)" : ": " + engine::LogExcerpt(line)));
        }
        // "a = b = c" gives the key "a ", with its blank, and the value "b"; the rest is dropped.
        const size_t next = line.find('=', eq + 1);
        const size_t valueEnd = next == std::string::npos ? line.size() : next;
        records.push_back({line.substr(0, eq), Trim(line.substr(eq + 1, valueEnd - eq - 1))});
    }
    // A read that failed loses the section it was in.
    if (reader.error())
        return;
    // No header follows the last section, so it is stored here.
    CloseSection(records, path);
}

void TextFileReader::CloseSection(std::vector<TFRData>& records, const std::string& path) {
    if (Key.empty())
        return;
    // emplace leaves an existing entry alone and reports false, which reveals the repeated name. A
    // section without records is stored with an empty list.
    if (!ReturnData.emplace(Key, std::move(records)).second) {
        throw FormatError(path + ": the section \"" + engine::LogExcerpt(Key) + "\" occurs twice");
    }
}

}  // namespace app
