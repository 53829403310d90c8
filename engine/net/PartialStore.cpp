/*
 * Keeps the small text records that let a broken-off download go on in a later run, and the notes
 * on placed downloads that let a repeated one ask whether the file changed. A target and URL are
 * hashed to a key, the key names the files in one folder, and both record kinds share one reader
 * and one writer. The hash only finds the file: lookups compare the full target and URL before
 * they trust what they read. Nothing is cached, so each call works from the disk as it is. With an
 * empty folder, lookups find nothing and removals do nothing.
 */
#include "engine/net/PartialStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

// The first line of a validator file; a file of another layout is not read.
constexpr const char* kHeader = "pomlaro partial download 2";
// Both record kinds have the same layout, but here the committed field holds a file time. The
// separate header keeps a placed note from being read as a resumable partial, and the reverse.
constexpr const char* kPlacedHeader = "pomlaro placed download 1";
// A record holds two paths and a validator: anything larger is damage.
constexpr uintmax_t kMaxRecordBytes = 16 * 1024;
constexpr const char* kTempSuffix = ".tmp";

// Texts that fit on one line of the validator file.
bool OneLine(const std::string& text) {
    // The length 3 is given so that the zero byte is searched for too; without it the view would
    // end there. A line break inside a field would shift every line after it when the record is
    // read back.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// A write may take only part of the bytes: if 200 of 300 go out, the loop goes on at offset 200
// with 100 left. An interrupted call is tried again with nothing moved forward.
bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A rename changes the folder, not the file, so flushing the file alone would not make its new
// name survive a power cut. Failure is ignored here, so callers learn nothing of it.
void SyncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes a file, or whatever took its place.
void RemoveEntry(const std::string& path) {
    std::error_code ec;
    // The status is taken without following links, so a link to a folder is itself unlinked and
    // the folder it points to keeps its contents.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        fs::remove_all(path, ec);
    } else {
        ::unlink(path.c_str());
    }
}

// A regular file's length and modification time in nanoseconds.
std::optional<std::pair<uint64_t, uint64_t>> FileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. WritePlaced stores
    // this value and ReadPlaced compares it for equality, so both must keep using the same unit.
    return std::make_pair(static_cast<uint64_t>(st.st_size),
                          static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                              static_cast<uint64_t>(st.st_mtim.tv_nsec));
}

bool Inside(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The character after the prefix must be a slash, so that a sibling folder does not match.
    // With folder "/a/b/", trimmed to "/a/b", the path "/a/b/c" is inside, while "/a/bc" is not,
    // nor is "/a/b" itself.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace

std::string PartialStore::KeyFor(const std::string& target, const std::string& url) {
    // FNV-1a over both texts; the validator file names them in full, so a
    // clash of two keys only costs a fresh start.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    mix(target);
    // The zero byte marks where the target ends. Without it, "ab" with "c" and "a" with "bc" would
    // mix the same bytes and always share a key.
    mix(std::string_view("\0", 1));
    mix(url);
    // 64 bits print as 16 hex digits, padded with zeros, plus the terminator.
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

std::string PartialStore::DataPath(const std::string& key) const {
    return dir_ + "/" + key + kDataSuffix;
}

std::string PartialStore::ValidatorPath(const std::string& key) const {
    return dir_ + "/" + key + kValidatorSuffix;
}

std::string PartialStore::PlacedPath(const std::string& key) const {
    return dir_ + "/" + key + kPlacedSuffix;
}

std::optional<PartialStore::Record> PartialStore::ReadRecordFile(const std::string& file,
                                                                 const char* header) const {
    std::error_code ec;
    const fs::path path = file;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxRecordBytes || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string first, target, url, value, length, committed, end;
    // Seven lines are expected in the fixed order WriteRecordFile writes them. The closing "end"
    // shows that the text was not cut short; otherwise a committed length of 5000 broken off as 50
    // would still look like a valid number.
    if (!std::getline(in, first) || first != header || !std::getline(in, target) ||
        !std::getline(in, url) || !std::getline(in, value) || !std::getline(in, length) ||
        !std::getline(in, committed) || !std::getline(in, end) || end != "end") {
        return std::nullopt;
    }
    auto field = [](std::string& line, std::string_view name) {
        if (!line.starts_with(name))
            return false;
        line.erase(0, name.size());
        return true;
    };
    Record r;
    auto number = [](const std::string& text, uint64_t& out) {
        const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        // The whole text must be digits: "12x" stops before its end, an empty text or "-1" is not
        // a number for an unsigned type, and a value beyond 64 bits reports an error. Each makes
        // the record unreadable.
        return error == std::errc() && ptr == text.data() + text.size();
    };
    if (!field(target, "target ") || !field(url, "url ") || !field(value, "validator ") ||
        !field(length, "length ") || !field(committed, "committed ") || value.empty() ||
        value.size() > kMaxValidatorBytes || !number(length, r.validator.length) ||
        !number(committed, r.validator.committed)) {
        return std::nullopt;
    }
    r.target = std::move(target);
    r.url = std::move(url);
    r.validator.value = std::move(value);
    return r;
}

Result<void> PartialStore::WriteRecordFile(const std::string& path, const char* header,
                                           const Record& record, bool durable) const {
    const PartialValidator& v = record.validator;
    if (!OneLine(record.target) || !OneLine(record.url) || !OneLine(v.value) || v.value.empty() ||
        v.value.size() > kMaxValidatorBytes) {
        return Error{ErrorKind::BadData,
                     "the download's target, URL or validator does not fit the validator file"};
    }
    // The temporary file lies beside the final one, so the rename stays on one filesystem and
    // replaces the old record in one step. One left by a crash is recognised by its suffix in
    // RemoveStale.
    const std::string temp = path + kTempSuffix;
    std::ostringstream text;
    text << header << "\ntarget " << record.target << "\nurl " << record.url << "\nvalidator "
         << v.value << "\nlength " << v.length << "\ncommitted " << v.committed << "\nend\n";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error{ErrorKind::Io, "cannot write " + temp + ": " + std::strerror(errno)};
    // The content must reach the disk before the rename does, or a crash could leave the final
    // name on an empty file.
    bool ok = WriteAll(fd, text.str()) && (!durable || ::fsync(fd) == 0);
    // The close below may change errno, so the reason of a failed write or flush is saved first.
    const int writeError = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        Error error{ErrorKind::Io,
                    "cannot write " + path + ": " + std::strerror(ok ? errno : writeError)};
        ::unlink(temp.c_str());
        return error;
    }
    if (durable)
        SyncFolder(dir_);
    return Ok();
}

std::optional<PartialStore::Record> PartialStore::ReadRecord(const std::string& key) const {
    return ReadRecordFile(ValidatorPath(key), kHeader);
}

std::optional<PartialStore::Record> PartialStore::ReadPlacedRecord(const std::string& key) const {
    return ReadRecordFile(PlacedPath(key), kPlacedHeader);
}

std::optional<PartialValidator> PartialStore::ReadValidator(const std::string& target,
                                                            const std::string& url) const {
    if (!enabled())
        return std::nullopt;
    auto record = ReadRecord(KeyFor(target, url));
    // Two downloads may share a key, so the record counts only when both texts match in full.
    if (!record || record->target != target || record->url != url)
        return std::nullopt;
    return record->validator;
}

Result<void> PartialStore::WriteValidator(const std::string& target, const std::string& url,
                                          const PartialValidator& validator) const {
    return WriteRecordFile(ValidatorPath(KeyFor(target, url)), kHeader, {target, url, validator},
                           true);
}

std::optional<PartialValidator> PartialStore::ReadPlaced(const std::string& target,
                                                         const std::string& url) const {
    if (!enabled())
        return std::nullopt;
    auto record = ReadPlacedRecord(KeyFor(target, url));
    if (!record || record->target != target || record->url != url)
        return std::nullopt;
    // A placed note is valid only while the target is unchanged: a file edited, replaced or
    // deleted since then has another stamp or none, and the version noted no longer describes its
    // bytes.
    const auto now = FileStamp(target);
    if (!now || now->first != record->validator.length ||
        now->second != record->validator.committed)
        return std::nullopt;
    return record->validator;
}

bool PartialStore::WritePlaced(const std::string& target, const std::string& url,
                               const std::string& validator) const {
    const auto stamp = FileStamp(target);
    if (!enabled() || !stamp || validator.empty())
        return false;
    // The stamp goes into the validator's two number fields, length first and then time, the order
    // ReadPlaced checks. The writer refuses an overlong validator or a text with a line break,
    // which comes back as false.
    return WriteRecordFile(PlacedPath(KeyFor(target, url)), kPlacedHeader,
                           {target, url, {validator, stamp->first, stamp->second}}, false)
        .ok();
}

void PartialStore::RemovePlaced(const std::string& key) const {
    if (enabled())
        RemoveEntry(PlacedPath(key));
}

void PartialStore::RemoveValidator(const std::string& key) const {
    if (enabled())
        RemoveEntry(ValidatorPath(key));
}

void PartialStore::Remove(const std::string& key) const {
    if (!enabled())
        return;
    // The validator goes first: bytes without it are never resumed.
    RemoveEntry(ValidatorPath(key));
    RemoveEntry(DataPath(key));
}

bool PartialStore::DataWritable(const std::string& key) const {
    std::error_code ec;
    // Links are not followed, so a link under this name counts as not writable even when it points
    // to a plain file.
    const auto status = fs::symlink_status(DataPath(key), ec);
    return status.type() == fs::file_type::not_found || fs::is_regular_file(status);
}

void PartialStore::RemoveStale(std::chrono::system_clock::duration maxAge) const {
    if (!enabled())
        return;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    // Names are gathered first and judged afterwards, because whether a file has its partner is
    // known only once the whole folder was seen.
    std::set<std::string> data, validators, placed;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(kTempSuffix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        } else if (name.ends_with(kDataSuffix)) {
            data.insert(name.substr(0, name.size() - std::strlen(kDataSuffix)));
        } else if (name.ends_with(kValidatorSuffix)) {
            validators.insert(name.substr(0, name.size() - std::strlen(kValidatorSuffix)));
        } else if (name.ends_with(kPlacedSuffix)) {
            placed.insert(name.substr(0, name.size() - std::strlen(kPlacedSuffix)));
        }
    }
    for (const auto& key : placed) {
        const auto record = ReadPlacedRecord(key);
        if (!record || !ReadPlaced(record->target, record->url))
            RemovePlaced(key);
    }
    for (const auto& key : data) {
        std::error_code timeError;
        const auto written = fs::last_write_time(DataPath(key), timeError);
        // Age is counted from the last write to the bytes, not to the validator. With a limit of 7
        // days, bytes written 8 days ago go and bytes exactly 7 days old stay. Bytes whose record
        // is damaged go as well, since nothing tells which version they belong to.
        if (!validators.count(key) || !ReadRecord(key) || timeError || now - written > maxAge)
            Remove(key);
    }
    for (const auto& key : validators) {
        // A key that had bytes was settled by the loop above, which removes both files or neither;
        // only validators on their own are left to handle.
        if (!data.count(key))
            RemoveValidator(key);
    }
}

void PartialStore::RemoveUnder(const std::string& folder, const std::set<std::string>& busy) const {
    if (!enabled())
        return;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(kValidatorSuffix))
            continue;
        const std::string key = name.substr(0, name.size() - std::strlen(kValidatorSuffix));
        // Checked before the record is read, so a pair that a running transfer is working on is
        // left alone.
        if (busy.count(key))
            continue;
        auto record = ReadRecord(key);
        // The key is a hash and says nothing about the folder, so the target has to come from the
        // record. A pair whose record cannot be read is skipped here.
        if (record && Inside(record->target, folder))
            Remove(key);
    }
}

}  // namespace engine
