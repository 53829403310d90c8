/*
 * Gathers assets and their bytes in memory, then packs them into one zip file in a single step.
 * The asset calls fill two lists: one becomes the manifest, the other holds the bytes of the
 * entries. Raw entries go into the second list alone, so the manifest never mentions them. The
 * disk is untouched until the final write, which checks names before it removes an old file at the
 * target path.
 */
#include "tools/bundle-gen/BundleWriter.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tools {

namespace {

// Frees an archive without writing it, so an exception before the close drops the pending entries.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

void BundleWriter::AddTemplate(std::string name, std::string file, std::string objectJson) {
    // `file` is copied here because the next statement moves it into the entry; swapping the two
    // would put an empty name in the manifest.
    assets_.push_back({std::move(name), engine::bundle::AssetKind::Template, file});
    entries_.push_back(
        {std::move(file), std::vector<uint8_t>(objectJson.begin(), objectJson.end())});
}

void BundleWriter::AddPicture(std::string name, std::string file, engine::bundle::PictureSize size,
                              const std::vector<uint8_t>& rgba) {
    assets_.push_back({std::move(name), engine::bundle::AssetKind::Picture, file});
    entries_.push_back({std::move(file), engine::bundle::EncodePicture(size, rgba)});
}

void BundleWriter::AddClip(std::string name, std::string file, std::vector<uint8_t> soundFile) {
    assets_.push_back({std::move(name), engine::bundle::AssetKind::Clip, file});
    entries_.push_back({std::move(file), std::move(soundFile)});
}

void BundleWriter::AddRawEntry(std::string file, std::vector<uint8_t> bytes) {
    entries_.push_back({std::move(file), std::move(bytes)});
}

void BundleWriter::Write(const std::string& path) const {
    const auto fail = [&](const std::string& why) {
        throw std::runtime_error("cannot write the bundle " + path + ": " + why);
    };
    if (!customManifest_) {
        for (const auto& a : assets_) {
            if (!engine::bundle::IsInsideName(a.file))
                fail("the entry '" + a.file + "' of the asset '" + a.name + "' leaves the bundle");
        }
        // Compares each asset with the earlier ones. Only names count: two assets that share an
        // entry file pass, and the later bytes replace the earlier ones.
        for (size_t i = 0; i < assets_.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (assets_[i].name == assets_[j].name)
                    fail("two assets are named '" + assets_[i].name + "'");
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail(why);
    }
    const std::string manifest =
        customManifest_ ? manifestText_ : engine::bundle::WriteManifest(assets_);
    // libzip reads the buffers when the archive is closed: they live until then.
    const auto add = [&](const std::string& name, const void* data, size_t size) {
        zip_source_t* source = zip_source_buffer(archive.get(), data, size, 0);
        if (!source)
            fail(zip_strerror(archive.get()));
        const zip_int64_t index =
            zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds, so a failed add has to free
            // it here.
            zip_source_free(source);
            fail(name + ": " + zip_strerror(archive.get()));
        }
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 0);
    };
    if (!customManifest_ || !manifest.empty())
        add(std::string(engine::bundle::kManifestEntry), manifest.data(), manifest.size());
    for (const Entry& e : entries_)
        add(e.file, e.bytes.data(), e.bytes.size());
    if (zip_close(archive.get()) != 0)
        fail(zip_strerror(archive.get()));
    // A successful close has already freed the archive, so the pointer must let go of it to
    // prevent a second free. After a failed close it is still owned and gets discarded.
    archive.release();
}

}  // namespace tools
