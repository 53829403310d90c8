#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Service.h"
#include "engine/storage/PreferenceStoreError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// Text values under text keys, kept in an SQLite database file. Every
// SetString and DeleteKey is its own committed transaction: once the call
// returns, the change survives the process being killed. Used on the main
// thread. Failures throw PreferenceStoreError.
class PreferenceStore : public Service {
  public:
    // Opens or creates the database file. A file that is not a readable,
    // writable, sound database throws here; what to do about it (remove it,
    // run without preferences) is the caller's choice.
    explicit PreferenceStore(std::string path);
    ~PreferenceStore() override;
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    const std::string& path() const { return path_; }

    void SetString(std::string_view key, std::string_view value);
    // The value under key, or defaultValue when there is none.
    std::string GetString(std::string_view key, std::string_view defaultValue = "");
    bool HasKey(std::string_view key);
    // Removing a key that is not there is fine.
    void DeleteKey(std::string_view key);
    // Every change is on disk already; this folds the write-ahead log into
    // the database file.
    void Save();

  private:
    struct DatabaseCloser {
        void operator()(sqlite3* db) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    [[noreturn]] void Fail(std::string_view action) const;
    void Execute(const char* sql, std::string_view action);
    void CheckIntegrity();
    Statement Prepare(const char* sql);

    std::string path_;
    // Declared before the statements, so they are finalized before it closes.
    std::unique_ptr<sqlite3, DatabaseCloser> db_;
    Statement select_;
    Statement upsert_;
    Statement delete_;
};

// The running engine's preference store.
PreferenceStore& prefs();

}  // namespace engine
