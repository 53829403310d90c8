#include "engine/storage/PreferenceStore.h"

#include <sqlite3.h>

#include "engine/core/Engine.h"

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

}  // namespace

void PreferenceStore::DatabaseCloser::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

void PreferenceStore::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) {
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle comes back even when the open fails, and must be closed.
    db_.reset(raw);
    if (rc != SQLITE_OK)
        Fail("cannot open");
    // SQLite quietly falls back to read-only for a write-protected file;
    // every later set would then fail, so say so now.
    if (sqlite3_db_readonly(db_.get(), "main") == 1) {
        throw PreferenceStoreError("cannot open preference store " + Quoted(path_) +
                                   " for writing: the file is read-only");
    }
    // Another process of the app may hold the file for a moment.
    sqlite3_busy_timeout(db_.get(), 1000);
    // Durability: each statement commits on its own (autocommit), and the
    // write-ahead log with synchronous=FULL fsyncs the log at every commit.
    // So a value is on disk when SetString returns: it survives the process
    // being killed and also a power cut, at one fsync per set (sets are few).
    Execute("PRAGMA journal_mode=WAL", "cannot open");
    Execute("PRAGMA synchronous=FULL", "cannot open");
    Execute(
        "CREATE TABLE IF NOT EXISTS prefs ("
        "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID",
        "cannot open");
    CheckIntegrity();
    select_ = Prepare("SELECT value FROM prefs WHERE key = ?1");
    upsert_ = Prepare(
        "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    delete_ = Prepare("DELETE FROM prefs WHERE key = ?1");
}

PreferenceStore::~PreferenceStore() = default;

void PreferenceStore::SetString(std::string_view key, std::string_view value) {
    StatementUse use(upsert_.get());
    if (!BindText(upsert_.get(), 1, key) || !BindText(upsert_.get(), 2, value) ||
        sqlite3_step(upsert_.get()) != SQLITE_DONE) {
        Fail("cannot set " + Quoted(key) + " in");
    }
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) {
    StatementUse use(select_.get());
    if (!BindText(select_.get(), 1, key)) {
        Fail("cannot read " + Quoted(key) + " from");
    }
    int rc = sqlite3_step(select_.get());
    if (rc == SQLITE_DONE)
        return std::string(defaultValue);
    if (rc != SQLITE_ROW)
        Fail("cannot read " + Quoted(key) + " from");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_.get(), 0));
    int size = sqlite3_column_bytes(select_.get(), 0);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

bool PreferenceStore::HasKey(std::string_view key) {
    StatementUse use(select_.get());
    if (!BindText(select_.get(), 1, key)) {
        Fail("cannot look up " + Quoted(key) + " in");
    }
    int rc = sqlite3_step(select_.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail("cannot look up " + Quoted(key) + " in");
    return rc == SQLITE_ROW;
}

void PreferenceStore::DeleteKey(std::string_view key) {
    StatementUse use(delete_.get());
    if (!BindText(delete_.get(), 1, key) || sqlite3_step(delete_.get()) != SQLITE_DONE) {
        Fail("cannot delete " + Quoted(key) + " from");
    }
}

void PreferenceStore::Save() {
    if (sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr) != SQLITE_OK) {
        Fail("cannot save");
    }
}

void PreferenceStore::Fail(std::string_view action) const {
    const char* reason = db_ ? sqlite3_errmsg(db_.get()) : "out of memory";
    throw PreferenceStoreError(std::string(action) + " preference store " + Quoted(path_) + ": " +
                               reason);
}

void PreferenceStore::Execute(const char* sql, std::string_view action) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(action);
}

void PreferenceStore::CheckIntegrity() {
    // The file is small; a full page check at open catches damage before a
    // value is read wrong.
    Statement check = Prepare("PRAGMA quick_check");
    int rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW)
        Fail("cannot check");
    const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    std::string verdict = result ? result : "";
    if (verdict != "ok") {
        throw PreferenceStoreError("preference store " + Quoted(path_) + " is damaged: " + verdict);
    }
}

PreferenceStore::Statement PreferenceStore::Prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
        Fail("cannot prepare a statement for");
    }
    return Statement(raw);
}

PreferenceStore& prefs() {
    return Engine::Current().Require<PreferenceStore>();
}

}  // namespace engine
