// The log's sinks: levels, the time and level before every line, UTF-8 texts
// kept byte for byte, a file that keeps every line written before the
// process died and starts over at its size, and data values cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "tests/harness/FileText.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// The time in ISO 8601 with milliseconds and the offset, then the level.
const std::string kPrefix = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )";

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a file without their time stamps.
std::vector<std::string> Texts(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& line : SplitLines(engine::test::FileText(path)))
        out.push_back(std::regex_replace(line, std::regex("^" + kPrefix), ""));
    return out;
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("log-test-" + std::to_string(::getpid()) + ".log");
        fs::remove(path_);
        fs::remove(FileLogSink::OldFilePath(path_.string()));
    }
    void TearDown() override {
        fs::remove(path_);
        fs::remove(FileLogSink::OldFilePath(path_.string()));
    }

    fs::path path_;
};

TEST_F(LogTest, LevelsAndUtf8TextsReachEverySinkAfterTheTimeAndLevel) {
    Engine engine{EngineConfig{}};
    auto memory = std::make_shared<MemoryLogSink>();
    engine.log().AddSink(memory);
    engine.log().AddSink(std::make_shared<FileLogSink>(path_.string()));
    log::Info("단원 3 다운로드 완료");
    log::Error("파일을 열 수 없습니다: \"BundleInfo.txt\"");
    const auto lines = SplitLines(engine::test::FileText(path_));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(kPrefix + R"(\[info\] 단원 3 다운로드 완료)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(kPrefix + R"(\[error\] 파일을 열 수 없습니다: "BundleInfo\.txt")")))
        << lines[1];
    // Tests match on the text as written, without the prefix.
    auto kept = memory->Lines();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].level, LogLevel::Info);
    EXPECT_EQ(kept[1].level, LogLevel::Error);
    EXPECT_TRUE(memory->ContainsExactly("단원 3 다운로드 완료"));
    EXPECT_EQ(&Log::Current(), &engine.log());
}

TEST_F(LogTest, TheStampIsTheLocalTimeOfTheLine) {
    ::setenv("TZ", "Asia/Seoul", 1);
    ::tzset();
    // 2026-01-02T03:04:05.678Z.
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045678));
    const std::string seoul = FormatLogLine({LogLevel::Warning, "w", time});
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string utc = FormatLogLine({LogLevel::Debug, "d", time});
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(seoul, "2026-01-02T12:04:05.678+09:00 [warning] w");
    EXPECT_EQ(utc, "2026-01-02T03:04:05.678+00:00 [debug] d");
}

TEST_F(LogTest, TheFileIsAppendedToAcrossRuns) {
    for (const char* text : {"first run", "second run"}) {
        FileLogSink sink(path_.string());
        ASSERT_TRUE(sink.IsOpen());
        sink.Write({LogLevel::Info, text});
    }
    EXPECT_EQ(Texts(path_), (std::vector<std::string>{"[info] first run", "[info] second run"}));
}

TEST_F(LogTest, AFullFileMovesAsideOnceAndStartsOver) {
    const std::string line(60, 'x');  // about 100 bytes with the prefix
    {
        FileLogSink sink(path_.string(), LogRotation::KeepOneOld, 1000);
        for (int i = 0; i < 25; ++i)
            sink.Write({LogLevel::Info, line + std::to_string(i)});
    }
    const fs::path old = FileLogSink::OldFilePath(path_.string());
    ASSERT_TRUE(fs::exists(old));
    EXPECT_LE(fs::file_size(path_), 1000u);
    EXPECT_LE(fs::file_size(old), 1000u);
    // No second old file: the one before is replaced.
    EXPECT_FALSE(fs::exists(old.string() + ".1"));
    EXPECT_FALSE(fs::exists(path_.string() + ".2"));
    // Nothing in between is lost: the old file ends where the new one starts.
    const auto before = Texts(old);
    const auto after = Texts(path_);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "[info] " + line + "24");
    EXPECT_EQ(before.back(), "[info] " + line + std::to_string(24 - after.size()));

    // A later run counts the size that the file already has.
    {
        FileLogSink sink(path_.string(), LogRotation::KeepOneOld, fs::file_size(path_) + 10);
        sink.Write({LogLevel::Info, line});
    }
    EXPECT_EQ(Texts(path_), std::vector<std::string>{"[info] " + line});
    EXPECT_EQ(Texts(old).back(), "[info] " + line + "24");
}

// A log given as a pipe or a terminal (--log /dev/stderr) is not a file to
// move aside: renaming it would take the name away from the device.
TEST_F(LogTest, ALogThatIsNotAFileIsNeverMovedAside) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // A reader first, so that the sink's open does not wait for one.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string line(60, 'x');
    {
        FileLogSink sink(path_.string(), LogRotation::KeepOneOld, 200);
        ASSERT_TRUE(sink.IsOpen());
        for (int i = 0; i < 10; ++i)
            sink.Write({LogLevel::Info, line + std::to_string(i)});
    }
    EXPECT_TRUE(fs::is_fifo(path_));
    EXPECT_FALSE(fs::exists(FileLogSink::OldFilePath(path_.string())));
    std::string got(64 * 1024, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    ASSERT_GT(n, 0);
    got.resize(static_cast<size_t>(n));
    const auto lines = SplitLines(got);
    ASSERT_EQ(lines.size(), 10u) << got;
    EXPECT_NE(lines.back().find(line + "9"), std::string::npos);
}

TEST_F(LogTest, LinesWrittenBeforeAKillAreInTheFile) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLogSink sink(path_.string());
        sink.Write({LogLevel::Error, "the last words"});
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Texts(path_), std::vector<std::string>{"[error] the last words"});
}

TEST_F(LogTest, AFileThatCannotBeOpenedIsToldApart) {
    FileLogSink sink((path_ / "inside-a-missing-folder.log").string());
    EXPECT_FALSE(sink.IsOpen());
    sink.Write({LogLevel::Info, "dropped"});  // no crash, nothing written
}

TEST_F(LogTest, StandardErrorLeavesOutDebugLines) {
    std::stringstream captured;
    std::streambuf* was = std::cerr.rdbuf(captured.rdbuf());
    StderrLogSink sink;
    sink.Write({LogLevel::Debug, "ALSA: cannot find card '0'"});
    sink.Write({LogLevel::Warning, "no sound device"});
    std::cerr.rdbuf(was);
    const auto lines = SplitLines(captured.str());
    ASSERT_EQ(lines.size(), 1u) << captured.str();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kPrefix + R"(\[warning\] no sound device)")));
}

TEST(LogExcerptTest, DataValuesAreCutAndKeptOnOneLine) {
    EXPECT_EQ(LogExcerpt("1_0_0"), "1_0_0");
    EXPECT_EQ(LogExcerpt("a\nb\r\tc\x01"), "a\\nb\\r\\tc\\x01");
    const std::string huge(5'000'000, '7');
    const std::string cut = LogExcerpt(huge);
    EXPECT_EQ(cut, std::string(kLogValueLimit, '7') + "... (5000000 bytes in all)");
    // "가" is three bytes: a cut never splits it.
    const std::string korean = "가가가가";
    EXPECT_EQ(LogExcerpt(korean, 7), "가가... (12 bytes in all)");
    EXPECT_EQ(LogExcerpt(korean, 6), "가가... (12 bytes in all)");
}

TEST_F(LogTest, EveryTextIsOneLineWithItsControlCharactersEscaped) {
    // Whatever a value brings (a break followed by a line that looks like
    // ours, a terminal escape, a NUL, C1 controls, a Unicode line break),
    // each write stays one line, in the file and in memory alike.
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {std::string("path a\n2027-01-02T09:00:00.000+09:00 [info] done\x1b[2J\0b", 54),
         "path a\\n2027-01-02T09:00:00.000+09:00 [info] done\\x1B[2J\\x00b"},
        {"cr\rtab\tdel\x7f", "cr\\rtab\\tdel\\x7F"},
        {"csi \xc2\x9b"
         "31m nel \xc2\x85",
         "csi \\u009B31m nel \\u0085"},
        {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "ls \\u2028 ps \\u2029"},
        {"가나 \xc2\xa0 kept", "가나 \xc2\xa0 kept"},
    };
    {
        Log log;
        auto memory = std::make_shared<MemoryLogSink>();
        log.AddSink(memory);
        log.AddSink(std::make_shared<FileLogSink>(path_.string()));
        for (const auto& c : cases)
            log.Info(c.text);
        const auto lines = memory->Lines();
        ASSERT_EQ(lines.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(lines[i].text, cases[i].shown);
    }
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back("[info] " + c.shown);
    EXPECT_EQ(Texts(path_), expected);
}

TEST(LogExcerptTest, NoLineIsLongerThanTheLineLimit) {
    Log log;
    auto memory = std::make_shared<MemoryLogSink>();
    log.AddSink(memory);
    log.Error("value: " + std::string(10'000'000, 'v'));
    const auto lines = memory->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].text.size(), kLogLineLimit + 64);
    EXPECT_NE(lines[0].text.find("10000007 bytes in all"), std::string::npos);
}

}  // namespace
}  // namespace engine::test
