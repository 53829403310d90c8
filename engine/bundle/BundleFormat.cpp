/*
 * Reads and writes a bundle's manifest and picture entries, and judges whether entry names stay
 * inside the bundle. ReadManifest throws at the first thing that does not fit, so a list it
 * returns has known kinds, unique non-empty names and files that pass IsInsideName.
 * ReadPictureHeader answers bad input with nothing instead, while EncodePicture treats a wrong
 * pixel count as a caller's bug. The functions share no state.
 */
#include "engine/bundle/BundleFormat.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace engine::bundle {

namespace {

constexpr uint8_t kPictureMagic[4] = {'P', 'B', 'P', '1'};

// Built from single bytes, so neither the host's byte order nor alignment matters: 0, 1, 0, 0
// gives 256. Each byte is widened before the shift, as a promoted int would overflow for a top
// byte of 128 or more.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// These words are part of the file format: WriteManifest writes them and KindNamed compares with
// them, so changing one makes existing bundles unreadable.
std::string_view KindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Template:
            return "template";
        case AssetKind::Picture:
            return "picture";
        case AssetKind::Clip:
            return "clip";
    }
    return "?";
}

// Searches through KindName so that both directions agree. A new kind must be added to this list
// too, or it could be written but not read back.
std::optional<AssetKind> KindNamed(std::string_view name) {
    for (AssetKind k : {AssetKind::Template, AssetKind::Picture, AssetKind::Clip}) {
        if (KindName(k) == name)
            return k;
    }
    return std::nullopt;
}

std::vector<ManifestEntry> ReadManifest(std::string_view text, const std::string& label) {
    // Always throws, and the code below counts on that: `*kind`, for one, is reached only when a
    // kind was found.
    const auto fail = [&](const std::string& why) {
        throw BundleError(label + ": " + std::string(kManifestEntry) + ": " + why);
    };
    // With exceptions off, broken JSON comes back as a discarded value, so the caller gets a
    // BundleError with the label and not a parser exception.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        fail("not a JSON object");
    // A value of another type than the form's is refused like a wrong one.
    if (!doc.contains("format") || !doc["format"].is_string() ||
        doc["format"].get<std::string>() != kFormatName) {
        fail("\"format\" is not \"" + std::string(kFormatName) + "\"");
    }
    // The number must be written as an integer: 2.0 is parsed as floating point and refused.
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        doc["version"].get<int64_t>() != kFormatVersion) {
        // Version 1 templates name components by their old type names, which
        // no longer exist: such a bundle must be made again with bundle-gen.
        if (doc.contains("version") && doc["version"].is_number_integer() &&
            doc["version"].get<int64_t>() == 1)
            fail(
                "\"version\" 1 is no longer read (its templates use the old component names); "
                "make the bundle again with bundle-gen");
        fail("only \"version\" " + std::to_string(kFormatVersion) + " is known");
    }
    if (!doc.contains("assets") || !doc["assets"].is_array())
        fail("\"assets\" must be a list");
    std::vector<ManifestEntry> out;
    std::set<std::string> names;
    for (const auto& a : doc["assets"]) {
        // Each contains comes before its lookup because [] on a const JSON object is undefined for
        // a missing key. The types are checked too, as get would throw a JSON error instead of a
        // BundleError.
        if (!a.is_object() || !a.contains("name") || !a["name"].is_string() ||
            !a.contains("kind") || !a["kind"].is_string() || !a.contains("file") ||
            !a["file"].is_string()) {
            fail("each asset needs a \"name\", a \"kind\" and a \"file\" text");
        }
        ManifestEntry e;
        e.name = a["name"].get<std::string>();
        e.file = a["file"].get<std::string>();
        const auto kind = KindNamed(a["kind"].get<std::string>());
        if (!kind)
            fail("asset '" + e.name + "' is of the unknown kind '" + a["kind"].get<std::string>() +
                 "'");
        e.kind = *kind;
        if (e.name.empty())
            fail("an asset has an empty name");
        if (!IsInsideName(e.file))
            fail("the file '" + e.file + "' of asset '" + e.name + "' leaves the bundle");
        // Only names must be unique; two assets may share one file. Whether the archive has that
        // file is not checked here.
        if (!names.insert(e.name).second)
            fail("two assets are named '" + e.name + "'");
        out.push_back(std::move(e));
    }
    return out;
}

std::string WriteManifest(const std::vector<ManifestEntry>& assets) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : assets) {
        // A braced list of pairs that each start with a string becomes a JSON object, not an
        // array.
        list.push_back(
            {{"name", a.name}, {"kind", std::string(KindName(a.kind))}, {"file", a.file}});
    }
    return nlohmann::json{
        {"format", std::string(kFormatName)}, {"version", kFormatVersion}, {"assets", list}}
        .dump(1);
}

// Checks the name part by part: "a/b" passes, "a//b" and "a/../b" do not, and "..a" does, since
// only a whole part of dots is refused.
bool IsInsideName(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    size_t begin = 0;
    while (true) {
        const size_t slash = name.find('/', begin);
        const std::string_view part =
            name.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (char c : part) {
            if (c == '\\' || c == ':' || c == '\0')
                return false;
        }
        if (slash == std::string_view::npos)
            return true;
        // After a trailing slash `begin` equals the name's length. substr allows that and gives an
        // empty part, so "a/" is refused on the next round.
        begin = slash + 1;
    }
}

std::optional<PictureSize> ReadPictureHeader(std::span<const uint8_t> header) {
    if (header.size() < kPictureHeaderSize)
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        if (header[i] != kPictureMagic[i])
            return std::nullopt;
    }
    PictureSize size{ReadU32(header.data() + 4), ReadU32(header.data() + 8)};
    // The limit on the sides also bounds later sums: 16384 x 16384 x 4 is 2^30 bytes, far from
    // overflowing PixelBytes.
    if (size.width == 0 || size.height == 0 || size.width > kMaxPictureSide ||
        size.height > kMaxPictureSide) {
        return std::nullopt;
    }
    return size;
}

// A 2 x 3 picture needs 24 bytes of pixels and gives an entry of 36. The sides themselves are not
// checked here; ReadPictureHeader refuses 0 or too large a side.
std::vector<uint8_t> EncodePicture(PictureSize size, std::span<const uint8_t> rgba) {
    if (rgba.size() != size.PixelBytes())
        throw std::logic_error("a picture's pixels must be width x height x 4 bytes");
    std::vector<uint8_t> out(kPictureMagic, kPictureMagic + 4);
    out.reserve(kPictureHeaderSize + rgba.size());
    WriteU32(out, size.width);
    WriteU32(out, size.height);
    out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

}  // namespace engine::bundle
