#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Debug holds what libraries say of their own accord; a person reading the
// log on standard error does not see it.
enum class LogLevel { Debug, Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogLine {
    LogLevel level;
    std::string text;
    // Set by Log::Write.
    std::chrono::system_clock::time_point time{};
};

// "2026-01-02T03:04:05.678+09:00 [info] text": the local time in ISO 8601
// with milliseconds and the offset, the level, then the text as written.
std::string FormatLogLine(const LogLine& line);

// How much of a data value (a stored text, a reply, a name from a file) a
// log line shows.
inline constexpr size_t kLogValueLimit = 300;
// No line is longer than this, whatever was written.
inline constexpr size_t kLogLineLimit = 8192;

// The text with its control characters written as escapes ("\n", "\x1B",
// "\u0085"): it shows on one line and sends nothing to a terminal. Every
// line that a Log writes goes through it.
std::string EscapeControls(std::string_view text);

// The value as it goes into a log line: whole when short, otherwise its first
// `limit` bytes (never a broken UTF-8 sequence) and how long it was.
std::string LogExcerpt(std::string_view value, size_t limit = kLogValueLimit);

// Receives every line written to a Log.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Write(const LogLine& line) = 0;
};

// The engine's log. Lines are UTF-8 text; sinks get them in order. Writing is
// safe from worker threads, although app code logs from the main thread only.
class Log {
  public:
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Write(LogLevel level, std::string_view text);
    void Debug(std::string_view text) { Write(LogLevel::Debug, text); }
    void Info(std::string_view text) { Write(LogLevel::Info, text); }
    void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    void Error(std::string_view text) { Write(LogLevel::Error, text); }

    void AddSink(std::shared_ptr<LogSink> sink);
    void RemoveSink(const std::shared_ptr<LogSink>& sink);

    // The log of the running engine, or a process-wide fallback that writes
    // to standard error when no engine runs.
    static Log& Current();

  private:
    friend class Engine;
    static void SetCurrent(Log* log);

    std::mutex mutex_;
    std::vector<std::shared_ptr<LogSink>> sinks_;
};

// Writes formatted lines of `minimum` level and above to standard error.
class StderrLogSink : public LogSink {
  public:
    explicit StderrLogSink(LogLevel minimum = LogLevel::Info) : minimum_(minimum) {}
    void Write(const LogLine& line) override;

  private:
    LogLevel minimum_;
};

// Whether a log file starts over in a new file once it reaches its size.
enum class LogRotation { None, KeepOneOld };

// Appends formatted lines to a file; the file is opened once and flushed per
// line so that a crash keeps what was logged before it. With rotation, a line
// that would take the file past `maxBytes` first moves the file to PATH.1
// (replacing an older one) and starts PATH anew; a PATH that is not a file
// (a pipe, a terminal) is never moved.
class FileLogSink : public LogSink {
  public:
    explicit FileLogSink(const std::string& path, LogRotation rotation = LogRotation::None,
                         uint64_t maxBytes = 0);
    bool IsOpen() const;
    void Write(const LogLine& line) override;

    static std::string OldFilePath(const std::string& path) { return path + ".1"; }

  private:
    void Rotate();

    mutable std::mutex mutex_;
    std::string path_;
    LogRotation rotation_;
    uint64_t maxBytes_;
    uint64_t size_ = 0;
    std::ofstream out_;
};

// Keeps every line in memory; tests read it. The texts are kept without the
// time and level that the file and standard error show.
class MemoryLogSink : public LogSink {
  public:
    void Write(const LogLine& line) override;
    std::vector<LogLine> Lines() const;
    bool Contains(std::string_view text) const;
    bool ContainsExactly(std::string_view text) const;
    size_t Count(std::string_view text) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// Shorthands for the current engine's log.
namespace log {
inline void Debug(std::string_view text) {
    Log::Current().Debug(text);
}
inline void Info(std::string_view text) {
    Log::Current().Info(text);
}
inline void Warning(std::string_view text) {
    Log::Current().Warning(text);
}
inline void Error(std::string_view text) {
    Log::Current().Error(text);
}
}  // namespace log

}  // namespace engine
