#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/BundleFormat.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneLoadContext.h"

namespace engine {

class AudioClip;
class SceneObject;
class Texture;

struct BundleSettings {
    // A bundle whose entries together would unpack to more is refused, and
    // so is a bundle file larger than this. Its pictures and clips together
    // may not decode to more either.
    uint64_t maxUnpackedBytes = uint64_t(256) << 20;
};

// The pictures and clips of a bundle, decoded; shared by the templates
// loaded from it and by the objects placed from them, so they live as long
// as any of these does.
class BundleAssets : public SceneAssets {
  public:
    std::string label;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> pictures;
    std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips;
    // What the pictures' pixels and the clips' samples take, in bytes.
    uint64_t decodedBytes = 0;

    std::string Label() const override { return "the bundle " + label; }
    std::shared_ptr<void> Find(std::string_view name, std::type_index type) const override;
};

// One asset loaded from a bundle.
class BundleAsset {
  public:
    BundleAsset(std::string name, bundle::AssetKind kind) : name_(std::move(name)), kind_(kind) {}
    virtual ~BundleAsset() = default;
    const std::string& name() const { return name_; }
    bundle::AssetKind kind() const { return kind_; }

  private:
    std::string name_;
    bundle::AssetKind kind_;
};

// An object template of a bundle: one object in the scene form, with the
// bundle's pictures and clips that it names.
class ObjectTemplate : public BundleAsset {
  public:
    ObjectTemplate(std::string name, std::string label, nlohmann::json object,
                   std::shared_ptr<const BundleAssets> assets);
    // Where the template came from, for errors: "FILE: template 'NAME'".
    const std::string& label() const { return label_; }
    const nlohmann::json& object() const { return object_; }
    const BundleAssets& assets() const { return *assets_; }

  private:
    std::string label_;
    nlohmann::json object_;
    std::shared_ptr<const BundleAssets> assets_;
};

class PictureAsset : public BundleAsset {
  public:
    PictureAsset(std::string name, std::shared_ptr<Texture> texture)
        : BundleAsset(std::move(name), bundle::AssetKind::Picture), texture(std::move(texture)) {}
    std::shared_ptr<Texture> texture;
};

class ClipAsset : public BundleAsset {
  public:
    ClipAsset(std::string name, std::shared_ptr<AudioClip> clip)
        : BundleAsset(std::move(name), bundle::AssetKind::Clip), clip(std::move(clip)) {}
    std::shared_ptr<AudioClip> clip;
};

// An asset load that runs on the bundle worker and is done on a later frame.
class AssetLoad {
  public:
    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.0f : 0.0f; }
    // The loaded asset, once done; null when the load failed.
    const std::shared_ptr<BundleAsset>& asset() const { return asset_; }
    // None on success and while running; otherwise what failed, naming
    // the bundle's file.
    const std::optional<Error>& error() const { return error_; }

  private:
    friend class AssetBundle;
    bool done_ = false;
    std::shared_ptr<BundleAsset> asset_;
    std::optional<Error> error_;
};

inline Wait ToWait(const std::shared_ptr<AssetLoad>& load) {
    return WaitUntilDone(load);
}

// A bundle opened from its bytes: checked, with its manifest read. Its
// assets are decoded when loaded, on the bundle worker.
class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
  public:
    // Only Open makes bundles.
    class Token {
        friend class AssetBundle;
        Token() = default;
    };
    explicit AssetBundle(Token) {}

    // A zip whose manifest names its assets, whose entry names stay inside
    // it and whose entries unpack to no more than the limit; otherwise an
    // error naming `label` (the bundle's file): TooLarge past the limit,
    // Refused for an entry name (or a manifest's file) that leaves it,
    // BadData for the rest.
    static Result<std::shared_ptr<AssetBundle>> Open(std::vector<uint8_t> bytes, std::string label,
                                                     const BundleSettings& settings);

    const std::string& label() const { return label_; }
    const std::vector<bundle::ManifestEntry>& assets() const { return manifest_; }
    uint64_t unpackedBytes() const { return unpacked_; }

    // Starts loading the named asset, of the kind asked for. A template
    // brings the bundle's pictures and clips with it. An asset that is
    // missing or of another kind ends the load without one. After Unload
    // the load fails.
    std::shared_ptr<AssetLoad> StartAssetLoad(std::string name, bundle::AssetKind kind);

    // Lets go of the bundle's bytes and decoded assets. Objects placed from
    // it, and assets already loaded, keep what they use; loads under way
    // still finish.
    void Unload();
    bool unloaded() const { return !bytes_; }

  private:
    struct Decoded;

    void Finish(AssetLoad& load, Decoded& decoded);

    std::string label_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::vector<bundle::ManifestEntry> manifest_;
    uint64_t unpacked_ = 0;
    uint64_t limit_ = 0;
    // Reads the entries and the manifest: TooLarge as soon as the entries
    // would unpack past the limit, Refused for an entry name that leaves
    // the bundle, BadData for a broken one.
    Result<void> ReadContents();
    // What earlier loads decoded; each load adds to a copy.
    std::shared_ptr<const BundleAssets> decoded_;
};

// Places a copy of the template at the top level of the active scene. Its
// objects wake at once and start with the next frame's starts. A tree that
// cannot be built is an error naming the template.
Result<SceneObject*> PlaceTemplate(const ObjectTemplate& objectTemplate);

}  // namespace engine
