/*
 * Exercises a store of string keys and values kept in a SQLite file: reads and writes, survival of
 * a reopening or a kill, and opening files that are damaged, foreign or unwritable. Open reports
 * such damage as an error, while OpenOrRecover moves the bad file aside and starts afresh, or
 * serves reads only when nothing can be written. Tests that look at messages create an Engine and
 * attach a memory log sink before they open the store. A full disk is imitated by a file size
 * limit in a child process, which reports back through its exit code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "engine/core/Engine.h"
#include "engine/storage/PreferenceStore.h"
#include "tests/engine/storage/TempFolder.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/FileText.h"
#include "tests/harness/Must.h"

namespace engine {
namespace {

using test::Must;
using ::testing::HasSubstr;
using testing_support::TempFolder;

// GoogleTest builds a new fixture object for each test, so each one starts with its own temporary
// folder and no database in it.
class PreferenceStoreTest : public ::testing::Test {
  protected:
    std::string DatabasePath() const { return temp_ / "prefs.sqlite"; }
    std::unique_ptr<PreferenceStore> OpenStore() const {
        return Must(PreferenceStore::Open(DatabasePath()));
    }

    TempFolder temp_;
};

TEST_F(PreferenceStoreTest, SetGetHasDelete) {
    auto prefs = Must(PreferenceStore::Open(DatabasePath()));
    EXPECT_FALSE(Must(prefs->HasKey("Use")));
    // Without a default a missing key reads as an empty string, just as a stored empty value does;
    // only HasKey tells the two apart.
    EXPECT_EQ(Must(prefs->GetString("Use")), "");
    EXPECT_EQ(Must(prefs->GetString("Use", "none")), "none");

    Must(prefs->SetString("Use", "1_0_0"));
    EXPECT_TRUE(Must(prefs->HasKey("Use")));
    EXPECT_EQ(Must(prefs->GetString("Use", "none")), "1_0_0");

    Must(prefs->SetString("Use", "0_1"));
    EXPECT_EQ(Must(prefs->GetString("Use")), "0_1");

    // An empty value is a value, not a missing key.
    Must(prefs->SetString("Version", ""));
    EXPECT_TRUE(Must(prefs->HasKey("Version")));
    EXPECT_EQ(Must(prefs->GetString("Version", "none")), "");

    Must(prefs->DeleteKey("Use"));
    EXPECT_FALSE(Must(prefs->HasKey("Use")));
    EXPECT_EQ(Must(prefs->GetString("Use", "none")), "none");
    // Deleting a key that is already gone must succeed, and must leave other keys alone, which the
    // next line checks.
    Must(prefs->DeleteKey("Use"));
    EXPECT_TRUE(Must(prefs->HasKey("Version")));
}

TEST_F(PreferenceStoreTest, ValuesSurviveClosingAndReopening) {
    {
        // This store lives only in the inner block, so it is closed before the second one opens
        // and the later reads must come from the file.
        auto prefs = Must(PreferenceStore::Open(DatabasePath()));
        Must(prefs->SetString("DownLoadState", "1_1_0_0_0_0_0_0_0_0_0"));
        Must(prefs->SetString("인사", "안녕하세요"));
        // Set and deleted before the save: the key must not come back after reopening.
        Must(prefs->SetString("gone", "x"));
        Must(prefs->DeleteKey("gone"));
        Must(prefs->Save());
    }
    auto prefs = Must(PreferenceStore::Open(DatabasePath()));
    EXPECT_EQ(Must(prefs->GetString("DownLoadState")), "1_1_0_0_0_0_0_0_0_0_0");
    EXPECT_EQ(Must(prefs->GetString("인사")), "안녕하세요");
    EXPECT_FALSE(Must(prefs->HasKey("gone")));
}

TEST_F(PreferenceStoreTest, KeysAndValuesAreStoredVerbatim) {
    // The quote would end an SQL string if the key were pasted into a statement. Stored as data,
    // it has to come back unchanged and do nothing else.
    const std::string key = "k'); DROP TABLE prefs; --\"";
    const std::string value = "v' OR '1'='1\"; DELETE FROM prefs;";
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold only "a".
    const std::string withNul("a\0b", 3);
    {
        auto prefs = Must(PreferenceStore::Open(DatabasePath()));
        Must(prefs->SetString("IsPermissionSave", "1"));
        Must(prefs->SetString(key, value));
        Must(prefs->SetString(withNul, withNul));
    }
    auto prefs = Must(PreferenceStore::Open(DatabasePath()));
    EXPECT_EQ(Must(prefs->GetString(key)), value);
    EXPECT_EQ(Must(prefs->GetString(withNul)), withNul);
    // Neither "k" nor "a" was ever set. Finding one would mean that a key had been cut at its
    // quote or at its NUL.
    EXPECT_FALSE(Must(prefs->HasKey("k")));
    EXPECT_FALSE(Must(prefs->HasKey("a")));
    // Written before the keys that contain SQL, so it also shows that the table and its rows were
    // not dropped or deleted.
    EXPECT_EQ(Must(prefs->GetString("IsPermissionSave")), "1");
}

// The value must be on disk when SetString returns: the child is killed
// before it could close or flush anything.
TEST_F(PreferenceStoreTest, ValueSurvivesKillRightAfterSet) {
    {
        // Gives the key an older value, so that a write lost in the child would show as "1_1..."
        // and not as a missing key. The store is closed again before the fork, because an SQLite
        // connection must not be carried into a child process.
        auto prefs = Must(PreferenceStore::Open(DatabasePath()));
        Must(prefs->SetString("Version", "1_1_1_1_1_1_1_1_1_1_1"));
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test framework. It ends by killing itself, or with exit
    // code 3 if an exception came first.
    if (child == 0) {
        try {
            auto prefs = Must(PreferenceStore::Open(DatabasePath()));
            Must(prefs->SetString("Version", "2_1_1_1_1_1_1_1_1_1_1"));
            Must(prefs->SetString("IsPermissionSave", "1"));
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit means that the child did not reach its own kill, so the values below would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // The child never closed its store, so this open also has to cope with whatever journal was
    // left beside the file.
    auto prefs = Must(PreferenceStore::Open(DatabasePath()));
    EXPECT_EQ(Must(prefs->GetString("Version")), "2_1_1_1_1_1_1_1_1_1_1");
    EXPECT_EQ(Must(prefs->GetString("IsPermissionSave")), "1");
}

TEST_F(PreferenceStoreTest, DamagedOrUnopenableFileFailsAtConstruction) {
    std::string garbage;
    // The phrase has 29 characters, so the loop stops after 283 rounds with 8207 bytes, just over
    // two pages of 4096.
    while (garbage.size() < 8192)
        garbage += "this is not a database file. ";
    TempFolder::WriteFile(DatabasePath(), garbage);
    // The parent folder "missing" does not exist, and opening the store is expected to fail and
    // not to create it.
    const std::string missingFolder = temp_ / "missing/prefs.sqlite";
    // A damaged store is its data gone bad; a path where no file can be made
    // is the file system refusing.
    const std::pair<std::string, ErrorKind> cases[] = {{DatabasePath(), ErrorKind::BadData},
                                                       {missingFolder, ErrorKind::Io}};
    for (const auto& [path, kind] : cases) {
        const auto prefs = PreferenceStore::Open(path);
        ASSERT_FALSE(prefs) << "no error for " << path;
        EXPECT_EQ(prefs.error().kind, kind) << prefs.error().Text();
        EXPECT_THAT(prefs.error().Text(), HasSubstr(path));
    }
}

TEST_F(PreferenceStoreTest, DamagedPagesFailAtConstruction) {
    {
        auto prefs = Must(PreferenceStore::Open(DatabasePath()));
        // Enough rows for the table to span several pages.
        for (int i = 0; i < 400; ++i) {
            // 400 values of 100 bytes make 40,000 bytes before keys and overhead, well above the
            // three pages of 4096 bytes asked for below.
            Must(prefs->SetString("key" + std::to_string(i), std::string(100, 'v')));
        }
        Must(prefs->Save());
    }
    // Overwrite the middle of the file, past the header and the schema page.
    std::string bytes;
    {
        std::ifstream in(DatabasePath(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Guards the overwrite: the loop indexes up to byte 8191, and a smaller file would mean that
    // the rows had not reached the page it spoils.
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // Spoils bytes 4104 to 8191, the second page except for its first eight bytes. The file's
    // header stays valid, so the damage can be found only by looking into the pages, and Open has
    // to do that before it hands out a store.
    for (size_t i = 4096 + 8; i < 2 * 4096; ++i)
        bytes[i] = '\x5A';
    TempFolder::WriteFile(DatabasePath(), bytes);

    const auto prefs = PreferenceStore::Open(DatabasePath());
    ASSERT_FALSE(prefs) << "no error";
    EXPECT_EQ(prefs.error().kind, ErrorKind::BadData) << prefs.error().Text();
    EXPECT_THAT(prefs.error().Text(), HasSubstr(DatabasePath()));
}

// A store of many rows, as bytes, for the damage cases.
std::string SoundStoreBytes(const std::string& path) {
    {
        auto prefs = Must(PreferenceStore::Open(path));
        for (int i = 0; i < 400; ++i)
            Must(prefs->SetString("key" + std::to_string(i), std::string(100, 'v')));
        Must(prefs->Save());
    }
    // Read only after the store is closed: when its last connection closes, SQLite normally moves
    // the write-ahead log into the main file, so these bytes hold all the rows.
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Leaves the path empty for the caller. A journal left behind could otherwise be taken for
    // that of the damaged file written there next. Removing a file that does not exist is no error
    // here.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    return bytes;
}

// A database made with `sql`, not by the store; in the journal mode that the
// store's open sets, so that the open leaves its bytes as they are.
void ForeignDatabase(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only, not from the test that called it, and it
    // needs a function returning void.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// One way to spoil a store. The maker is a plain function pointer, so the lambdas in the table
// cannot capture anything and get all they need from the path.
struct Damage {
    const char* name;
    // Puts the damaged store at the path.
    void (*make)(const std::string& path);
    // Whether its bytes can be read back to compare with the moved copy.
    bool readable = true;
};

// Test lists name the case, not its bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
const Damage kDamages[] = {
    {"Garbage",
     [](const std::string& path) {
         std::string garbage;
         while (garbage.size() < 8192)
             garbage += "this is not a database file. ";
         TempFolder::WriteFile(path, garbage);
     }},
    {"Truncated",
     [](const std::string& path) {
         // The argument is worked out first: the sound store is made at this very path, read and
         // removed, and only then are its first 12,288 bytes written back. The header still
         // describes the longer file.
         TempFolder::WriteFile(path, SoundStoreBytes(path).substr(0, 3 * 4096));
     }},
    {"BadPage",
     [](const std::string& path) {
         std::string bytes = SoundStoreBytes(path);
         for (size_t i = 4096 + 8; i < 2 * 4096; ++i)
             bytes[i] = '\x5A';
         TempFolder::WriteFile(path, bytes);
     }},
    {"GarbageWithAStaleLog",
     [](const std::string& path) {
         TempFolder::WriteFile(path, std::string(4096, '\x01'));
         // The log is filled with 0x02, which lets the test recognise it should it turn up beside
         // the fresh store.
         TempFolder::WriteFile(path + "-wal", std::string(4096, '\x02'));
     }},
    {"AFolderInItsPlace",
     [](const std::string& path) {
         // Creates the path itself as a folder too. The note inside later shows that the folder
         // was moved with its contents.
         std::filesystem::create_directories(path + "/inside");
         TempFolder::WriteFile(path + "/inside/note.txt", "kept");
     }},
    // A sound database, but its "prefs" is not a table of ours.
    {"AForeignTable",
     [](const std::string& path) { ForeignDatabase(path, "CREATE TABLE prefs (a, b)"); }},
    {"AViewInPlaceOfTheTable",
     [](const std::string& path) { ForeignDatabase(path, "CREATE VIEW prefs AS SELECT 1"); }},
    // Nothing that opens as a file, whoever runs the test.
    {"AFifoInItsPlace", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     false},
    {"ALinkToItself", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
     false},
};

class PreferenceStoreRecoveryTest : public PreferenceStoreTest,
                                    public ::testing::WithParamInterface<Damage> {};

TEST_P(PreferenceStoreRecoveryTest, MovesTheDamagedStoreAsideAndStartsAfresh) {
    namespace fs = std::filesystem;
    Engine engine(EngineConfig{});
    auto log = std::make_shared<MemoryLogSink>();
    engine.log().AddSink(log);
    GetParam().make(DatabasePath());
    std::error_code ec;
    // The overload with an error code is needed because the link to itself cannot be resolved, and
    // the plain overload would throw on it.
    const bool folder = fs::is_directory(DatabasePath(), ec);
    std::string before;
    // Opening a FIFO to read would block until a writer came, and the link to itself cannot be
    // opened, so such cases are not read at all.
    if (!folder && GetParam().readable) {
        std::ifstream in(DatabasePath(), std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }

    auto store = Must(PreferenceStore::OpenOrRecover(DatabasePath()));
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->recreated());
    EXPECT_FALSE(store->openedForReadingOnly());
    // Kept beside it, named with the time, as it was.
    const std::string aside = store->movedAsidePath();
    // The inner replace puts a backslash before each character special to a regex, so that
    // "prefs.sqlite" becomes "prefs\.sqlite" and the dot matches only a dot. After the path come
    // ".damaged-", eight digits, a dash and six digits.
    EXPECT_TRUE(std::regex_match(
        aside, std::regex(std::regex_replace(DatabasePath(), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                             R"(\$&)") +
                          R"(\.damaged-\d{8}-\d{6})")))
        << aside;
    if (folder) {
        EXPECT_TRUE(fs::exists(aside + "/inside/note.txt"));
    } else if (!GetParam().readable) {
        // symlink_status looks at the link and does not follow it, so the moved link to itself
        // counts as present.
        EXPECT_NE(fs::symlink_status(aside).type(), fs::file_type::not_found);
    } else {
        std::ifstream in(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }
    // A journal of the damaged file goes with it (or SQLite has removed it),
    // never into the fresh store.
    if (fs::exists(DatabasePath() + "-wal")) {
        std::ifstream wal(DatabasePath() + "-wal", std::ios::binary);
        // 0x02 is the byte that fills the stale log. An empty log gives end of file, which passes
        // as well.
        EXPECT_NE(wal.get(), 0x02);
    }
    // A fresh store, written and read back after closing it.
    EXPECT_FALSE(Must(store->HasKey("key1")));
    Must(store->SetString("Use", "1_0_1"));
    // Closes the recovered store first, so that the value below is read from the file by a new
    // one.
    store.reset();
    EXPECT_EQ(Must(OpenStore()->GetString("Use")), "1_0_1");

    size_t errors = 0;
    // Counts the error lines that name the moved copy: exactly one is wanted, neither silence nor
    // a repeat.
    for (const auto& line : log->Lines()) {
        if (line.level == LogLevel::Error &&
            line.text.find("moved to \"" + aside + "\"") != std::string::npos) {
            ++errors;
        }
    }
    EXPECT_EQ(errors, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreferenceStoreRecoveryTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferenceStoreTest, AStoreLostWhileOpenIsMadeAgainWithItsValuesAtTheNextChange) {
    namespace fs = std::filesystem;
    struct Loss {
        const char* name;
        void (*make)(const std::string& path);
        // Only garbage leaves something to keep; where the file was simply removed, the path of a
        // moved copy must stay empty.
        bool movedAside;
    };
    const Loss losses[] = {
        {"the file removed", [](const std::string& p) { fs::remove(p); }, false},
        {"the file and its journal removed",
         [](const std::string& p) {
             for (const char* suffix : {"", "-wal", "-shm"})
                 fs::remove(p + suffix);
         },
         false},
        {"garbage in its place",
         [](const std::string& p) {
             // Removing first makes the garbage a new file. The open store keeps the old, unlinked
             // one, and its values can still be read; writing over it in place would have
             // destroyed them.
             fs::remove(p);
             TempFolder::WriteFile(p, "not a store");
         },
         true},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(DatabasePath() + suffix);
        // Also clears the copies that an earlier round moved aside, so the rounds do not affect
        // each other.
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            fs::remove_all(entry.path());
        Engine engine(EngineConfig{});
        auto log = std::make_shared<MemoryLogSink>();
        engine.log().AddSink(log);
        auto store = Must(PreferenceStore::OpenOrRecover(DatabasePath()));
        Must(store->SetString("Use", "1_1_0"));
        Must(store->SetString("DownLoadState", "0_1_0"));
        loss.make(DatabasePath());
        // Reads still see the open file's values.
        EXPECT_EQ(Must(store->GetString("Use")), "1_1_0");
        EXPECT_EQ(store->remadeCount(), 0);
        // The loss is noticed at a change, not at a read. The store is made again at the path,
        // receives the values it held and then takes this change.
        Must(store->SetString("Version", "1_2_1"));
        EXPECT_EQ(store->remadeCount(), 1);
        // The second change goes to the store already remade, so the count has to stay at 1.
        Must(store->SetString("Version", "1_3_1"));
        EXPECT_EQ(store->remadeCount(), 1);
        EXPECT_EQ(log->Count(""), 0u);
        size_t errors = 0;
        for (const auto& line : log->Lines()) {
            // Adds 1 for a matching line and 0 otherwise. The text speaks of 2 values, Use and
            // DownLoadState, because Version was only being set when the loss was found.
            errors += line.level == LogLevel::Error &&
                      line.text.find(
                          " while the app ran; a new store is made there with the 2 "
                          "values it held") != std::string::npos;
        }
        EXPECT_EQ(errors, 1u);
        EXPECT_EQ(!store->movedAsidePath().empty(), loss.movedAside);
        store.reset();
        // Opened with Open, which refuses a damaged file, so the remade store must be sound by
        // itself and not be recovered a second time.
        auto again = Must(PreferenceStore::Open(DatabasePath()));
        EXPECT_EQ(Must(again->GetString("Use")), "1_1_0");
        EXPECT_EQ(Must(again->GetString("DownLoadState")), "0_1_0");
        EXPECT_EQ(Must(again->GetString("Version")), "1_3_1");
    }
}

TEST_F(PreferenceStoreTest, AStoreDamagedAgainKeepsTheCopyMovedAsideBefore) {
    Engine engine(EngineConfig{});
    // Twice within a second, as on two starts in a row: the second copy
    // goes beside the first one, never over it.
    std::vector<std::string> asides;
    for (const char* garbage : {"first damaged store", "second damaged store"}) {
        // Each file is 4096 copies of the text's first letter followed by the text, so the two
        // differ from their first byte and a mixed-up copy would show.
        TempFolder::WriteFile(DatabasePath(), std::string(4096, garbage[0]) + garbage);
        // The recovered store is a temporary and closes at the end of the statement, before the
        // next round puts garbage at the same path.
        asides.push_back(Must(PreferenceStore::OpenOrRecover(DatabasePath()))->movedAsidePath());
    }
    ASSERT_NE(asides[0], asides[1]);
    EXPECT_EQ(engine::test::FileText(asides[0]), std::string(4096, 'f') + "first damaged store");
    EXPECT_EQ(engine::test::FileText(asides[1]), std::string(4096, 's') + "second damaged store");
}

TEST_F(PreferenceStoreTest, ASoundStoreOpensAsItIs) {
    Engine engine(EngineConfig{});
    auto log = std::make_shared<MemoryLogSink>();
    engine.log().AddSink(log);
    // This store is a temporary as well; it is closed before the path is opened again.
    Must(OpenStore()->SetString("Use", "1_1"));
    auto store = Must(PreferenceStore::OpenOrRecover(DatabasePath()));
    EXPECT_FALSE(store->recreated());
    EXPECT_FALSE(store->openedForReadingOnly());
    EXPECT_EQ(Must(store->GetString("Use")), "1_1");
    // A sound store has to open without a single log line, so that messages from recovery keep
    // their meaning.
    EXPECT_TRUE(log->Lines().empty());
}

// Runs `check` in a child process whose files cannot grow beyond their size,
// as on a full disk; returns the child's exit code (0: every check held).
int WithFilesThatCannotGrow(const std::function<int()>& check) {
    // The limit holds for a whole process, so it is set in a child and the test program can go on
    // writing files.
    const pid_t child = ::fork();
    if (child == 0) {
        // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t hard = limit.rlim_max;
        // Only the soft limit drops to 0. A process may raise it again up to its hard limit, which
        // the code below and one of the checks rely on.
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int code = check();
        limit.rlim_cur = hard;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives 100 plus the signal's number, for example 109 for SIGKILL,
    // which stays clear of the small codes the checks return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(PreferenceStoreTest, AStoreThatCannotBeWrittenIsReadAndEveryChangeFails) {
    {
        // Written while there is still room, so the child meets an existing sound store that it
        // can read but not change.
        auto prefs = Must(PreferenceStore::Open(DatabasePath()));
        Must(prefs->SetString("DownLoadState", "0_0_1"));
    }
    const std::string path = DatabasePath();
    // Expectations that fail in a child do not reach the parent's test results, so each step
    // returns its own code and 0 means that all held.
    const int code = WithFilesThatCannotGrow([&path] {
        Engine engine(EngineConfig{});
        auto log = std::make_shared<MemoryLogSink>();
        engine.log().AddSink(log);
        auto opened = PreferenceStore::OpenOrRecover(path);
        if (!opened)
            return 1;
        std::unique_ptr<PreferenceStore> store = std::move(opened).value();
        // Lack of room is not damage: the store must not be replaced by a fresh one, only opened
        // for reading.
        if (store->recreated() || !store->openedForReadingOnly())
            return 2;
        if (Must(store->GetString("DownLoadState")) != "0_0_1" || Must(store->HasKey("Use")))
            return 3;
        if (!log->Contains("cannot be written"))
            return 4;
        // Tried twice, so that the first refusal cannot leave the store in a state where the next
        // change seems to succeed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Result<void> set = store->SetString("DownLoadState", "1_1_1");
            if (set)
                return 5;
            if (set.error().kind != ErrorKind::Io)
                return 6;
        }
        // The refused value must not be visible to reads either, not even from the same store
        // object.
        if (Must(store->GetString("DownLoadState")) != "0_0_1")
            return 7;
        // Room again: the same store takes the change.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The store opened for reading only must recover without being reopened once files can
        // grow again.
        if (!store->SetString("DownLoadState", "1_1_1"))
            return 8;
        return 0;
    });
    EXPECT_EQ(code, 0);
    // Read by the parent from the file, which shows that the change made after the limit was
    // lifted really reached the disk.
    EXPECT_EQ(Must(OpenStore()->GetString("DownLoadState")), "1_1_1");
    EXPECT_FALSE(std::filesystem::exists(DatabasePath() + ".damaged"));
}

TEST_F(PreferenceStoreTest, AFirstStartOnAFullDiskReadsAnEmptyStore) {
    const std::string path = DatabasePath();
    // No database exists yet, so the store would have to be created under the limit. Both outcomes
    // return 0 if the error is of kind Io; 4 means that it was of another kind.
    const int code = WithFilesThatCannotGrow([&path] {
        Engine engine(EngineConfig{});
        // Either the open fails as the disk cannot take a byte, or the store
        // is read and its first change fails so.
        auto store = PreferenceStore::OpenOrRecover(path);
        if (!store)
            return store.error().kind == ErrorKind::Io ? 0 : 4;
        // Keeps an exception inside the child and turns it into code 1, apart from code 2 for a
        // wrong answer.
        try {
            if (!(*store)->openedForReadingOnly() || Must((*store)->HasKey("Use")) ||
                Must((*store)->GetString("Use", "none")) != "none") {
                return 2;
            }
        } catch (const std::exception&) {
            return 1;
        }
        const Result<void> set = (*store)->SetString("Use", "1");
        if (set)
            return 3;
        return set.error().kind == ErrorKind::Io ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(PreferenceStoreTest, AccessorFindsTheEngineService) {
    Engine engine(EngineConfig{});
    // An engine alone is not enough: until a store has been added as a service, the accessor
    // throws.
    EXPECT_THROW(prefs(), std::logic_error);
    auto* added = engine.AddService(OpenStore());
    // Compares addresses, so the accessor must return the very store that was added and not
    // another one opened on the same file.
    EXPECT_EQ(&prefs(), added);
}

}  // namespace
}  // namespace engine
