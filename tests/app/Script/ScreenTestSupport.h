#pragma once

// What the screen tests share: a packaged-assets folder with extra test
// scenes, a data manager kept across loads without its start sequence, and
// taps through the real pointer path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "app/Script/DataManager.h"
#include "engine/core/Engine.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/TestEngine.h"

namespace app::test {

// The build's packaged assets with more scene files beside the app's own:
// the scenes are copied, the folders named in `emptied` are left empty, and
// everything else is linked.
class AssetsWithScenes {
  public:
    explicit AssetsWithScenes(const std::map<std::string, std::string>& scenes,
                              const std::set<std::string>& emptied = {})
        : root_(engine::test::MakeTempDir("screen-assets")) {
        namespace fs = std::filesystem;
        const fs::path packaged = POMLARO_ASSETS_DIR;
        for (const auto& entry : fs::directory_iterator(packaged)) {
            const std::string name = entry.path().filename();
            const fs::path to = fs::path(root_) / name;
            if (emptied.count(name)) {
                fs::create_directories(to);
            } else if (name == "scenes") {
                fs::copy(entry.path(), to, fs::copy_options::recursive);
            } else {
                fs::create_directory_symlink(entry.path(), to);
            }
        }
        for (const auto& [name, json] : scenes)
            std::ofstream(root_ + "/scenes/" + name + ".json") << json;
    }
    ~AssetsWithScenes() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    AssetsWithScenes(const AssetsWithScenes&) = delete;
    AssetsWithScenes& operator=(const AssetsWithScenes&) = delete;

    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

// The data manager as the screens find it, on an object kept across loads,
// disabled so that its start sequence does not run.
inline DataManager* KeptDataManager(engine::test::TestEngine& te) {
    engine::SceneObject* object = te.scenes().CreateObject("DataManager");
    auto* dm = object->AddComponent<DataManager>();
    dm->SetEnabled(false);
    te.scenes().KeepAcrossLoads(object);
    return dm;
}

inline std::string ActiveSceneName(engine::test::TestEngine& te) {
    return te.scenes().ActiveScene().name();
}

// A press and release at the centre of the object's rectangle on screen,
// as a finger would: a hidden or covered control does not get it.
inline void Tap(engine::test::TestEngine& te, const engine::SceneObject* object) {
    ASSERT_NE(object, nullptr);
    const auto rect = te.engine().Require<engine::UiSystem>().ScreenRect(*object);
    ASSERT_TRUE(rect) << object->Path() << " is not on a canvas";
    te.Click(rect->x + rect->width / 2, rect->y + rect->height / 2);
}

}  // namespace app::test
