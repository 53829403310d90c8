#include "engine/assets/AssetSource.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

Error Refused(std::string_view name) {
    return Error{ErrorKind::Refused,
                 "'" + std::string(name) + "' is not the name of a packaged asset"};
}

class FolderAssets : public AssetSource {
  public:
    explicit FolderAssets(fs::path root) : root_(std::move(root)) {}

    std::string Describe() const override { return "folder " + root_.string(); }
    std::string Locate(std::string_view name) const override {
        return (root_ / std::string(name)).string();
    }
    bool Contains(std::string_view name) const override {
        std::error_code ec;
        return IsAssetName(name) && fs::is_regular_file(root_ / std::string(name), ec);
    }
    std::vector<std::string> List(std::string_view folder) const override {
        std::vector<std::string> names;
        if (!IsAssetName(folder))
            return names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / std::string(folder), ec)) {
            if (entry.is_regular_file(ec))
                names.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    Result<std::vector<uint8_t>> Read(std::string_view name) const override {
        if (!IsAssetName(name))
            return Refused(name);
        const fs::path path = root_ / std::string(name);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return Error{ErrorKind::NotFound, "there is no packaged asset " + path.string()};
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes;
        if (in) {
            in.seekg(0, std::ios::end);
            const auto size = in.tellg();
            in.seekg(0);
            if (size >= 0) {
                bytes.resize(static_cast<size_t>(size));
                in.read(reinterpret_cast<char*>(bytes.data()), size);
            }
        }
        if (!in)
            return Error{ErrorKind::Io, "cannot read the packaged asset " + path.string()};
        return bytes;
    }
    std::string FilePath(std::string_view name) const override {
        return Contains(name) ? Locate(name) : std::string();
    }

  private:
    fs::path root_;
};

// libzip's handle is not shared between threads: reads take turns.
class ArchiveAssets : public AssetSource {
  public:
    static Result<std::shared_ptr<const AssetSource>> Open(std::string path) {
        int code = 0;
        // No ZIP_CHECKCONS: writers that stream (libarchive, which CMake packs
        // with) leave the sizes out of the local headers, which that check
        // refuses. Each read still checks the entry's size and checksum.
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
        if (!archive) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const std::string why = zip_error_strerror(&error);
            zip_error_fini(&error);
            return Error{ErrorKind::BadData,
                         "the packaged assets " + path + " are not a zip archive (" + why + ")"};
        }
        return std::shared_ptr<const AssetSource>(
            std::make_shared<ArchiveAssets>(std::move(path), archive));
    }
    // Takes over an open archive.
    ArchiveAssets(std::string path, zip_t* archive) : path_(std::move(path)), archive_(archive) {}
    ~ArchiveAssets() override { zip_discard(archive_); }
    ArchiveAssets(const ArchiveAssets&) = delete;
    ArchiveAssets& operator=(const ArchiveAssets&) = delete;

    std::string Describe() const override { return "archive " + path_; }
    std::string Locate(std::string_view name) const override {
        return path_ + ":" + std::string(name);
    }
    bool Contains(std::string_view name) const override {
        if (!IsAssetName(name))
            return false;
        std::lock_guard lock(mutex_);
        return zip_name_locate(archive_, std::string(name).c_str(), 0) >= 0;
    }
    std::vector<std::string> List(std::string_view folder) const override {
        std::vector<std::string> names;
        if (!IsAssetName(folder))
            return names;
        const std::string prefix = std::string(folder) + "/";
        std::lock_guard lock(mutex_);
        const zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
            if (!name)
                continue;
            const std::string_view entry(name);
            // Directly in the folder: no "/" after the prefix (a folder entry ends in one).
            if (entry.size() > prefix.size() && entry.substr(0, prefix.size()) == prefix &&
                entry.find('/', prefix.size()) == std::string_view::npos)
                names.emplace_back(entry);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    Result<std::vector<uint8_t>> Read(std::string_view name) const override {
        if (!IsAssetName(name))
            return Refused(name);
        const std::string entry(name);
        std::lock_guard lock(mutex_);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(archive_, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return Error{ErrorKind::NotFound, "there is no packaged asset " + Locate(name)};
        zip_file_t* file = zip_fopen(archive_, entry.c_str(), 0);
        if (!file) {
            return Error{ErrorKind::Io, "cannot open the packaged asset " + Locate(name) + " (" +
                                            zip_strerror(archive_) + ")"};
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(st.size));
        const zip_int64_t got = zip_fread(file, bytes.data(), bytes.size());
        // A short entry, a long one or a bad checksum: the archive is damaged.
        uint8_t extra = 0;
        const bool whole =
            got == static_cast<zip_int64_t>(bytes.size()) && zip_fread(file, &extra, 1) == 0;
        const std::string why = zip_file_strerror(file);
        zip_fclose(file);
        if (!whole) {
            return Error{ErrorKind::BadData,
                         "cannot read the packaged asset " + Locate(name) + " (" + why + ")"};
        }
        return bytes;
    }
    std::string FilePath(std::string_view) const override { return {}; }

  private:
    std::string path_;
    zip_t* archive_ = nullptr;
    mutable std::mutex mutex_;
};

class FolderWithin : public AssetSource {
  public:
    FolderWithin(std::shared_ptr<const AssetSource> source, std::string folder)
        : source_(std::move(source)), prefix_(std::move(folder) + "/") {}

    std::string Describe() const override { return source_->Describe() + ", folder " + prefix_; }
    std::string Locate(std::string_view name) const override { return source_->Locate(Full(name)); }
    bool Contains(std::string_view name) const override {
        return IsAssetName(name) && source_->Contains(Full(name));
    }
    std::vector<std::string> List(std::string_view folder) const override {
        std::vector<std::string> names;
        if (!IsAssetName(folder))
            return names;
        for (std::string& name : source_->List(Full(folder)))
            names.push_back(name.substr(prefix_.size()));
        return names;
    }
    Result<std::vector<uint8_t>> Read(std::string_view name) const override {
        if (!IsAssetName(name))
            return Refused(name);
        return source_->Read(Full(name));
    }
    std::string FilePath(std::string_view name) const override {
        return IsAssetName(name) ? source_->FilePath(Full(name)) : std::string();
    }

  private:
    std::string Full(std::string_view name) const { return prefix_ + std::string(name); }

    std::shared_ptr<const AssetSource> source_;
    std::string prefix_;
};

}  // namespace

bool IsAssetName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == ".." || part == "." || part.empty())
            return false;
        start = end + 1;
    }
    return true;
}

Result<std::string> AssetSource::ReadText(std::string_view name) const {
    Result<std::vector<uint8_t>> bytes = Read(name);
    if (!bytes)
        return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

Result<std::shared_ptr<const AssetSource>> AssetSource::Open(const std::string& location) {
    std::error_code ec;
    if (fs::is_directory(location, ec))
        return std::shared_ptr<const AssetSource>(std::make_shared<FolderAssets>(location));
    if (fs::is_regular_file(location, ec))
        return ArchiveAssets::Open(location);
    return Error{ErrorKind::NotFound,
                 "the packaged assets " + location +
                     " are neither a folder nor a zip archive: there is nothing there"};
}

std::shared_ptr<const AssetSource> AssetSource::Within(std::shared_ptr<const AssetSource> source,
                                                       std::string folder) {
    return std::make_shared<FolderWithin>(std::move(source), std::move(folder));
}

}  // namespace engine
