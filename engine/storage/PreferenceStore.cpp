#include "engine/storage/PreferenceStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

// Leaves a statement ready for its next use, whatever happened to this one.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

  private:
    sqlite3_stmt* statement_;
};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Binds a copy of the text. An empty view may carry a null pointer, which
// SQLite would bind as NULL rather than as the empty text.
bool BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    return sqlite3_bind_text64(statement, index, text.data() ? text.data() : "", text.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

// Why something that stands at `path` cannot be read as a file (a FIFO, a
// symbolic link that leads nowhere readable, a file without read access);
// nothing when nothing is there or it reads.
std::optional<std::string> WhyUnreadable(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0)
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A link to nothing yet is where SQLite will make the store.
        if (err == ENOENT)
            return std::nullopt;
        return "it cannot be opened: " + std::generic_category().message(err);
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return std::string("it is not a file");
    return std::nullopt;
}

}  // namespace

void PreferenceStore::DatabaseCloser::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

void PreferenceStore::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

PreferenceStore::PreferenceStore(std::string path, Locking locking)
    : path_(std::move(path)), locking_(locking) {}

Result<std::unique_ptr<PreferenceStore>> PreferenceStore::Open(std::string path) {
    std::unique_ptr<PreferenceStore> store(new PreferenceStore(std::move(path), Locking::Shared));
    if (Result<void> opened = store->Connect(); !opened)
        return opened.error();
    return store;
}

Result<void> PreferenceStore::Connect() {
    const bool readingOnly = locking_ == Locking::Exclusive;
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle comes back even when the open fails, and must be closed.
    db_.reset(raw);
    if (rc != SQLITE_OK)
        return Failure("cannot open");
    // SQLite quietly falls back to read-only for a write-protected file;
    // every later set would then fail, so say so now.
    if (!readingOnly && sqlite3_db_readonly(db_.get(), "main") == 1) {
        return Failure(Fault::Unwritable, "cannot open preference store " + Quoted(path_) +
                                              " for writing: the file is read-only");
    }
    // Another process of the app may hold the file for a moment.
    sqlite3_busy_timeout(db_.get(), 1000);
    if (readingOnly) {
        if (Result<void> locked = Execute("PRAGMA locking_mode=EXCLUSIVE", "cannot open"); !locked)
            return locked;
    }
    // Durability: each statement commits on its own (autocommit), and the
    // write-ahead log with synchronous=FULL fsyncs the log at every commit.
    // So a value is on disk when SetString returns: it survives the process
    // being killed and also a power cut, at one fsync per set (sets are few).
    // A store opened for reading keeps the journal mode it has.
    if (!readingOnly) {
        if (Result<void> logged = Execute("PRAGMA journal_mode=WAL", "cannot open"); !logged)
            return logged;
    }
    if (Result<void> synced = Execute("PRAGMA synchronous=FULL", "cannot open"); !synced)
        return synced;
    if (Result<void> checked = CheckIntegrity(); !checked)
        return checked;
    const Result<bool> prepared = PrepareStatements();
    if (!prepared) {
        // A sound database whose "prefs" is another table, or a view, was
        // not written by this store: its statements do not compile.
        if ((sqlite3_errcode(db_.get()) & 0xFF) != SQLITE_ERROR)
            return prepared.error();
        return Failure(Fault::Damaged, prepared.error().Text() + " (it holds no preference table)");
    }
    if (!*prepared && !readingOnly)
        return Failure("cannot open");
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0)
        identity_ = FileIdentity{st.st_dev, st.st_ino};
    return Ok();
}

bool PreferenceStore::StillInPlace() const {
    struct stat st {};
    return identity_ && ::stat(path_.c_str(), &st) == 0 && st.st_dev == identity_->device &&
           st.st_ino == identity_->inode;
}

Result<void> PreferenceStore::RemakeIfLost() {
    // Only a store that can be written is made again; one opened for
    // reading fails its changes anyway.
    if (locking_ == Locking::Exclusive || StillInPlace())
        return Ok();
    const bool noticedNow = carried_.empty() && db_;
    if (noticedNow) {
        // The open handle still reads the removed file: its values go on
        // into the new one.
        Result<Statement> all = Prepare("SELECT key, value FROM prefs");
        if (!all)
            return all.error();
        sqlite3_stmt* rows = all->get();
        for (int rc = sqlite3_step(rows); rc == SQLITE_ROW; rc = sqlite3_step(rows)) {
            const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
            const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
            carried_.emplace_back(k ? k : "", v ? v : "");
        }
        std::error_code ec;
        const bool somethingElse = std::filesystem::symlink_status(path_, ec).type() !=
                                   std::filesystem::file_type::not_found;
        log::Error("the preference store " + Quoted(path_) +
                   (somethingElse ? " was replaced by something else" : " was removed") +
                   " while the app ran; a new store is made there with the " +
                   std::to_string(carried_.size()) + " values it held");
    }
    select_.reset();
    upsert_.reset();
    delete_.reset();
    // Closing folds and removes the old file's write-ahead log before the
    // new store makes its own.
    db_.reset();
    identity_.reset();
    std::error_code ec;
    if (std::filesystem::symlink_status(path_, ec).type() !=
        std::filesystem::file_type::not_found) {
        Result<std::string> aside = MoveAside(path_);
        if (!aside)
            return aside.error();
        movedAsidePath_ = std::move(aside).value();
    }
    if (Result<void> opened = Connect(); !opened)
        return opened;
    for (const auto& [key, value] : carried_) {
        StatementUse use(upsert_.get());
        if (!BindText(upsert_.get(), 1, key) || !BindText(upsert_.get(), 2, value) ||
            sqlite3_step(upsert_.get()) != SQLITE_DONE) {
            return Failure("cannot carry " + Quoted(key) + " over into");
        }
    }
    carried_.clear();
    ++remadeCount_;
    return Ok();
}

Result<bool> PreferenceStore::PrepareStatements() {
    if (select_)
        return true;
    if (sqlite3_exec(db_.get(),
                     "CREATE TABLE IF NOT EXISTS prefs ("
                     "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    Result<Statement> select = Prepare("SELECT value FROM prefs WHERE key = ?1");
    if (!select)
        return select.error();
    Result<Statement> upsert = Prepare(
        "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!upsert)
        return upsert.error();
    Result<Statement> remove = Prepare("DELETE FROM prefs WHERE key = ?1");
    if (!remove)
        return remove.error();
    select_ = std::move(select).value();
    upsert_ = std::move(upsert).value();
    delete_ = std::move(remove).value();
    return true;
}

Result<std::string> PreferenceStore::MoveAside(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string aside = path + ".damaged-" + stamp;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(aside, ec); ++n)
        aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        return Error{ErrorKind::Io, "cannot move the damaged preference store " + Quoted(path) +
                                        " aside: " + ec.message()};
    }
    // The journal files belong to the damaged file: left in place, SQLite
    // would read them into the fresh store.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (std::filesystem::exists(path + suffix, ec))
            std::filesystem::rename(path + suffix, aside + suffix, ec);
    }
    return aside;
}

Result<std::unique_ptr<PreferenceStore>> PreferenceStore::OpenOrRecover(const std::string& path) {
    std::string movedAside;
    auto moveAside = [&](const std::string& why) -> Result<void> {
        Result<std::string> aside = MoveAside(path);
        if (!aside)
            return aside.error();
        movedAside = std::move(aside).value();
        log::Error("the preference store " + Quoted(path) + " cannot be read (" + why +
                   "); it was moved to " + Quoted(movedAside) + " and a new, empty store is used");
        return Ok();
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        if (Result<void> moved = moveAside("a folder stands in its place"); !moved)
            return moved.error();
    } else if (auto why = WhyUnreadable(path)) {
        if (Result<void> moved = moveAside(*why); !moved)
            return moved.error();
    }
    // Each attempt is closed before the file is moved or opened again.
    auto attempt = [&path](Locking locking,
                           Fault& fault) -> Result<std::unique_ptr<PreferenceStore>> {
        std::unique_ptr<PreferenceStore> store(new PreferenceStore(path, locking));
        if (Result<void> opened = store->Connect(); !opened) {
            fault = store->lastFault_;
            return opened.error();
        }
        return store;
    };
    Fault fault = Fault::Other;
    Result<std::unique_ptr<PreferenceStore>> store = attempt(Locking::Shared, fault);
    if (!store && fault == Fault::Damaged && movedAside.empty()) {
        if (Result<void> moved = moveAside(store.error().Text()); !moved)
            return moved.error();
        store = attempt(Locking::Shared, fault);
        if (!store && fault != Fault::Unwritable)
            return store.error();
    } else if (!store && fault != Fault::Unwritable) {
        return store.error();
    }
    if (store) {
        (*store)->movedAsidePath_ = movedAside;
        return store;
    }
    const std::string unwritable = store.error().Text();
    store = attempt(Locking::Exclusive, fault);
    if (!store)
        return store.error();
    (*store)->movedAsidePath_ = movedAside;
    log::Error("the preference store " + Quoted(path) + " cannot be written (" + unwritable +
               "): its values are read, and every change fails until it can be written again");
    return store;
}

PreferenceStore::~PreferenceStore() = default;

Result<void> PreferenceStore::ReadyToChange(std::string_view action) {
    if (Result<void> kept = RemakeIfLost(); !kept)
        return kept;
    const Result<bool> prepared = PrepareStatements();
    if (!prepared)
        return prepared.error();
    if (!*prepared)
        return Failure(action);
    return Ok();
}

Result<void> PreferenceStore::SetString(std::string_view key, std::string_view value) {
    const std::string action = "cannot set " + Quoted(key) + " in";
    if (Result<void> ready = ReadyToChange(action); !ready)
        return ready;
    StatementUse use(upsert_.get());
    if (!BindText(upsert_.get(), 1, key) || !BindText(upsert_.get(), 2, value) ||
        sqlite3_step(upsert_.get()) != SQLITE_DONE) {
        return Failure(action);
    }
    return Ok();
}

Result<std::string> PreferenceStore::GetString(std::string_view key,
                                               std::string_view defaultValue) {
    // A store opened for reading on a full disk may have no table yet.
    if (!select_)
        return std::string(defaultValue);
    StatementUse use(select_.get());
    if (!BindText(select_.get(), 1, key))
        return Failure("cannot read " + Quoted(key) + " from");
    int rc = sqlite3_step(select_.get());
    if (rc == SQLITE_DONE)
        return std::string(defaultValue);
    if (rc != SQLITE_ROW)
        return Failure("cannot read " + Quoted(key) + " from");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_.get(), 0));
    int size = sqlite3_column_bytes(select_.get(), 0);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

Result<bool> PreferenceStore::HasKey(std::string_view key) {
    if (!select_)
        return false;
    StatementUse use(select_.get());
    if (!BindText(select_.get(), 1, key))
        return Failure("cannot look up " + Quoted(key) + " in");
    int rc = sqlite3_step(select_.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return Failure("cannot look up " + Quoted(key) + " in");
    return rc == SQLITE_ROW;
}

Result<void> PreferenceStore::DeleteKey(std::string_view key) {
    const std::string action = "cannot delete " + Quoted(key) + " from";
    if (Result<void> ready = ReadyToChange(action); !ready)
        return ready;
    StatementUse use(delete_.get());
    if (!BindText(delete_.get(), 1, key) || sqlite3_step(delete_.get()) != SQLITE_DONE)
        return Failure(action);
    return Ok();
}

Result<void> PreferenceStore::Save() {
    if (Result<void> kept = RemakeIfLost(); !kept)
        return kept;
    if (sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr) != SQLITE_OK) {
        return Failure("cannot save");
    }
    return Ok();
}

Error PreferenceStore::Failure(std::string_view action) {
    const char* reason = db_ ? sqlite3_errmsg(db_.get()) : "out of memory";
    Fault fault = Fault::Other;
    switch (db_ ? sqlite3_errcode(db_.get()) & 0xFF : SQLITE_NOMEM) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            fault = Fault::Damaged;
            break;
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
            fault = Fault::Unwritable;
            break;
        default:
            break;
    }
    return Failure(fault,
                   std::string(action) + " preference store " + Quoted(path_) + ": " + reason);
}

Error PreferenceStore::Failure(Fault fault, std::string context) {
    lastFault_ = fault;
    // A damaged file is the store's data gone bad; everything else is the
    // file or the system refusing what was asked.
    return Error{fault == Fault::Damaged ? ErrorKind::BadData : ErrorKind::Io, std::move(context)};
}

Result<void> PreferenceStore::Execute(const char* sql, std::string_view action) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Failure(action);
    return Ok();
}

Result<void> PreferenceStore::CheckIntegrity() {
    // The file is small; a full page check at open catches damage before a
    // value is read wrong.
    Result<Statement> check = Prepare("PRAGMA quick_check");
    if (!check)
        return check.error();
    int rc = sqlite3_step(check->get());
    if (rc != SQLITE_ROW)
        return Failure("cannot check");
    const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check->get(), 0));
    std::string verdict = result ? result : "";
    if (verdict != "ok")
        return Failure(Fault::Damaged,
                       "preference store " + Quoted(path_) + " is damaged: " + verdict);
    return Ok();
}

Result<PreferenceStore::Statement> PreferenceStore::Prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
        return Failure("cannot prepare a statement for");
    }
    return Statement(raw);
}

PreferenceStore& prefs() {
    return Engine::Current().Require<PreferenceStore>();
}

}  // namespace engine
