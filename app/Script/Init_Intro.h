#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace app {

class AudioList;
class MoviePlayerCtrl;

// The intro screen: plays the intro video (copied out of the packaged
// assets on first run), and on a fixed timer the intro sound, then the
// intro image and the logo's animation, then the start button and the
// looping music. The start button, after its click, or the A key at once,
// opens "Main".
class Init_Intro : public engine::Component {
  public:
    // The packaged intro video; its copy keeps the name, directly in the
    // data folder.
    static constexpr const char* kIntroVideo = "Pomlaro_MovieIntro1.mp4";

    engine::Ref<app::AudioList> AudioList;
    engine::Ref<MoviePlayerCtrl> m_srcVideo;
    engine::Ref<engine::SceneObject> Movie;
    engine::Ref<engine::SceneObject> Button;
    engine::Ref<engine::SceneObject> Intro_Image;
    engine::Ref<engine::SceneObject> Logo_Anim;

    // Bound to the start button.
    void GoMain();

    // Copies the packaged file into the data folder unless a file of that
    // name is there already, then plays the copy.
    engine::Routine LoadVideoFromAssets(std::string fileName);
    engine::Routine FlashTimer();

    static void Reflect(engine::TypeBuilder<Init_Intro>& t);

  protected:
    void Start() override;
    void Update() override;
    // Its key arrives as input.
    engine::UpdateNeed FramesNeeded() const override { return engine::UpdateNeed::WhenFramesRun; }

  private:
    // Plays one of the screen's clips; a clip the list lacks is logged and
    // the timer goes on.
    void PlayClip(const std::string& name, bool loop);
    // Writes the fetched copy whole (staged, then renamed); false, with the
    // reason logged, when it could not.
    static bool WriteCopy(const std::string& destination, const std::vector<uint8_t>& bytes);
};

}  // namespace app
