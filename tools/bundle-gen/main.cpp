// Writes a bundle file from a template, pictures and sound files:
//
//   bundle-gen --out FILE --template NAME=OBJECT.json [--picture NAME=PICTURE.png]...
//              [--clip NAME=SOUND.wav]...
//
// A template is one object in the scene form; it names the pictures and
// clips by the names given here. Pictures are read with SDL_image (PNG and
// the other forms it knows) and stored as raw RGBA pixels; sound files are
// stored as they are.
#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/bundle-gen/BundleWriter.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: bundle-gen --out FILE --template NAME=OBJECT.json [--template ...]\n"
    "                  [--picture NAME=PICTURE.png]... [--clip NAME=SOUND.wav]...\n";

// Exits with 2 for a wrong command line, while failures in reading or writing end with 1.
[[noreturn]] void Usage(const std::string& error) {
    std::cerr << "bundle-gen: " << error << "\n" << kUsage;
    std::exit(2);
}

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// Throws when the file cannot be opened; an empty file gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void AddPicture(tools::BundleWriter& writer, const std::string& name, const std::string& path) {
    std::unique_ptr<SDL_Surface, SurfaceFree> loaded(IMG_Load(path.c_str()));
    if (!loaded)
        throw std::runtime_error("cannot read the picture " + path + ": " + IMG_GetError());
    // RGBA32 means the bytes lie in the order R, G, B, A on any machine, whatever form the picture
    // was loaded in.
    std::unique_ptr<SDL_Surface, SurfaceFree> rgba(
        SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba)
        throw std::runtime_error("cannot convert the picture " + path + ": " + SDL_GetError());
    const auto w = static_cast<uint32_t>(rgba->w), h = static_cast<uint32_t>(rgba->h);
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        // SDL may pad its rows, so the pitch can exceed w * 4 and one copy of the whole block
        // would skew the picture. For a picture of 3 x 2 pixels, row 1 starts at `pitch` in the
        // surface but at byte 12 of the 24 packed ones.
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch;
        std::copy(row, row + size_t(w) * 4, pixels.begin() + size_t(y) * w * 4);
    }
    writer.AddPicture(name, "pictures/" + name + ".pbp", {w, h}, pixels);
}

void AddTemplate(tools::BundleWriter& writer, const std::string& name, const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    // With exceptions off, bad JSON comes back as a discarded value, so it meets the same error as
    // a valid array or number. The parse is only a check: the bundle gets the file's own bytes,
    // with spacing and key order kept.
    const auto object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        throw std::runtime_error("the template " + path + " is not one object in JSON");
    writer.AddTemplate(name, "templates/" + name + ".json",
                       std::string(bytes.begin(), bytes.end()));
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    // Each input is {option, {name, path}}, kept in command-line order, which is also the order of
    // the assets in the bundle.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // This comes before the check for unknown options, so an unknown last argument is reported
        // as lacking a value.
        if (i + 1 >= argc)
            Usage(a + " needs a value");
        const std::string value = argv[++i];
        if (a == "--out") {
            // A repeated --out replaces the earlier one.
            out = value;
            continue;
        }
        if (a != "--template" && a != "--picture" && a != "--clip")
            Usage("unknown argument " + a);
        // The first '=' splits the value, so a path may contain more of them: "a=b=c.png" gives
        // the name "a" and the path "b=c.png". Both "=c.png" and "a=" are refused.
        const size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
            Usage(a + " takes NAME=FILE: " + value);
        inputs.push_back({a, {value.substr(0, eq), value.substr(eq + 1)}});
    }
    if (out.empty())
        Usage("--out is required");
    bool anyTemplate = false;
    for (const auto& [kind, _] : inputs)
        anyTemplate |= kind == "--template";
    if (!anyTemplate)
        Usage("a bundle needs at least one --template");
    try {
        tools::BundleWriter writer;
        for (const auto& [kind, named] : inputs) {
            const auto& [name, path] = named;
            if (kind == "--template") {
                AddTemplate(writer, name, path);
            } else if (kind == "--picture") {
                AddPicture(writer, name, path);
            } else {
                // The clip keeps its file's extension in the entry name: "ding=fx/bell.ogg"
                // becomes "clips/ding.ogg", and a path without one gets ".wav". The bytes are not
                // converted either way.
                const std::string ext = fs::path(path).extension().string();
                writer.AddClip(name, "clips/" + name + (ext.empty() ? ".wav" : ext),
                               ReadFile(path));
            }
        }
        // Comes after all inputs are read, so an unreadable picture or template leaves an existing
        // output file as it was.
        writer.Write(out);
    } catch (const std::exception& e) {
        std::cerr << "bundle-gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
