#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogLine {
    LogLevel level;
    std::string text;
};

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

// Writes "[level] text" lines to standard error.
class StderrLogSink : public LogSink {
  public:
    void Write(const LogLine& line) override;
};

// Appends lines to a file; the file is opened once and flushed per line so
// that a crash keeps what was logged before it.
class FileLogSink : public LogSink {
  public:
    explicit FileLogSink(const std::string& path);
    bool IsOpen() const { return out_.is_open(); }
    void Write(const LogLine& line) override;

  private:
    std::ofstream out_;
};

// Keeps every line in memory; tests read it.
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
