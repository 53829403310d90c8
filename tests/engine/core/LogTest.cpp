// The log's sinks: levels, UTF-8 texts kept byte for byte, and a file that
// keeps every line written before the process died.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("log-test-" + std::to_string(::getpid()) + ".log");
        fs::remove(path_);
    }
    void TearDown() override { fs::remove(path_); }

    std::string FileText() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path path_;
};

TEST_F(LogTest, LevelsAndUtf8TextsReachEverySink) {
    Engine engine{EngineConfig{}};
    auto memory = std::make_shared<MemoryLogSink>();
    engine.log().AddSink(memory);
    engine.log().AddSink(std::make_shared<FileLogSink>(path_.string()));
    log::Info("단원 3 다운로드 완료");
    log::Error("파일을 열 수 없습니다: \"BundleInfo.txt\"");
    EXPECT_EQ(FileText(),
              "[info] 단원 3 다운로드 완료\n[error] 파일을 열 수 없습니다: \"BundleInfo.txt\"\n");
    auto lines = memory->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[1].level, LogLevel::Error);
    EXPECT_TRUE(memory->ContainsExactly("단원 3 다운로드 완료"));
    EXPECT_EQ(&Log::Current(), &engine.log());
}

TEST_F(LogTest, TheFileIsAppendedToAcrossRuns) {
    for (const char* text : {"first run", "second run"}) {
        FileLogSink sink(path_.string());
        ASSERT_TRUE(sink.IsOpen());
        sink.Write({LogLevel::Info, text});
    }
    EXPECT_EQ(FileText(), "[info] first run\n[info] second run\n");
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
    EXPECT_EQ(FileText(), "[error] the last words\n");
}

TEST_F(LogTest, AFileThatCannotBeOpenedIsToldApart) {
    FileLogSink sink((path_ / "inside-a-missing-folder.log").string());
    EXPECT_FALSE(sink.IsOpen());
    sink.Write({LogLevel::Info, "dropped"});  // no crash, nothing written
}

}  // namespace
}  // namespace engine::test
