/*
 * Unpacks entries of a zip archive from a shared memory buffer through libzip. The BundleArchive
 * constructor opens the archive, refuses entries it could not unpack and builds the name index.
 * EntryStream then opens one entry by its index, reads it in order and, in ExpectEnd, confirms
 * that it really ended. Failures throw BundleError with the archive's label.
 */
#include "engine/bundle/BundleArchive.h"

#include <zip.h>

#include "engine/bundle/BundleFormat.h"

namespace engine::bundle {

namespace {

// The text belongs to the error object, so it is copied before zip_error_fini frees it.
std::string ZipReason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

BundleArchive::BundleArchive(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string label)
    : bytes_(std::move(bytes)), label_(std::move(label)) {
    zip_error_t error;
    zip_error_init(&error);
    // The bytes are not copied and not freed by libzip: they are shared and kept by bytes_.
    zip_source_t* source = zip_source_buffer_create(bytes_->data(), bytes_->size(), 0, &error);
    if (!source) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw BundleError(label_ + ": cannot read it (" + why + ")");
    }
    // On success the archive takes over the source; on failure it still belongs to the caller,
    // hence the zip_source_free below.
    archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive_) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        throw BundleError(label_ + ": not a zip archive (" + why + ")");
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
            // The reason is copied before zip_discard frees it. The archive is discarded by hand
            // here and below because a throwing constructor does not run the destructor.
            const std::string why = zip_strerror(archive_);
            zip_discard(archive_);
            throw BundleError(label_ + ": entry " + std::to_string(i) + " cannot be read (" + why +
                              ")");
        }
        const std::string name = st.name;
        if (!name.empty() && name.back() == '/')
            continue;  // a folder
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            zip_discard(archive_);
            throw BundleError(label_ + ": the entry '" + name + "' is encrypted");
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) &&
            !zip_compression_method_supported(st.comp_method, 0)) {
            zip_discard(archive_);
            throw BundleError(label_ + ": the entry '" + name + "' is packed in an unknown way");
        }
        // The index is the place in the zip, not in entries_: with "a/" first and "a/x" second,
        // entries_[0] has index 1.
        entries_.push_back({name, st.size, static_cast<uint64_t>(i)});
    }
    // The keys are views into the names in entries_, so the index is built only once that vector
    // has stopped growing. For a repeated name emplace keeps the first entry.
    byName_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        byName_.emplace(entries_[i].name, i);
}

BundleArchive::~BundleArchive() {
    if (archive_)
        zip_discard(archive_);
}

const BundleArchive::Entry* BundleArchive::Find(std::string_view name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

// Allocates the declared size up front; the limit on it is checked by AssetBundle::Open, not here.
std::vector<uint8_t> BundleArchive::Read(const Entry& entry) const {
    std::vector<uint8_t> out(entry.size);
    EntryStream stream(*this, entry);
    stream.Read(out.data(), out.size());
    stream.ExpectEnd();
    return out;
}

// Keeps references to both arguments, so they must outlive the stream.
EntryStream::EntryStream(const BundleArchive& archive, const BundleArchive::Entry& entry)
    : archive_(archive), entry_(entry) {
    file_ = zip_fopen_index(archive_.archive_, entry_.index, 0);
    if (!file_)
        Fail(zip_strerror(archive_.archive_));
}

EntryStream::~EntryStream() {
    if (file_)
        zip_fclose(file_);
}

void EntryStream::Read(uint8_t* out, uint64_t count) {
    while (count > 0) {
        // libzip may return fewer bytes than asked for, so the loop goes on until count is used
        // up.
        const zip_int64_t got = zip_fread(file_, out, count);
        if (got < 0)
            Fail(zip_file_strerror(file_));
        if (got == 0)
            Fail("it ends before the size it declares");
        out += got;
        count -= static_cast<uint64_t>(got);
    }
}

void EntryStream::ExpectEnd() {
    uint8_t extra = 0;
    // Reading one byte past the expected end should give 0. It also takes libzip to the end of the
    // data, where it compares the checksum.
    const zip_int64_t got = zip_fread(file_, &extra, 1);
    if (got < 0)
        Fail(zip_file_strerror(file_));
    if (got > 0)
        Fail("it unpacks to more than the size it declares");
    const int rc = zip_fclose(file_);
    // Cleared before Fail can throw, or the destructor would close the file a second time.
    file_ = nullptr;
    if (rc != 0)
        Fail(ZipReason(rc));
}

void EntryStream::Fail(const std::string& why) const {
    throw BundleError(archive_.label() + ": the entry '" + entry_.name + "' cannot be unpacked (" +
                      why + ")");
}

}  // namespace engine::bundle
