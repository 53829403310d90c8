#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A bundle that cannot be used; the message names the bundle's file.
class BundleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The bundle file of this engine: a zip archive with
//   manifest.json  {"format": "pomlaro-bundle", "version": 2,
//                   "assets": [{"name": NAME, "kind": KIND, "file": ENTRY}, ...]}
// and the entries that it names. KIND is one of
//   "template"  one object in the scene form (see SceneLoader), read under
//               the rules of downloaded content;
//   "picture"   "PBP1", width and height as 32-bit little-endian numbers,
//               then width x height RGBA pixels, row by row from the top;
//   "clip"      a sound file (WAV, Ogg, MP3).
// A template names the bundle's pictures and clips by their asset names.
// Bundles hold data only.
namespace bundle {

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kFormatName = "pomlaro-bundle";
inline constexpr int kFormatVersion = 2;
inline constexpr size_t kPictureHeaderSize = 12;
inline constexpr uint32_t kMaxPictureSide = 16384;

enum class AssetKind { Template, Picture, Clip };

std::string_view KindName(AssetKind kind);
std::optional<AssetKind> KindNamed(std::string_view name);

// One asset that the manifest names.
struct ManifestEntry {
    std::string name;
    AssetKind kind = AssetKind::Template;
    std::string file;
};

// Reads the manifest's text; throws BundleError "LABEL: manifest.json: WHY".
std::vector<ManifestEntry> ReadManifest(std::string_view text, const std::string& label);
// The manifest's text for these assets.
std::string WriteManifest(const std::vector<ManifestEntry>& assets);

// Whether an entry name stays inside the bundle: relative, parts joined by
// "/", none of them empty, "." or "..", and no "\", ":" or NUL anywhere.
bool IsInsideName(std::string_view name);

struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t PixelBytes() const { return uint64_t(width) * height * 4; }
};
// The size in a picture entry's first kPictureHeaderSize bytes; nothing when
// the magic is wrong or a side is 0 or larger than kMaxPictureSide.
std::optional<PictureSize> ReadPictureHeader(std::span<const uint8_t> header);
// A picture entry of RGBA pixels; the pixels must be width x height x 4
// bytes, and any other count is a bug of the caller (std::logic_error).
std::vector<uint8_t> EncodePicture(PictureSize size, std::span<const uint8_t> rgba);

}  // namespace bundle
}  // namespace engine
