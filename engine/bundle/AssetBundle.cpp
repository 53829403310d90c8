/*
 * Opens an asset bundle, a zip archive held in memory, and turns its entries into textures, audio
 * clips and JSON templates. Open checks sizes, entry names and the manifest up front, so a later
 * load can rely on them. StartAssetLoad then hands a worker shared, immutable inputs; the worker
 * decodes into its own copy of the asset set, and Finish installs the result back on the main
 * thread. That set is replaced as a whole rather than changed in place, which is why no lock
 * guards it. Unload drops the bundle's references, while running loads and finished assets keep
 * what they hold.
 */
#include "engine/bundle/AssetBundle.h"

#include <new>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDecoder.h"
#include "engine/bundle/BundleArchive.h"
#include "engine/bundle/BundleService.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneLoader.h"
#include "engine/render/Texture.h"

namespace engine {

namespace {

using bundle::AssetKind;
using bundle::BundleArchive;
using bundle::EntryStream;
using bundle::ManifestEntry;

// Rounds nothing, so a limit and a size just over it can't print alike: 268435456 gives "256 MiB",
// 268435457 gives "268435457 bytes", and zero gives "0 bytes".
std::string Bytes(uint64_t n) {
    if (n >= (uint64_t(1) << 20) && n % (uint64_t(1) << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

// Turns a missing entry into an error, so a successful result holds a pointer that is not null.
// The pointer refers to the archive's own entry and must not outlive the archive.
Result<const BundleArchive::Entry*> EntryOf(const BundleArchive& archive,
                                            const ManifestEntry& asset) {
    const BundleArchive::Entry* entry = archive.Find(asset.file);
    if (!entry)
        return Error{ErrorKind::BadData, archive.label() + ": no entry '" + asset.file + "'"};
    return entry;
}

// The whole stored bytes of the asset's entry.
Result<std::vector<uint8_t>> ReadEntry(const BundleArchive& archive, const ManifestEntry& asset) {
    const Result<const BundleArchive::Entry*> entry = EntryOf(archive, asset);
    if (!entry)
        return entry.error();
    return archive.Read(**entry);
}

// Pictures and clips count what they decode in `assets`, which stays within
// `limit`: a few packed bytes of sound can stand for hours of samples.
Result<std::shared_ptr<Texture>> DecodePicture(const BundleArchive& archive,
                                               const ManifestEntry& asset, BundleAssets& assets,
                                               uint64_t limit) {
    const auto fail = [&](const std::string& why, ErrorKind kind = ErrorKind::BadData) {
        return Error{kind, archive.label() + ": the picture '" + asset.name + "' (" + asset.file +
                               ") " + why};
    };
    const Result<const BundleArchive::Entry*> found = EntryOf(archive, asset);
    if (!found)
        return found.error();
    // The first star opens the Result, the second follows the entry pointer inside it.
    const BundleArchive::Entry& entry = **found;
    // Checked before the stream opens, so the fixed-size header read below has enough declared
    // bytes to fill it.
    if (entry.size < bundle::kPictureHeaderSize)
        return fail("is too short to be a picture");
    Result<EntryStream> stream = EntryStream::Open(archive, entry);
    if (!stream)
        return stream.error();
    uint8_t header[bundle::kPictureHeaderSize];
    if (Result<void> read = stream->Read(header, sizeof header); !read)
        return read.error();
    const auto size = bundle::ReadPictureHeader(header);
    if (!size)
        return fail("is not a picture of this engine's form");
    // Width and height come from the file, so they must agree exactly with the entry's declared
    // size before anything is allocated from them. Without this a tiny entry could claim a huge
    // picture.
    if (entry.size != bundle::kPictureHeaderSize + size->PixelBytes()) {
        return fail("does not hold " + std::to_string(size->width) + " x " +
                    std::to_string(size->height) + " pixels");
    }
    // Compares with what is left instead of adding, so a large size cannot wrap around. With a
    // limit of 100 and 70 already decoded, 30 more bytes pass and 31 fail.
    if (size->PixelBytes() > limit - assets.decodedBytes)
        return fail("decodes to more than the bundle's limit of " + Bytes(limit),
                    ErrorKind::TooLarge);
    // Counted before the pixels are unpacked. If a later step fails, the count goes away with this
    // load's copy of the assets, because Finish does not adopt a failed load.
    assets.decodedBytes += size->PixelBytes();
    // Unpacked straight into the memory that the texture keeps.
    std::shared_ptr<uint8_t[]> pixels =
        std::make_unique_for_overwrite<uint8_t[]>(size->PixelBytes());
    if (Result<void> read = stream->Read(pixels.get(), size->PixelBytes()); !read)
        return read.error();
    if (Result<void> end = stream->ExpectEnd(); !end)
        return end.error();
    auto texture =
        std::make_shared<Texture>(int(size->width), int(size->height), TextureFormat::RGBA32);
    Texture::Planes planes;
    // The raw pointer has to be taken before the move below empties `pixels`; the buffer itself
    // stays where it is when its ownership passes on.
    planes.data[0] = pixels.get();
    // Rows are packed without padding at four bytes a pixel, so a picture 100 pixels wide has a
    // pitch of 400.
    planes.pitch[0] = int(size->width) * 4;
    texture->SetPixels(std::move(pixels), planes);
    return texture;
}

Result<std::shared_ptr<AudioClip>> DecodeClip(const BundleArchive& archive,
                                              const ManifestEntry& asset, BundleAssets& assets,
                                              uint64_t limit) {
    const Result<std::vector<uint8_t>> bytes = ReadEntry(archive, asset);
    if (!bytes)
        return bytes.error();
    // The decoder is given the remaining allowance rather than the whole limit, because earlier
    // pictures and clips have used part of it.
    auto samples =
        DecodeAudioBytes(*bytes, archive.label() + ": " + asset.file, limit - assets.decodedBytes);
    // The decoder was told only the remainder, so this error is rebuilt to name the clip and the
    // bundle's full limit. Other errors pass through unchanged.
    if (!samples && samples.error().kind == ErrorKind::TooLarge) {
        return Error{ErrorKind::TooLarge,
                     archive.label() + ": the clip '" + asset.name + "' (" + asset.file +
                         ") decodes to more than the bundle's limit of " + Bytes(limit)};
    }
    if (!samples)
        return samples.error();
    // The limit is in bytes while the vector counts floats: 96000 samples of four bytes add
    // 384000. This must come before the samples are moved into the clip.
    assets.decodedBytes += samples->size() * sizeof(float);
    return std::make_shared<AudioClip>(asset.name, std::move(samples).value());
}

Result<nlohmann::json> DecodeTemplate(const BundleArchive& archive, const ManifestEntry& asset) {
    const Result<std::vector<uint8_t>> bytes = ReadEntry(archive, asset);
    if (!bytes)
        return bytes.error();
    // The last argument turns off parse exceptions; malformed text comes back as a discarded
    // value, tested next. Valid JSON that is not an object, such as an array or a number, is
    // refused as well.
    nlohmann::json object = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return Error{ErrorKind::BadData, archive.label() + ": the template '" + asset.name + "' (" +
                                             asset.file + ") is not one object in JSON"};
    }
    return object;
}

// Decodes what a load of `asset` needs into `assets`: a template brings
// every picture and clip of the manifest, others only themselves.
Result<void> DecodeAssets(const BundleArchive& archive, const std::vector<ManifestEntry>& manifest,
                          const ManifestEntry& asset, BundleAssets& assets, uint64_t limit) {
    // Assets already in the set from earlier loads are skipped, so they are neither decoded again
    // nor counted twice against the limit. If a clip was loaded first, a template load afterwards
    // reuses it and decodes the rest. Template entries match neither branch and leave the set as
    // it is.
    for (const auto& a : manifest) {
        if (asset.kind != AssetKind::Template && a.name != asset.name)
            continue;
        if (a.kind == AssetKind::Picture && !assets.pictures.count(a.name)) {
            Result<std::shared_ptr<Texture>> picture = DecodePicture(archive, a, assets, limit);
            if (!picture)
                return picture.error();
            assets.pictures[a.name] = std::move(picture).value();
        }
        if (a.kind == AssetKind::Clip && !assets.clips.count(a.name)) {
            Result<std::shared_ptr<AudioClip>> clip = DecodeClip(archive, a, assets, limit);
            if (!clip)
                return clip.error();
            assets.clips[a.name] = std::move(clip).value();
        }
    }
    return Ok();
}

// What one load does on the worker, over an archive of its own: decodes the
// asset's pictures and clips into `assets`, and gives a template's object
// (null for the other kinds).
Result<nlohmann::json> LoadAsset(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                 std::string label, const std::vector<ManifestEntry>& manifest,
                                 const ManifestEntry& asset, BundleAssets& assets, uint64_t limit) {
    const Result<BundleArchive> archive = BundleArchive::Open(std::move(bytes), std::move(label));
    if (!archive)
        return archive.error();
    // Pictures and clips come before the template's own object, so a template is returned only
    // when everything in its manifest decoded. On an error `assets` may be partly filled, and the
    // caller must discard it.
    if (Result<void> decoded = DecodeAssets(*archive, manifest, asset, assets, limit); !decoded)
        return decoded.error();
    if (asset.kind != AssetKind::Template)
        return nlohmann::json();
    return DecodeTemplate(*archive, asset);
}

}  // namespace

// The type must match exactly; a base or derived type gives null, just as an unknown name does.
// The result shares ownership but has lost its static type, so the caller must cast it back to the
// same type it asked for.
std::shared_ptr<void> BundleAssets::Find(std::string_view name, std::type_index type) const {
    if (type == typeid(Texture)) {
        auto it = pictures.find(name);
        return it == pictures.end() ? nullptr : it->second;
    }
    if (type == typeid(AudioClip)) {
        auto it = clips.find(name);
        return it == clips.end() ? nullptr : it->second;
    }
    return nullptr;
}

// Shares the asset set, so the pictures and clips a template refers to stay alive after the bundle
// is unloaded.
ObjectTemplate::ObjectTemplate(std::string name, std::string label, nlohmann::json object,
                               std::shared_ptr<const BundleAssets> assets)
    : BundleAsset(std::move(name), AssetKind::Template),
      label_(std::move(label)),
      object_(std::move(object)),
      assets_(std::move(assets)) {}

// What the worker made for one load.
struct AssetBundle::Decoded {
    // A copy, so Finish needs no second lookup in the manifest.
    ManifestEntry asset;
    // Everything known when the load started, plus what this load decoded.
    std::shared_ptr<BundleAssets> assets;
    nlohmann::json object;
    // When set, the object and the assets are incomplete and must not be used.
    std::optional<Error> error;
};

// Returns a bundle only after its whole table of contents has been checked. The bundle is made as
// a shared pointer because StartAssetLoad calls shared_from_this.
Result<std::shared_ptr<AssetBundle>> AssetBundle::Open(std::vector<uint8_t> bytes,
                                                       std::string label,
                                                       const BundleSettings& settings) {
    const uint64_t limit = settings.maxUnpackedBytes;
    if (bytes.size() > limit) {
        return Error{ErrorKind::TooLarge, label + ": the bundle is " + Bytes(bytes.size()) +
                                              ", more than the limit of " + Bytes(limit)};
    }
    // libzip takes no bytes at all for an empty archive; a bundle file is never empty.
    if (bytes.empty())
        return Error{ErrorKind::BadData, label + ": not a zip archive (the file is empty)"};
    auto b = std::make_shared<AssetBundle>(Token());
    b->label_ = std::move(label);
    b->limit_ = limit;
    // Shared and const, so workers can read the bytes without a lock and keep them alive past an
    // Unload.
    b->bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // Needs the label, limit and bytes set above.
    if (Result<void> read = b->ReadContents(); !read)
        return read.error();
    // Starts with an empty set rather than null, since each load copies the set it finds here.
    auto empty = std::make_shared<BundleAssets>();
    empty->label = b->label_;
    b->decoded_ = std::move(empty);
    return b;
}

Result<void> AssetBundle::ReadContents() {
    const uint64_t limit = limit_;
    Result<BundleArchive> opened = BundleArchive::Open(bytes_, label_);
    if (!opened)
        return opened.error();
    const BundleArchive& archive = *opened;
    // Covers every entry, including those the manifest does not mention.
    for (const auto& entry : archive.entries()) {
        if (!bundle::IsInsideName(entry.name)) {
            return Error{ErrorKind::Refused,
                         label_ + ": the entry name '" + entry.name + "' leaves the bundle"};
        }
        // Declared sizes, added without overflow; reads never unpack more.
        if (entry.size > limit - unpacked_) {
            return Error{ErrorKind::TooLarge, label_ +
                                                  ": its entries would unpack to more than the "
                                                  "limit of " +
                                                  Bytes(limit)};
        }
        // The check above keeps this sum within the limit, so the subtraction there cannot wrap.
        // With a limit of 100, an entry of 60 leaves 40, and a following entry of 50 is refused.
        unpacked_ += entry.size;
    }
    const auto* manifest = archive.Find(bundle::kManifestEntry);
    if (!manifest)
        return Error{ErrorKind::BadData, label_ + ": no " + std::string(bundle::kManifestEntry)};
    const Result<std::vector<uint8_t>> text = archive.Read(*manifest);
    if (!text)
        return text.error();
    Result<std::vector<ManifestEntry>> assets = bundle::ReadManifest(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), label_);
    if (!assets)
        return assets.error();
    manifest_ = std::move(assets).value();
    // A manifest that points at a missing entry fails here, when the bundle opens, rather than at
    // the first load of that asset.
    for (const auto& asset : manifest_) {
        if (!archive.Find(asset.file)) {
            return Error{ErrorKind::BadData, label_ + ": the asset '" + asset.name +
                                                 "' names the entry '" + asset.file +
                                                 "', which the bundle lacks"};
        }
    }
    return Ok();
}

// The returned load is not null in either case: a request that fails its checks comes back already
// done with its error, and an accepted one is completed later by Finish.
std::shared_ptr<AssetLoad> AssetBundle::StartAssetLoad(std::string name, AssetKind kind) {
    auto load = std::make_shared<AssetLoad>();
    const auto fail = [&](ErrorKind kind, const std::string& why) {
        load->error_ = Error{kind, label_ + ": " + why};
        load->done_ = true;
        return load;
    };
    // Null bytes are the mark that Unload has run.
    if (!bytes_)
        return fail(ErrorKind::Refused,
                    "the bundle was unloaded before the asset '" + name + "' was loaded");
    const ManifestEntry* asset = nullptr;
    for (const auto& a : manifest_) {
        if (a.name == name)
            asset = &a;
    }
    if (!asset)
        return fail(ErrorKind::NotFound, "no asset '" + name + "'");
    // Finish picks the asset's class from the manifest's kind, so a mismatch has to stop here for
    // the caller to get the kind it asked for.
    if (asset->kind != kind) {
        return fail(ErrorKind::BadData, "the asset '" + name + "' is a " +
                                            std::string(bundle::KindName(asset->kind)) +
                                            ", not a " + std::string(bundle::KindName(kind)));
    }
    // The worker gets immutable inputs only: the bytes, the manifest and
    // what earlier loads decoded; its result comes back on the main thread.
    auto job = [bytes = bytes_, label = label_, manifest = manifest_, asset = *asset,
                known = decoded_, limit = limit_]() {
        auto decoded = std::make_shared<Decoded>();
        decoded->asset = asset;
        // Copies the maps but shares the textures and clips in them. The worker adds to this
        // private copy, so the set the bundle and other loads see stays unchanged.
        decoded->assets = std::make_shared<BundleAssets>(*known);
        // Memory for an entry or a picture of up to the limit may not be
        // had; that fails the load, not the worker.
        try {
            Result<nlohmann::json> object =
                LoadAsset(bytes, label, manifest, asset, *decoded->assets, limit);
            if (object)
                decoded->object = std::move(object).value();
            else
                decoded->error = object.error();
        } catch (const std::bad_alloc& e) {
            decoded->error = Error{ErrorKind::Io, label + ": out of memory loading the asset '" +
                                                      asset.name + "' (" + e.what() + ")"};
        }
        return decoded;
    };
    // Keeps the bundle alive until Finish has run, even if the caller drops it meanwhile.
    auto self = shared_from_this();
    // Decoding happens in the outer function, on the worker; the function it returns runs on the
    // main thread and is the one place where the load and the bundle are changed.
    bundles().Run([job = std::move(job), self, load]() mutable -> std::function<void()> {
        auto decoded = job();
        return [self, load, decoded] { self->Finish(*load, *decoded); };
    });
    return load;
}

// Marks the load done on failure too, so a waiting caller is released either way. A failed load
// leaves the bundle's decoded set as it was.
void AssetBundle::Finish(AssetLoad& load, Decoded& decoded) {
    load.done_ = true;
    if (decoded.error) {
        load.error_ = decoded.error;
        return;
    }
    const std::string& name = decoded.asset.name;
    switch (decoded.asset.kind) {
        case AssetKind::Template:
            load.asset_ =
                std::make_shared<ObjectTemplate>(name, label_ + ": template '" + name + "'",
                                                 std::move(decoded.object), decoded.assets);
            break;
        case AssetKind::Picture:
            // The lookup finds its name, because a load without an error either decoded this asset
            // or already had it in the copied set.
            load.asset_ = std::make_shared<PictureAsset>(name, decoded.assets->pictures.at(name));
            break;
        case AssetKind::Clip:
            load.asset_ = std::make_shared<ClipAsset>(name, decoded.assets->clips.at(name));
            break;
    }
    // A load may finish after Unload. Its caller still gets the asset, but the bundle must not
    // take hold of decoded memory again. Otherwise the new set replaces the old one, and loads
    // started from now on build on it.
    if (bytes_)
        decoded_ = decoded.assets;
}

// Loads already running hold their own references and finish normally; the memory is freed when
// the last holder lets go. The manifest and label stay, so later requests can still be answered
// with an error that names the bundle.
void AssetBundle::Unload() {
    bytes_.reset();
    decoded_.reset();
}

// Builds the whole tree first and adds it to the scene only on success, so a failed build adds no
// root. The template is read, not consumed, and can be placed again.
Result<SceneObject*> PlaceTemplate(const ObjectTemplate& objectTemplate) {
    // Borrows the template's assets by address, so the template must live through the build.
    const ContentRules rules{&objectTemplate.assets()};
    Result<std::unique_ptr<SceneObject>> tree = SceneLoader::BuildContent(
        objectTemplate.object(), objectTemplate.label(), Engine::Current().types(), rules);
    if (!tree)
        return tree.error();
    return Scenes().AddRoot(std::move(tree).value());
}

}  // namespace engine
