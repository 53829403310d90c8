#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/content-pack/MediaFacts.h"

namespace tools::pack {

// What content-pack is asked to do.
struct PackOptions {
    std::string from;  // the publisher's folder
    std::string out;   // the content root written
    int appId = 41;
    int appVersion = 24;
    // The address that the app reaches the root at ("https://cdn.example");
    // empty: "${HOST}", which the local service and the development nginx
    // fill in with their own.
    std::string host;
    std::string ffmpeg = "ffmpeg";
    // x264's speed preset and quality of a conversion.
    std::string preset = "medium";
    int crf = 21;
    // Where the progress goes; `bars` redraws one line in place (a
    // terminal), else a line is written per quarter of a file.
    std::ostream* progress = nullptr;
    bool bars = false;
};

// What became of one chapter.
struct PackedFile {
    enum class Action { Kept, Copied, Converted };
    std::string source;  // relative to the publisher's folder
    std::string target;  // relative to the root
    Action action = Action::Kept;
    std::vector<std::string> why;  // why it was converted
};

struct PackResult {
    std::vector<PackedFile> files;
    int Count(PackedFile::Action action) const;
};

// A failure of the pack: names the file (relative to the publisher's
// folder, or the root) and why. The root is left as it was.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Packs `options.from` into `options.out`: writes everything into a staging
// folder beside the root and swaps it in at once when all is done.
PackResult Pack(const PackOptions& options);

// The ffmpeg command that converts `source` (with `facts`) into `target`
// in the app's profile, keeping the picture's shape and upright turn.
std::vector<std::string> ConvertCommand(const PackOptions& options, const MediaFacts& facts,
                                        const std::string& source, const std::string& target);

// The name of the file that keeps the packer's content hashes in the root.
inline constexpr const char* kStateFile = "pack-state.json";

}  // namespace tools::pack
