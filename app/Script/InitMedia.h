#pragma once

#include <cstdint>
#include <string>

#include "app/Script/ChapterRecords.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"
#include "engine/video/PlayerEvent.h"

namespace engine {
class ProgressBar;
class Slider;
class Text;
class VideoPlayer;
}  // namespace engine

namespace app {

class AudioList;
class DataManager;
class MoviePlayerCtrl;

// The chapter video screen: plays the current unit's chapter full screen,
// keeps the seek slider, the progress bar and the time labels in step with
// it, pauses while the slider is held and seeks on its release, slides the
// control bars out of view three seconds after the last touch and back on a
// tap, follows the mute flag, and goes back to "Unit" at the end or on the
// back button, each after the click. A chapter that cannot be played shows
// a message, with the bars brought into view and kept there, so that the
// back button is at hand.
class InitMedia : public engine::Component {
  public:
    engine::Ref<AudioList> audioList;
    engine::Ref<DataManager> DM;
    engine::Ref<engine::Text> CurrentTime;
    engine::Ref<engine::Text> TotalTime;
    engine::Ref<MoviePlayerCtrl> MPC;
    bool Touchstate = false;
    engine::Ref<engine::Slider> MovBar;
    engine::Ref<engine::ProgressBar> Bsd;
    engine::Ref<engine::SceneObject> PauseButton;
    engine::Ref<engine::SceneObject> PlayButton;
    engine::Ref<engine::SceneObject> TopObj;
    engine::Ref<engine::SceneObject> BottomObj;
    int32_t TopIndex = 0;
    int32_t BottomIndex = 0;
    bool MoveState = true;
    // The message shown when the chapter cannot be played ("영상을 열 수 없어요").
    engine::Ref<engine::SceneObject> OpenFailed;

    // Bound to the screen's controls.
    void PointDown();
    void PointUp();
    void Pause();
    void Play();
    void Stop();
    void TouchEvent();
    void Unit_back_Button();

    // Seconds as a whole number: rounded to 5 decimals, then to a whole
    // number, both with ties to even (2.5 gives 2, 3.5 gives 4). A value
    // that is not a finite number gives 0.
    static int32_t roundFn(float a);
    // Minutes within the hour and seconds, two digits each: 3725 gives "02:05".
    static std::string TimeText(int32_t seconds);
    // The name of a chapter video in its unit folder: "PL_03_07_Chapter_02.mp4".
    static std::string ChapterFileName(int unit, int chapter);
    // The "file://" URL of a chapter video in its unit folder.
    static std::string ChapterUrl(int unit, int chapter);
    // A played fraction as the bar's percentage, truncated toward zero; a
    // fraction that is not a number gives 0.
    static int BarValue(float fraction);
    // The time the slider points at while it is held: its value of the length.
    static float HeldTime(float sliderValue, float length);

    // How far the bars move out of view, in canvas units.
    static constexpr float kTopOut = 150;
    static constexpr float kBottomOut = -150;
    static constexpr float kMoveSeconds = 0.5f;
    static constexpr double kHideAfterSeconds = 3;

    static void Reflect(engine::TypeBuilder<InitMedia>& t);

  protected:
    void OnShown() override;
    void OnHidden() override;
    void Start() override;
    void Update() override;
    void OnFocusChanged(bool hasFocus) override;
    // The volume follows the mute flag, which changes only in frames that run.
    engine::UpdateNeed FramesNeeded() const override { return engine::UpdateNeed::WhenFramesRun; }

  private:
    void OnPlay(engine::VideoPlayer* vp);
    void EndEvent(engine::VideoPlayer* vp);
    void OnVideoError(engine::VideoPlayer* vp, const std::string& error);
    engine::Routine SliderEvent();
    engine::Routine Delay();
    void RestartDelay();
    void ApplyVolume();
    bool ChapterChosen() const;
    void ShowTime(engine::Text* label, float seconds);
    // Exactly one of the two is shown.
    void ShowPlayButton(bool play);
    void MoveBars(float top, float bottom);

    using Listener = engine::PlayerEvent<engine::VideoPlayer*>::Id;
    engine::Ref<MoviePlayerCtrl> listened_;
    Listener onPlay_ = 0;
    Listener onEnd_ = 0;
    engine::PlayerEvent<engine::VideoPlayer*, const std::string&>::Id onError_ = 0;
    bool failed_ = false;
    // Where the chapter starts, that it was watched, where it was left.
    ChapterMemory memory_;
    bool startChosen_ = false;
};

}  // namespace app
