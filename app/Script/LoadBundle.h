#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/TypeRegistry.h"

namespace engine {
class AssetLoad;
class ObjectTemplate;
class ProgressBar;
class Slider;
class Text;
}  // namespace engine

namespace app {

class DataManager;

// Loads the current unit's bundle from its unit folder and places a copy
// of the bundle's object in the scene, showing the progress on a slider and
// a bar, then hides the scene's temporary camera and canvas. It runs by
// itself when its object starts. A load that fails places nothing, logs why
// with the location, and leaves the temporary canvas up with a short
// message in the bar's place.
class LoadBundle : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> tempcamera;
    engine::Ref<engine::SceneObject> TempCanvas;
    // Progress as a whole number; its range is expected to be 0 to 100.
    engine::Ref<engine::ProgressBar> EBVar;
    // Progress from 0 to 1.
    engine::Ref<engine::Slider> SDVar;
    // The template loaded from the bundle.
    std::shared_ptr<engine::ObjectTemplate> AsestBundle;
    engine::Ref<DataManager> DM;
    // The progress display (a title, the slider and the bar), replaced by
    // FailureText when the load fails; without one, the bar and the slider
    // are hidden.
    engine::Ref<engine::SceneObject> ProgressView;
    engine::Ref<engine::Text> FailureText;

    // The unit's bundle as a file URL and its object's name, formed when
    // `sceneNum` is 1; both empty otherwise. Characters that a URL cannot
    // hold as they are (a blank in the data folder's path) are
    // percent-encoded.
    static std::string BundleLocation(const std::string& dataDir, int unit, int sceneNum);
    static std::string AssetName(int unit, int sceneNum);
    // One frame of the transfer on the two controls: the slider shows the
    // progress, the bar grows by the whole part of progress x 100 and stays
    // within its range.
    static void ShowProgress(float progress, engine::ProgressBar* bar, engine::Slider* slider);

    static void Reflect(engine::TypeBuilder<LoadBundle>& t);

  protected:
    void Start() override;

  private:
    engine::Routine Loading();
    // Keeps the loaded template and places a copy of it at the top level;
    // what kept it from being placed, or nothing.
    std::optional<std::string> Place(const engine::AssetLoad& load);
    // Logs the failure and puts the message in the bar's place.
    void Failed(const std::string& location, const std::string& why);
};

}  // namespace app
