#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/audio/AudioTestFiles.h"
#include "tests/harness/TestEngine.h"

namespace app::test {

// A packaged-assets folder of its own for audio tests: clips of known
// lengths in named/, the app's "btn" and settings, and the given
// scene files.
class AudioTestAssets {
  public:
    AudioTestAssets() : root_(engine::test::MakeTempDir("audio-assets")) {
        namespace fs = std::filesystem;
        fs::create_directories(root_ + "/named");
        fs::create_directories(root_ + "/scenes");
        Clip("click", 4800);  // 0.1 s: six frames at 60 per second
        Clip("long", 48000);  // 1 s
        Clip("tune", 9600);   // 0.2 s, played looping
        const std::string packaged = POMLARO_ASSETS_DIR;
        fs::copy_file(packaged + "/named/btn.ogg", root_ + "/named/btn.ogg");
        // The app's settings, which the runtime reads at start.
        fs::copy(packaged + "/settings", root_ + "/settings", fs::copy_options::recursive);
        Scene("Empty", R"({"objects": []})");
    }
    ~AudioTestAssets() { std::filesystem::remove_all(root_); }

    void Scene(const std::string& name, const std::string& json) {
        std::ofstream(root_ + "/scenes/" + name + ".json") << json;
    }

    const std::string& root() const { return root_; }

    engine::test::TestEngineOptions Options() const {
        engine::test::TestEngineOptions o;
        o.assetsRoot = root_;
        return o;
    }

  private:
    void Clip(const std::string& name, int frames) {
        std::vector<int16_t> pcm;
        for (int i = 0; i < frames; ++i) {
            const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(i * 0.03)));
            pcm.push_back(v);
            pcm.push_back(v);
        }
        engine::test::WriteWav16(root_ + "/named/" + name + ".wav", 48000, 2, pcm);
    }

    std::string root_;
};

}  // namespace app::test
