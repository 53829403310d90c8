/*
 * Turns text from callers into bounded, single-line log entries and hands them to the attached
 * sinks. Log::Write cuts and escapes the text, stamps it with the time and passes one LogLine to a
 * snapshot of the sink list. The stderr and file sinks render it with FormatLogLine; the memory
 * sink stores the struct as it is. Code without a Log at hand goes through Log::Current(), which
 * reads one process-wide pointer and falls back to a stderr log while that is null. Each Log
 * guards its sink list with a mutex, and the file and memory sinks have their own.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace engine {

namespace {
// Not owned. ~Log clears it when it still points at the dying Log, so Current() then returns the
// fallback instead of a dangling reference.
Log* g_current = nullptr;

Log& FallbackLog() {
    static Log fallback;
    static std::once_flag once;
    // Current() may come here many times and from several threads; call_once keeps the sink from
    // being added twice, which would print each line twice.
    std::call_once(once, [] { fallback.AddSink(std::make_shared<StderrLogSink>()); });
    return fallback;
}

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view Head(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text;
    size_t cut = limit;
    // text[cut] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut
    // splits a character, so it moves back to the lead byte. For 61 C3 A9 and limit 2, text[2] is
    // A9, cut drops to 1, and only 61 is kept.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

std::string FormatLogLine(const LogLine& line) {
    using namespace std::chrono;
    const auto since = line.time.time_since_epoch();
    const time_t seconds = static_cast<time_t>(floor<std::chrono::seconds>(since).count());
    const int millis = static_cast<int>(floor<milliseconds>(since).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int offset = static_cast<int>(local.tm_gmtoff / 60);
    // The sign is printed on its own, so hours and minutes come from the magnitude: tm_gmtoff
    // -12600 gives offset -210, then 210, printed as "-03:30".
    const int offsetAbs = (offset < 0 ? -offset : offset) % (24 * 60);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, millis, offset < 0 ? '-' : '+', offsetAbs / 60,
                  offsetAbs % 60);
    std::string out = stamp;
    out += " [";
    out += LogLevelName(line.level);
    out += "] ";
    out += line.text;
    return out;
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for u <
        // 0x20; that would break every UTF-8 character into escapes.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else if (u == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: a terminal may take them as commands (CSI, NEL).
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            ++i;
        } else if (u == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 break lines in some viewers.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string LogExcerpt(std::string_view value, size_t limit) {
    // The limit counts bytes before escaping, so the excerpt can come out longer: 300 bytes of
    // 0x01 become 1200 characters.
    const std::string_view head = Head(value, limit);
    // One entry, one line: breaks and other control characters in a value
    // are shown escaped.
    std::string out = EscapeControls(head);
    if (head.size() < value.size())
        out += "... (" + std::to_string(value.size()) + " bytes in all)";
    return out;
}

Log::Log() = default;
Log::~Log() {
    if (g_current == this)
        g_current = nullptr;
}

void Log::Write(LogLevel level, std::string_view text) {
    // Whatever a caller put in the text (a reply, a file name, a library's
    // message), a line stays one line and moves no terminal: control
    // characters are escaped here, for every path that logs.
    const std::string_view head = Head(text, kLogLineLimit);
    // Escaping can turn one byte into four, so the result is cut a second time; the first cut
    // bounds how much is escaped at all.
    std::string escaped = EscapeControls(head);
    LogLine line{level, std::string(Head(escaped, kLogLineLimit)),
                 std::chrono::system_clock::now()};
    // Either cut adds the note. 3000 bytes of 0x1B pass the first cut, grow to 12000 and are cut
    // to 8192; the note still gives the caller's 3000.
    if (head.size() < text.size() || line.text.size() < escaped.size())
        line.text += "... (cut, " + std::to_string(text.size()) + " bytes in all)";
    // Sinks are called from a copy, outside the lock, so a sink may itself log or remove a sink
    // without deadlock. The shared pointers keep a sink alive if it is removed meanwhile; it can
    // still receive this line.
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        sinks = sinks_;
    }
    for (auto& sink : sinks)
        sink->Write(line);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

Log& Log::Current() {
    return g_current ? *g_current : FallbackLog();
}

void Log::SetCurrent(Log* log) {
    g_current = log;
}

void StderrLogSink::Write(const LogLine& line) {
    if (line.level < minimum_)
        return;
    // One write per line keeps lines from different threads whole.
    std::cerr << FormatLogLine(line) + "\n" << std::flush;
}

FileLogSink::FileLogSink(const std::string& path, LogRotation rotation, uint64_t maxBytes)
    : path_(path), rotation_(rotation), maxBytes_(maxBytes) {
    // Only a file is moved aside: a pipe or a terminal (--log /dev/stderr)
    // renamed would lose its name for every other process too.
    std::error_code ec;
    // A path that does not exist yet keeps its rotation, since the open below creates a regular
    // file there.
    const auto type = std::filesystem::status(path_, ec).type();
    if (type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found) {
        rotation_ = LogRotation::None;
    }
    out_.open(path_, std::ios::app | std::ios::binary);
    // Appending keeps earlier content, so its size counts towards maxBytes_ too.
    const auto size = std::filesystem::file_size(path_, ec);
    size_ = ec ? 0 : size;
}

bool FileLogSink::IsOpen() const {
    std::lock_guard lock(mutex_);
    return out_.is_open();
}

void FileLogSink::Write(const LogLine& line) {
    const std::string text = FormatLogLine(line) + "\n";
    std::lock_guard lock(mutex_);
    // An empty file is never rotated, so a line longer than maxBytes_ is still written. With
    // maxBytes_ 1000 and size_ 950, a 50-byte line fits and a 51-byte line rotates first.
    if (rotation_ == LogRotation::KeepOneOld && maxBytes_ > 0 && size_ > 0 &&
        size_ + text.size() > maxBytes_) {
        Rotate();
    }
    if (!out_.is_open())
        return;
    out_ << text;
    out_.flush();
    size_ += text.size();
}

// The caller must hold mutex_.
void FileLogSink::Rotate() {
    out_.close();
    std::error_code ec;
    std::filesystem::rename(path_, OldFilePath(path_), ec);
    // When the rename fails the file starts over all the same, so that it
    // never grows without end.
    out_.open(path_, std::ios::trunc | std::ios::binary);
    size_ = 0;
    // The note goes straight to out_, because Write would lock the mutex_ already held here. It is
    // counted in size_ like any line.
    if (ec && out_.is_open()) {
        const std::string note =
            FormatLogLine({LogLevel::Error,
                           EscapeControls("cannot keep the old log as " + OldFilePath(path_) +
                                          ": " + ec.message()),
                           std::chrono::system_clock::now()});
        out_ << note << "\n";
        size_ += note.size() + 1;
    }
}

void MemoryLogSink::Write(const LogLine& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

std::vector<LogLine> MemoryLogSink::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool MemoryLogSink::Contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.text.find(text) != std::string::npos; });
}

bool MemoryLogSink::ContainsExactly(std::string_view text) const {
    // Takes no lock itself: Count locks mutex_, which is not recursive.
    return Count(text) > 0;
}

size_t MemoryLogSink::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                             [&](const LogLine& l) { return l.text == text; }));
}

void MemoryLogSink::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace engine
