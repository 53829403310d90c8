/*
 * Opens a zip held in memory through libzip, lists the entries that can be used and unpacks them
 * one at a time. BundleArchive::Open refuses the whole archive when one entry is unusable, so
 * later reads meet only listed entries. Read goes through EntryStream, which must take exactly the
 * declared size and then check the end, since the checksum is settled there. A stream points at
 * its archive and entry, so neither may be moved or destroyed while it is in use.
 */
#include "engine/bundle/BundleArchive.h"

#include <zip.h>

namespace engine::bundle {

namespace {

// For calls that hand back a bare error code instead of leaving the error in the archive. The text
// belongs to `error`, so it is copied into a string before zip_error_fini frees it.
std::string ZipReason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

// zip_discard frees the archive without writing anything and cannot fail, unlike zip_close, which
// may leave the archive open.
void BundleArchive::Discard::operator()(::zip* archive) const {
    zip_discard(archive);
}

// A deleter cannot report the result of closing, so this serves streams dropped early; ExpectEnd
// closes the file itself to see the code.
void EntryStream::Close::operator()(zip_file* file) const {
    zip_fclose(file);
}

Result<BundleArchive> BundleArchive::Open(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                          std::string label) {
    const auto fail = [&](const std::string& why) {
        return Error{ErrorKind::BadData, label + ": " + why};
    };
    zip_error_t error;
    zip_error_init(&error);
    // The bytes are not copied and not freed by libzip: they are shared and kept by bytes_.
    zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
    if (!source) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("cannot read it (" + why + ")");
    }
    // On success the archive owns `source` and frees it when discarded. On failure the source is
    // still ours, hence the zip_source_free in that branch alone.
    Handle archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        return fail("not a zip archive (" + why + ")");
    }
    zip_error_fini(&error);
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip fills only the fields flagged in `valid`; a name or size without its flag must
        // not be used.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
            return fail("entry " + std::to_string(i) + " cannot be read (" +
                        zip_strerror(archive.get()) + ")");
        }
        std::string name = st.name;
        if (!name.empty() && name.back() == '/')
            continue;  // a folder
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail("the entry '" + name + "' is encrypted");
        // The 0 asks whether this libzip can unpack the method, not whether it can pack with it.
        if ((st.valid & ZIP_STAT_COMP_METHOD) &&
            !zip_compression_method_supported(st.comp_method, 0)) {
            return fail("the entry '" + name + "' is packed in an unknown way");
        }
        // The zip's own index is kept because skipped folders shift positions: with "a/" and then
        // "a/x", the entry "a/x" is entries[0] but has index 1.
        entries.push_back({std::move(name), st.size, static_cast<uint64_t>(i)});
    }
    return BundleArchive(std::move(bytes), std::move(label), std::move(archive),
                         std::move(entries));
}

// The order of the members matters: archive_ is declared after bytes_, so it is discarded before
// the bytes it reads are let go.
BundleArchive::BundleArchive(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string label,
                             Handle archive, std::vector<Entry> entries)
    : bytes_(std::move(bytes)),
      label_(std::move(label)),
      archive_(std::move(archive)),
      entries_(std::move(entries)) {
    // Filled only once entries_ is final. The keys view the names inside its elements, so adding
    // an entry later could move the strings and leave the keys dangling.
    byName_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        byName_.emplace(entries_[i].name, i);
}

const BundleArchive::Entry* BundleArchive::Find(std::string_view name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

Result<std::vector<uint8_t>> BundleArchive::Read(const Entry& entry) const {
    Result<EntryStream> stream = EntryStream::Open(*this, entry);
    if (!stream)
        return stream.error();
    // The declared size is allocated before a byte is unpacked, so it has to be within bounds
    // before Read is called.
    std::vector<uint8_t> out(entry.size);
    if (Result<void> read = stream->Read(out.data(), out.size()); !read)
        return read.error();
    if (Result<void> end = stream->ExpectEnd(); !end)
        return end.error();
    return out;
}

Result<EntryStream> EntryStream::Open(const BundleArchive& archive,
                                      const BundleArchive::Entry& entry) {
    std::unique_ptr<zip_file, Close> file(zip_fopen_index(archive.archive_.get(), entry.index, 0));
    EntryStream stream(archive, entry, std::move(file));
    // The stream is built before the null check so that Failure can name the bundle and the entry.
    if (!stream.file_)
        return stream.Failure(zip_strerror(archive.archive_.get()));
    return stream;
}

EntryStream::EntryStream(const BundleArchive& archive, const BundleArchive::Entry& entry,
                         std::unique_ptr<zip_file, Close> file)
    : archive_(&archive), entry_(&entry), file_(std::move(file)) {}

// May be called repeatedly, each call going on where the last stopped. zip_fread may return fewer
// bytes than asked: with 10 wanted, 6 and then 0 bytes leaves count at 4 and fails, with the 6
// already written to `out`.
Result<void> EntryStream::Read(uint8_t* out, uint64_t count) {
    ENGINE_ASSERT(file_, "an entry was read after its end was checked");
    while (count > 0) {
        const zip_int64_t got = zip_fread(file_.get(), out, count);
        if (got < 0)
            return Failure(zip_file_strerror(file_.get()));
        if (got == 0)
            return Failure("it ends before the size it declares");
        out += got;
        count -= static_cast<uint64_t>(got);
    }
    return Ok();
}

// Tries to read one byte more, where 0 means the end. The handle is then released rather than
// reset, to get at the result of closing; file_ is null from there on, which the assertions here
// and in Read rely on.
Result<void> EntryStream::ExpectEnd() {
    ENGINE_ASSERT(file_, "an entry's end was checked twice");
    uint8_t extra = 0;
    const zip_int64_t got = zip_fread(file_.get(), &extra, 1);
    if (got < 0)
        return Failure(zip_file_strerror(file_.get()));
    if (got > 0)
        return Failure("it unpacks to more than the size it declares");
    // Closing checks the entry's checksum.
    const int rc = zip_fclose(file_.release());
    if (rc != 0)
        return Failure(ZipReason(rc));
    return Ok();
}

Error EntryStream::Failure(const std::string& why) const {
    return Error{ErrorKind::BadData, archive_->label() + ": the entry '" + entry_->name +
                                         "' cannot be unpacked (" + why + ")"};
}

}  // namespace engine::bundle
