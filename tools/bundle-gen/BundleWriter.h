#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bundle/BundleFormat.h"

namespace tools {

// Writes a bundle file: a zip with the manifest and one entry per asset.
// Entries are packed with deflate, which also shrinks the raw pixels of
// the pictures.
class BundleWriter {
  public:
    // `file`: the entry's name inside the bundle ("pictures/unit.pbp").
    void AddTemplate(std::string name, std::string file, std::string objectJson);
    void AddPicture(std::string name, std::string file, engine::bundle::PictureSize size,
                    const std::vector<uint8_t>& rgba);
    void AddClip(std::string name, std::string file, std::vector<uint8_t> soundFile);
    // An entry that no asset names, as it stands (for tests of odd bundles).
    void AddRawEntry(std::string file, std::vector<uint8_t> bytes);
    // Puts this text in the manifest's place; an empty text leaves it out
    // (for tests of odd bundles).
    void ReplaceManifest(std::string text) {
        manifestText_ = std::move(text);
        customManifest_ = true;
    }

    // Writes the bundle; throws std::runtime_error naming the file.
    void Write(const std::string& path) const;

  private:
    struct Entry {
        std::string file;
        std::vector<uint8_t> bytes;
    };
    std::vector<engine::bundle::ManifestEntry> assets_;
    std::vector<Entry> entries_;
    std::string manifestText_;
    bool customManifest_ = false;
};

}  // namespace tools
