#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/Service.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// Text values under text keys, kept in an SQLite database file. Every
// SetString and DeleteKey is its own committed transaction: once the call
// returns, the change survives the process being killed. Used on the main
// thread. A failure is an Error whose context names the operation, the
// database file and SQLite's reason: BadData when the file is not a sound
// store of ours (garbage, truncated, bad pages, a foreign "prefs"), Io when
// it cannot be opened, read or written (a full disk, a read-only file, a
// lock held elsewhere).
class PreferenceStore : public Service {
  public:
    // Opens or creates the database file. A file that is not a readable,
    // writable, sound database fails here; what to do about it (remove it,
    // run without preferences) is the caller's choice.
    static Result<std::unique_ptr<PreferenceStore>> Open(std::string path);

    // Opens the store at `path` in whatever state it is, as an app start
    // must, logging at error level what it had to do:
    // - a file that is not a sound database (garbage, truncated, bad pages),
    //   a database whose "prefs" is not a table of this store, or a folder
    //   in its place, is moved aside as PATH.damaged-TIME, kept for
    //   inspection, and a fresh store is made;
    // - a store that can be read but not written (a full disk) is opened
    //   for reading; every change then fails with an error, and succeeds
    //   again once there is room.
    // Fails only when not even an empty store can be read at `path`.
    static Result<std::unique_ptr<PreferenceStore>> OpenOrRecover(const std::string& path);

    // Whether OpenOrRecover moved a damaged store aside for this one.
    bool recreated() const { return !movedAsidePath_.empty(); }
    // Where the damaged store went; empty when nothing was moved.
    const std::string& movedAsidePath() const { return movedAsidePath_; }
    // How often the store was made again at its path because its file was
    // removed or replaced while it was open. Every change first checks that
    // the file is still the one opened; when it is not, the error is logged,
    // whatever stands there is moved aside, and a new store is made with the
    // values that the open handle still reads.
    int remadeCount() const { return remadeCount_; }
    // Whether the store opened without being able to write (see above).
    bool openedForReadingOnly() const { return locking_ == Locking::Exclusive; }
    ~PreferenceStore() override;
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    const std::string& path() const { return path_; }

    Result<void> SetString(std::string_view key, std::string_view value);
    // The value under key, or defaultValue when there is none.
    Result<std::string> GetString(std::string_view key, std::string_view defaultValue = "");
    Result<bool> HasKey(std::string_view key);
    // Removing a key that is not there is fine.
    Result<void> DeleteKey(std::string_view key);
    // Every change is on disk already; this folds the write-ahead log into
    // the database file.
    Result<void> Save();

  private:
    // A store that cannot be written is read in exclusive locking mode:
    // SQLite then keeps the index of its write-ahead log in memory instead
    // of in a shared file, which a full disk cannot hold.
    enum class Locking { Shared, Exclusive };
    // What a failure means for OpenOrRecover: a store to move aside, one to
    // read without writing, or neither.
    enum class Fault { Other, Damaged, Unwritable };
    // Opens nothing yet: Connect does.
    PreferenceStore(std::string path, Locking locking);
    Result<void> Connect();
    // Prepares the statements once the table exists; false when it does not
    // and cannot be made (only when opened for reading).
    Result<bool> PrepareStatements();
    static Result<std::string> MoveAside(const std::string& path);
    // Whether the file at the path is the one that was opened.
    bool StillInPlace() const;
    Result<void> RemakeIfLost();
    // Before a change: the file made again if it was lost, and the
    // statements prepared; a store without its table fails with `action`.
    Result<void> ReadyToChange(std::string_view action);

    struct DatabaseCloser {
        void operator()(sqlite3* db) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    // The failure SQLite reports for `action` ("cannot open"), its fault
    // taken from SQLite's error code.
    Error Failure(std::string_view action);
    // A failure whose fault the store has found out itself.
    Error Failure(Fault fault, std::string context);
    Result<void> Execute(const char* sql, std::string_view action);
    Result<void> CheckIntegrity();
    Result<Statement> Prepare(const char* sql);

    std::string path_;
    Locking locking_ = Locking::Shared;
    std::string movedAsidePath_;
    struct FileIdentity {
        uint64_t device;
        uint64_t inode;
    };
    std::optional<FileIdentity> identity_;
    // Values of a lost file not yet written into its successor.
    std::vector<std::pair<std::string, std::string>> carried_;
    int remadeCount_ = 0;
    // What the last failure was: OpenOrRecover chooses its way by it.
    Fault lastFault_ = Fault::Other;
    // Declared before the statements, so they are finalized before it closes.
    std::unique_ptr<sqlite3, DatabaseCloser> db_;
    Statement select_;
    Statement upsert_;
    Statement delete_;
};

// The running engine's preference store.
PreferenceStore& prefs();

}  // namespace engine
