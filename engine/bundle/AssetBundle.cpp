#include "engine/bundle/AssetBundle.h"

#include <exception>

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

std::string Bytes(uint64_t n) {
    if (n >= (uint64_t(1) << 20) && n % (uint64_t(1) << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

const BundleArchive::Entry& EntryOf(const BundleArchive& archive, const ManifestEntry& asset) {
    const BundleArchive::Entry* entry = archive.Find(asset.file);
    if (!entry)
        throw BundleError(archive.label() + ": no entry '" + asset.file + "'");
    return *entry;
}

// Pictures and clips count what they decode in `assets`, which stays within
// `limit`: a few packed bytes of sound can stand for hours of samples.
std::shared_ptr<Texture> DecodePicture(const BundleArchive& archive, const ManifestEntry& asset,
                                       BundleAssets& assets, uint64_t limit) {
    const BundleArchive::Entry& entry = EntryOf(archive, asset);
    const auto fail = [&](const std::string& why) {
        throw BundleError(archive.label() + ": the picture '" + asset.name + "' (" + asset.file +
                          ") " + why);
    };
    if (entry.size < bundle::kPictureHeaderSize)
        fail("is too short to be a picture");
    EntryStream stream(archive, entry);
    uint8_t header[bundle::kPictureHeaderSize];
    stream.Read(header, sizeof header);
    const auto size = bundle::ReadPictureHeader(header);
    if (!size)
        fail("is not a picture of this engine's form");
    if (entry.size != bundle::kPictureHeaderSize + size->PixelBytes()) {
        fail("does not hold " + std::to_string(size->width) + " x " + std::to_string(size->height) +
             " pixels");
    }
    if (size->PixelBytes() > limit - assets.decodedBytes)
        fail("decodes to more than the bundle's limit of " + Bytes(limit));
    assets.decodedBytes += size->PixelBytes();
    // Unpacked straight into the memory that the texture keeps.
    std::shared_ptr<uint8_t[]> pixels =
        std::make_unique_for_overwrite<uint8_t[]>(size->PixelBytes());
    stream.Read(pixels.get(), size->PixelBytes());
    stream.ExpectEnd();
    auto texture =
        std::make_shared<Texture>(int(size->width), int(size->height), TextureFormat::RGBA32);
    Texture::Planes planes;
    planes.data[0] = pixels.get();
    planes.pitch[0] = int(size->width) * 4;
    texture->SetPixels(std::move(pixels), planes);
    return texture;
}

std::shared_ptr<AudioClip> DecodeClip(const BundleArchive& archive, const ManifestEntry& asset,
                                      BundleAssets& assets, uint64_t limit) {
    const std::vector<uint8_t> bytes = archive.Read(EntryOf(archive, asset));
    auto samples =
        DecodeAudioBytes(bytes, archive.label() + ": " + asset.file, limit - assets.decodedBytes);
    if (!samples && samples.error().kind == ErrorKind::TooLarge) {
        throw BundleError(archive.label() + ": the clip '" + asset.name + "' (" + asset.file +
                          ") decodes to more than the bundle's limit of " + Bytes(limit));
    }
    if (!samples)
        throw BundleError(samples.error().Text());
    assets.decodedBytes += samples->size() * sizeof(float);
    return std::make_shared<AudioClip>(asset.name, std::move(samples).value());
}

nlohmann::json DecodeTemplate(const BundleArchive& archive, const ManifestEntry& asset) {
    const std::vector<uint8_t> bytes = archive.Read(EntryOf(archive, asset));
    nlohmann::json object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        throw BundleError(archive.label() + ": the template '" + asset.name + "' (" + asset.file +
                          ") is not one object in JSON");
    }
    return object;
}

}  // namespace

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

ObjectTemplate::ObjectTemplate(std::string name, std::string label, nlohmann::json object,
                               std::shared_ptr<const BundleAssets> assets)
    : BundleAsset(std::move(name), AssetKind::Template),
      label_(std::move(label)),
      object_(std::move(object)),
      assets_(std::move(assets)) {}

// What the worker made for one load.
struct AssetBundle::Decoded {
    ManifestEntry asset;
    std::shared_ptr<BundleAssets> assets;
    nlohmann::json object;
    std::optional<Error> error;
};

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
    b->bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // The archive and manifest readers unwind with BundleError from deep in
    // their parse; here it becomes the caller's value.
    bool fits = false;
    try {
        fits = b->ReadContents();
    } catch (const BundleError& e) {
        return Error{ErrorKind::BadData, e.what()};
    }
    if (!fits) {
        return Error{
            ErrorKind::TooLarge,
            b->label_ + ": its entries would unpack to more than the limit of " + Bytes(limit)};
    }
    auto empty = std::make_shared<BundleAssets>();
    empty->label = b->label_;
    b->decoded_ = std::move(empty);
    return b;
}

bool AssetBundle::ReadContents() {
    const uint64_t limit = limit_;
    BundleArchive archive(bytes_, label_);
    for (const auto& entry : archive.entries()) {
        if (!bundle::IsInsideName(entry.name))
            throw BundleError(label_ + ": the entry name '" + entry.name + "' leaves the bundle");
        // Declared sizes, added without overflow; reads never unpack more.
        if (entry.size > limit - unpacked_)
            return false;
        unpacked_ += entry.size;
    }
    const auto* manifest = archive.Find(bundle::kManifestEntry);
    if (!manifest)
        throw BundleError(label_ + ": no " + std::string(bundle::kManifestEntry));
    const std::vector<uint8_t> text = archive.Read(*manifest);
    manifest_ = bundle::ReadManifest(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), label_);
    for (const auto& asset : manifest_) {
        if (!archive.Find(asset.file)) {
            throw BundleError(label_ + ": the asset '" + asset.name + "' names the entry '" +
                              asset.file + "', which the bundle lacks");
        }
    }
    return true;
}

std::shared_ptr<AssetLoad> AssetBundle::StartAssetLoad(std::string name, AssetKind kind) {
    auto load = std::make_shared<AssetLoad>();
    const auto fail = [&](ErrorKind kind, const std::string& why) {
        load->error_ = Error{kind, label_ + ": " + why};
        load->done_ = true;
        return load;
    };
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
        decoded->assets = std::make_shared<BundleAssets>(*known);
        try {
            BundleArchive archive(bytes, label);
            BundleAssets& assets = *decoded->assets;
            for (const auto& a : manifest) {
                // A template brings every picture and clip; others only themselves.
                if (asset.kind != AssetKind::Template && a.name != asset.name)
                    continue;
                if (a.kind == AssetKind::Picture && !assets.pictures.count(a.name))
                    assets.pictures[a.name] = DecodePicture(archive, a, assets, limit);
                if (a.kind == AssetKind::Clip && !assets.clips.count(a.name))
                    assets.clips[a.name] = DecodeClip(archive, a, assets, limit);
            }
            if (asset.kind == AssetKind::Template)
                decoded->object = DecodeTemplate(archive, asset);
        } catch (const std::exception& e) {
            decoded->error = Error{ErrorKind::BadData, e.what()};
        }
        return decoded;
    };
    auto self = shared_from_this();
    bundles().Run([job = std::move(job), self, load]() mutable -> std::function<void()> {
        auto decoded = job();
        return [self, load, decoded] { self->Finish(*load, *decoded); };
    });
    return load;
}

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
            load.asset_ = std::make_shared<PictureAsset>(name, decoded.assets->pictures.at(name));
            break;
        case AssetKind::Clip:
            load.asset_ = std::make_shared<ClipAsset>(name, decoded.assets->clips.at(name));
            break;
    }
    if (bytes_)
        decoded_ = decoded.assets;
}

void AssetBundle::Unload() {
    bytes_.reset();
    decoded_.reset();
}

Result<SceneObject*> PlaceTemplate(const ObjectTemplate& objectTemplate) {
    const ContentRules rules{&objectTemplate.assets()};
    Result<std::unique_ptr<SceneObject>> tree = SceneLoader::BuildContent(
        objectTemplate.object(), objectTemplate.label(), Engine::Current().types(), rules);
    if (!tree)
        return tree.error();
    return Scenes().AddRoot(std::move(tree).value());
}

}  // namespace engine
