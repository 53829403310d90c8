// The app binary killed with SIGKILL at several moments of a unit's download
// (also while it resumes a chapter that an earlier kill broke off) and
// started again: the preference store stays sound, the unit folder holds no
// partial file and no chapter that differs from the served one, what the
// store says agrees with the folder, and a retry gets files equal to the
// served ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"
#include "tools/content-server/ContentServer.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the app this
// process's environment, including the dummy SDL drivers that every test binary sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server's root on disk. The paths below start with a slash and serve twice: alone as request
// paths, and appended to this root as files, which gives .../content/content/units/07/ for the
// unit.
const std::string kContent = POMLARO_BINARY_DIR "/content";
const std::string kUnitDir = "/content/units/07/";
const std::string kInfo = kUnitDir + "AssetBundleInfo_7.txt";

// Fits chapters of one digit, as the zero is fixed: 2 gives PL_03_07_Chapter_02.mp4.
std::string Chapter(int c) {
    return "PL_03_07_Chapter_0" + std::to_string(c) + ".mp4";
}

// What the store holds under `key`, after its integrity check; the check's
// verdict goes to `verdict`.
std::string ReadStore(const fs::path& file, const char* key, std::string& verdict) {
    // Opened for writing although it is only read: after a kill, SQLite may first have to roll
    // back an unfinished transaction. The create flag is left out, so a missing store is reported
    // and not replaced by an empty one.
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        verdict = std::string("cannot open: ") + sqlite3_errmsg(db);
        // SQLite usually hands out a handle even when opening fails. It carries the error text, so
        // that is copied first, and it has to be closed all the same.
        sqlite3_close(db);
        return value;
    }
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    // A sound database answers with the single row "ok". If the statement could not be prepared it
    // is null, and the verdict takes the error text instead.
    verdict = check && sqlite3_step(check) == SQLITE_ROW
                  ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0))
                  : std::string("no answer: ") + sqlite3_errmsg(db);
    sqlite3_finalize(check);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &select, nullptr);
    sqlite3_bind_text(select, 1, key, -1, SQLITE_STATIC);
    // A key that is not stored leaves the value empty. The column's text belongs to the statement,
    // so it is copied into the string before the statement is finalized.
    if (select && sqlite3_step(select) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return value;
}

// The moment of the download at which the app is killed.
struct KillCase {
    const char* name;
    // Makes the moment last: a held or slowed answer.
    std::function<void(tools::ContentServer&)> slow;
    // True once the moment has come.
    std::function<bool(tools::ContentServer&, const std::string& log)> now;
    // Launches killed after the first, each while it resumes the chapter
    // that the kill before broke off.
    int resumeKills = 0;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadKillTest : public ::testing::TestWithParam<KillCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kContent + "/service/41/list.json")) << "content-gen did not run";
        // A parameterized test's name contains a slash, so this path is two folders deep;
        // create_directories below makes both levels.
        dir_ = fs::temp_directory_path() /
               ("pomlaro-kill-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        tools::ContentServerOptions o;
        o.root = kContent;
        server_ = std::make_unique<tools::ContentServer>(o);
        server_->Start();
    }
    void TearDown() override {
        // A failed assertion can leave the app running. It has to go before the server and the
        // folder, or it would keep working against both while they are taken away.
        if (pid_ > 0)
            Kill();
        server_.reset();
        fs::remove_all(dir_);
    }

    // Starts the app headless on the data folder with a script that presses
    // unit 7 and waits for the unit screen.
    void Launch(const std::string& name) {
        const fs::path script = dir_ / (name + ".json");
        std::ofstream(script) << R"({"steps": [
            {"waitScene": "Intro", "timeout": 120},
            {"key": "A"},
            {"waitScene": "Main", "timeout": 120},
            {"tap": "Canvas/Units/Unit_7"},
            {"waitScene": "Unit", "timeout": 300}]})";
        const std::string app = std::string(POMLARO_BINARY_DIR) + "/app/pomlaro";
        std::vector<std::string> args = engine::test::LaunchArgv(
            app,
            {"--headless", "--online", "--data-dir", (dir_ / "data").string(), "--service-host",
             server_->BaseUrl(), "--script", script.string(), "--script-out", dir_.string()});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string out = (dir_ / (name + ".out")).string();
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        // The launcher, when there is one, is found on the PATH.
        ASSERT_EQ(posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        launch_ = name;
    }
    std::string Log() const { return engine::test::FileText(dir_ / "data" / "pomlaro.log"); }
    std::string Output() const { return engine::test::FileText(dir_ / (launch_ + ".out")); }

    // Waits, polling, for the moment; false when the app ended first or it
    // did not come in time.
    bool WaitFor(const std::function<bool()>& moment) {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            // Asked before the check for an ended app, so a moment that came just before the end
            // still counts. The child is then not yet reaped, and Kill can handle it as usual.
            if (moment())
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // waitpid has just reaped the child, and the system may give its number to another
                // process. Forgetting it keeps TearDown from killing a stranger.
                pid_ = -1;
                return false;
            }
            // The app runs on its own; this only keeps the wait from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Needs a running or unreaped child: with pid_ at -1, kill would address every process this
    // user may signal. Waiting afterwards matters because the signal takes effect later; only once
    // the child is reaped are its file locks gone and its files at rest.
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Has no deadline of its own; the timeouts in the launch script are what bound the run. An app
    // ended by a signal gives -1.
    int WaitForExit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The unit folder holds whole served files only; the store's cell of
    // unit 7 agrees with it. Gives the cell.
    int ExpectSoundState(const char* when) {
        SCOPED_TRACE(when);
        std::string verdict;
        const std::string state =
            ReadStore(dir_ / "data" / "prefs.sqlite", "DownLoadState", verdict);
        EXPECT_EQ(verdict, "ok");
        const fs::path unit = dir_ / "data" / "07";
        size_t files = 0;
        if (fs::exists(unit)) {
            for (const auto& e : fs::directory_iterator(unit)) {
                const std::string name = e.path().filename();
                ++files;
                // The app keeps the info file under a different name than the server, so that one
                // is mapped; the others have to match a served file by name. A leftover temporary
                // file thus fails the existence check, and a truncated one fails the comparison.
                const std::string served = name == "BundleInfo.txt" ? kInfo : kUnitDir + name;
                EXPECT_TRUE(fs::exists(kContent + served)) << name << " is no file of the unit";
                EXPECT_EQ(engine::test::FileText(e.path()),
                          engine::test::FileText(kContent + served))
                    << name << " is partial";
            }
        }
        // "0_0_0_0_0_0_X_...": the seventh cell.
        const int cell = state.size() > 12 ? state[12] - '0' : 0;
        // Cell n sits at index 2 * (n - 1), so unit 7 is at 12; a shorter or empty value counts as
        // 0. A 1 demands three chapters and the info file. The reverse is not checked, since a
        // kill can fall between the last file and the store's write.
        if (cell == 1) {
            EXPECT_EQ(files, 4u) << "recorded as on the device with an incomplete folder";
        }
        return cell;
    }

    // The request that resumed chapter 2 (asked with a range), if any.
    std::optional<tools::ContentServer::Request> ResumeOfChapter2() const {
        for (const auto& r : server_->Requests()) {
            if (r.path == kUnitDir + Chapter(2) && !r.range.empty())
                return r;
        }
        return std::nullopt;
    }

    fs::path dir_;
    std::unique_ptr<tools::ContentServer> server_;
    // Above 0 while there is a child to reap, otherwise -1. Each wait that reaps the child resets
    // it.
    pid_t pid_ = -1;
    std::string launch_;
};

TEST_P(DownloadKillTest, TheStoreAndTheUnitFolderStaySoundAndARetryCompletes) {
    const KillCase& c = GetParam();
    c.slow(*server_);
    Launch("killed");
    ASSERT_TRUE(WaitFor([&] { return c.now(*server_, Log()); })) << "the moment did not come\n"
                                                                 << Output();
    Kill();
    ExpectSoundState("after the kill");

    for (int k = 1; k <= c.resumeKills; ++k) {
        SCOPED_TRACE("resume " + std::to_string(k));
        server_->ClearRequests();
        c.slow(*server_);
        Launch("resumed-" + std::to_string(k));
        // Killed once the resume has gone on for a while past its start.
        ASSERT_TRUE(WaitFor([&] {
            return ResumeOfChapter2() && ResumeOfChapter2()->bytesSent > 4000;
        })) << "the chapter was not resumed\n"
            << Output();
        Kill();
        EXPECT_NE(ResumeOfChapter2()->range, "bytes=0-");
        ExpectSoundState("after a kill during a resume");
    }

    server_->ClearRules();
    Launch("restarted");
    EXPECT_EQ(WaitForExit(), 0) << Output();
    EXPECT_EQ(ExpectSoundState("after the retry"), 1);
    for (int chapter = 1; chapter <= 3; ++chapter) {
        EXPECT_EQ(engine::test::FileText(dir_ / "data" / "07" / Chapter(chapter)),
                  engine::test::FileText(kContent + kUnitDir + Chapter(chapter)))
            << Chapter(chapter);
    }
}

// Answers of this pace keep a chapter in flight for a few seconds.
void SlowChapter(tools::ContentServer& server, int chapter) {
    tools::FaultRule slow;
    slow.path = kUnitDir + Chapter(chapter);
    // At 8000 bytes per second, the chapter passes the mid-chapter threshold after about a second,
    // which leaves many 2 ms polls to notice it before the chapter is complete.
    slow.bytesPerSecond = 8000;
    server.SetRule(slow);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DownloadKillTest,
    ::testing::Values(
        KillCase{
            "WhileTheInfoFileComes",
            [](tools::ContentServer& s) {
                tools::FaultRule held;
                held.path = kInfo;
                held.pauseAfterBytes = 10;
                s.SetRule(held);
            },
            [](tools::ContentServer& s, const std::string&) { return s.BytesSent(kInfo) >= 10; }},
        KillCase{"MidChapter", [](tools::ContentServer& s) { SlowChapter(s, 2); },
                 [](tools::ContentServer& s, const std::string&) {
                     return s.BytesSent(kUnitDir + Chapter(2)) > 8000;
                 }},
        KillCase{"RightAfterAChapterWasStored", [](tools::ContentServer& s) { SlowChapter(s, 2); },
                 [](tools::ContentServer&, const std::string& log) {
                     return log.find("에셋번들 다운로드 성공 : 1번째") != std::string::npos;
                 }},
        // Late enough that the chapter's committed length has moved on
        // (it follows the bytes at most a second behind).
        KillCase{"MidChapterAndTwiceDuringItsResume",
                 [](tools::ContentServer& s) { SlowChapter(s, 2); },
                 [](tools::ContentServer& s, const std::string&) {
                     return s.BytesSent(kUnitDir + Chapter(2)) > 20000;
                 },
                 2},
        KillCase{"AtTheFinalWrites", [](tools::ContentServer&) {},
                 [](tools::ContentServer&, const std::string& log) {
                     return log.find("에셋번들 다운로드 성공 : 3번째") != std::string::npos;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
