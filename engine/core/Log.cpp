#include "engine/core/Log.h"

#include <algorithm>
#include <iostream>

namespace engine {

namespace {
Log* g_current = nullptr;

Log& FallbackLog() {
    static Log fallback;
    static std::once_flag once;
    std::call_once(once, [] { fallback.AddSink(std::make_shared<StderrLogSink>()); });
    return fallback;
}
}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

Log::Log() = default;
Log::~Log() {
    if (g_current == this)
        g_current = nullptr;
}

void Log::Write(LogLevel level, std::string_view text) {
    LogLine line{level, std::string(text)};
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
    // One write per line keeps lines from different threads whole.
    std::string out = "[" + std::string(LogLevelName(line.level)) + "] " + line.text + "\n";
    std::cerr << out << std::flush;
}

FileLogSink::FileLogSink(const std::string& path) : out_(path, std::ios::app | std::ios::binary) {}

void FileLogSink::Write(const LogLine& line) {
    if (!out_.is_open())
        return;
    out_ << "[" << LogLevelName(line.level) << "] " << line.text << "\n";
    out_.flush();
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
