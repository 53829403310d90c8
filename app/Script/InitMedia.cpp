/*
 * Runs the chapter video screen: it starts the chosen chapter, keeps the slider, bar and time
 * labels in step with the player, slides the control bars in and out, and goes back to the "Unit"
 * scene. OnShown subscribes to the player, whose prepared event picks the starting point and
 * starts SliderEvent, a loop that runs once a frame. Touchstate decides whether that loop follows
 * the player or the finger. MoveState tells whether the bars are in view, and Delay takes them out
 * after a wait that the controls restart. A playback error sets failed_, after which the bars
 * stay.
 */
#include "app/Script/InitMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/Script/AudioList.h"
#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/FileUrl.h"
#include "engine/platform/System.h"
#include "engine/tween/Tween.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/video/VideoPlayer.h"

namespace app {

namespace {

using Media = DataManager::_media;

const char* TrueFalse(bool b) {
    return b ? "True" : "False";
}

// Lets a reference that the scene left unset pass on as a null object instead of being
// dereferenced.
engine::SceneObject* ObjectOf(const engine::Component* c) {
    return c ? &c->object() : nullptr;
}

}  // namespace

// The two routine names are the same strings that StartRoutine and StopRoutine use below, so they
// have to change together.
void InitMedia::Reflect(engine::TypeBuilder<InitMedia>& t) {
    t.Field("audioList", &InitMedia::audioList)
        .Field("CurrentTime", &InitMedia::CurrentTime)
        .Field("TotalTime", &InitMedia::TotalTime)
        .Field("MPC", &InitMedia::MPC)
        .Field("MovBar", &InitMedia::MovBar)
        .Field("Bsd", &InitMedia::Bsd)
        .Field("PauseButton", &InitMedia::PauseButton)
        .Field("PlayButton", &InitMedia::PlayButton)
        .Field("TopObj", &InitMedia::TopObj)
        .Field("BottomObj", &InitMedia::BottomObj)
        .Field("OpenFailed", &InitMedia::OpenFailed)
        .Operation("PointDown", &InitMedia::PointDown)
        .Operation("PointUp", &InitMedia::PointUp)
        .Operation("Pause", &InitMedia::Pause)
        .Operation("Play", &InitMedia::Play)
        .Operation("Stop", &InitMedia::Stop)
        .Operation("TouchEvent", &InitMedia::TouchEvent)
        .Operation("Unit_back_Button", &InitMedia::Unit_back_Button)
        .RoutineMethod("SliderEvent", &InitMedia::SliderEvent)
        .RoutineMethod("Delay", &InitMedia::Delay);
}

// Rounds to five decimals first, so that float noise just under a half still counts as the half:
// 3.499999 becomes 3.5 and then 4, where a single step would give 3. An exact 2.5 gives 2.
int32_t InitMedia::roundFn(float a) {
    // Ties to even in both steps: the default rounding mode of nearbyint.
    const double fifth = std::nearbyint(static_cast<double>(a) * 1e5) / 1e5;
    const double whole = std::nearbyint(fifth);
    // Has to come before the cast, which is undefined for a double outside the int32_t range; such
    // values, infinities and NaN give 0.
    if (!std::isfinite(whole) || whole > std::numeric_limits<int32_t>::max() ||
        whole < std::numeric_limits<int32_t>::min())
        return 0;
    return static_cast<int32_t>(whole);
}

// Minutes wrap at the hour: 3725 seconds are 62 minutes and 5 seconds, shown as "02:05". Negative
// input shows "00:00".
std::string InitMedia::TimeText(int32_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", (seconds / 60) % 60, seconds % 60);
    return buf;
}

// The "03" in the prefix is fixed text and does not follow the unit.
std::string InitMedia::ChapterFileName(int unit, int chapter) {
    return "PL_03_" + screen::TwoDigits(unit) + "_Chapter_" + screen::TwoDigits(chapter) + ".mp4";
}

std::string InitMedia::ChapterUrl(int unit, int chapter) {
    return engine::FileUrl(screen::UnitFolder(unit) + "/" + ChapterFileName(unit, chapter));
}

// Turns a fraction into whole percent, cutting the rest: 0.379 gives 37. The clamp only keeps the
// cast within int, so 1.5 still gives 150.
int InitMedia::BarValue(float fraction) {
    const float percent = fraction * 100.0f;
    if (!std::isfinite(percent))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(percent, -1e6f, 1e6f)));
}

void InitMedia::OnShown() {
    if (!MPC)
        return;
    // Remembers which player holds the handlers, so that OnHidden removes them from that one even
    // if MPC has changed since.
    listened_ = MPC;
    onPlay_ = MPC->prepareCompleted.Add([this](engine::VideoPlayer* vp) { OnPlay(vp); });
    onEnd_ = MPC->loopPointReached.Add([this](engine::VideoPlayer* vp) { EndEvent(vp); });
    onError_ = MPC->errorReceived.Add(
        [this](engine::VideoPlayer* vp, const std::string& error) { OnVideoError(vp, error); });
}

void InitMedia::OnHidden() {
    // The handlers capture this, so they must be gone before the component is; a player that no
    // longer exists needs no removal.
    if (MoviePlayerCtrl* mpc = listened_.Get()) {
        mpc->prepareCompleted.Remove(onPlay_);
        mpc->loopPointReached.Remove(onEnd_);
        mpc->errorReceived.Remove(onError_);
    }
    listened_.Reset();
    memory_.Left();
    engine::system().CollectMemory();
}

// A mobile system may end an app in the background without further notice, so the checkpoint is
// not left to OnHidden.
void InitMedia::OnFocusChanged(bool hasFocus) {
    if (!hasFocus)
        memory_.Checkpoint();
}

void InitMedia::Start() {
    DM = screen::FindDataManager("InitMedia");
    if (!DM || !MPC) {
        if (!MPC)
            engine::log::Error("InitMedia: no MoviePlayerCtrl in MPC");
        return;
    }
    // Set before any loading, so that a muted app does not wait for the first Update to silence
    // the video.
    ApplyVolume();
    const int unit = DM->Unit_num;
    const auto showControls = [this] {
        screen::Show(ObjectOf(MovBar.Get()), true);
        screen::Show(ObjectOf(CurrentTime.Get()), true);
    };
    switch (DM->Mediastate) {
        // Here Book_num is the chapter number in the file name, while the other two cases use the
        // fixed numbers 2 and 1. Only this case loads a file and begins the position memory, both
        // with the same unit and chapter.
        case Media::Media_chapter_3: {
            const std::string url = ChapterUrl(unit, DM->Book_num);
            MPC->LoadVideo(url, nullptr, nullptr);
            memory_.Begin(unit, DM->Book_num);
            engine::log::Info(url);
            showControls();
            engine::log::Info("챕터_3 재생");
            break;
        }
        case Media::Media_chapter_2:
            engine::log::Info(ChapterUrl(unit, 2));
            showControls();
            engine::log::Info("챕터_2 재생");
            break;
        case Media::Media_chapter_1:
            engine::log::Info(ChapterUrl(unit, 1));
            showControls();
            engine::log::Info("챕터_1 재생");
            break;
    }
    engine::log::Info("MPC 플레이");
}

// The mute flag is read every frame, so a change during the video takes effect without an event.
void InitMedia::Update() {
    ApplyVolume();
    // Before startChosen_ is set, the player's position is not yet the resumed one and must not
    // reach memory_.
    if (MPC && startChosen_)
        memory_.Follow(MPC->GetCurrentDuration(), MPC->GetDuration());
}

void InitMedia::ApplyVolume() {
    if (DM && MPC)
        MPC->SetVolume(DM->isMute ? 0.0f : 1.0f);
}

// False without a DataManager or for a value outside the enum; SliderEvent and PointUp then leave
// the time label and the position alone.
bool InitMedia::ChapterChosen() const {
    if (!DM)
        return false;
    switch (DM->Mediastate) {
        case Media::Media_chapter_1:
        case Media::Media_chapter_2:
        case Media::Media_chapter_3:
            return true;
    }
    return false;
}

void InitMedia::OnPlay(engine::VideoPlayer*) {
    // The starting point is chosen once per component; a later prepared event must not jump back
    // to it. It is asked for here because it needs the length of the prepared video.
    if (!startChosen_ && MPC) {
        // A chapter left half way goes on from there.
        startChosen_ = true;
        const double start = memory_.StartingPoint(MPC->GetDuration());
        if (start > 0)
            MPC->SetContinueTime(static_cast<float>(start));
    }
    engine::log::Info("영상 나오나요?????");
    StartRoutine("SliderEvent", SliderEvent());
    RestartDelay();
}

// The time under the finger: slider 0.25 in an 80 second video gives 20. An unknown, non-finite
// length gives 0.
float InitMedia::HeldTime(float sliderValue, float length) {
    if (!std::isfinite(sliderValue) || !std::isfinite(length))
        return 0.0f;
    return std::clamp(sliderValue, 0.0f, 1.0f) * length;
}

void InitMedia::ShowTime(engine::Text* label, float seconds) {
    if (label)
        label->text = TimeText(roundFn(seconds));
}

engine::Routine InitMedia::SliderEvent() {
    if (MPC)
        ShowTime(TotalTime.Get(), MPC->GetDuration());
    // MPC is tested again after each wait, as the player can go away between frames; that is the
    // loop's only own way out.
    while (MPC) {
        if (Touchstate) {
            // The label, the bar and the picture follow the finger: the
            // picture shows the key frame nearest it (asking again for the
            // same place costs nothing), the label the time it will seek to.
            ShowTime(CurrentTime.Get(), MovBar ? HeldTime(MovBar->value(), MPC->GetDuration())
                                               : MPC->GetCurrentDuration());
            if (MovBar) {
                if (Bsd)
                    Bsd->SetCurrentValue(BarValue(MovBar->value()));
                // Only a preview: the real seek waits for PointUp.
                MPC->ShowSeekPreview(MovBar->value());
            }
        } else {
            const float played = MPC->GetSeekBarValue();
            // Not a number while the length is still unknown.
            if (MovBar)
                MovBar->SetValue(std::isfinite(played) ? played : 0.0f);
            if (Bsd)
                Bsd->SetCurrentValue(BarValue(played));
            if (ChapterChosen())
                ShowTime(CurrentTime.Get(), MPC->GetCurrentDuration());
        }
        co_await engine::WaitEndOfFrame{};
    }
}

// Stopping first leaves a single countdown, so each use of a control gives the bars the full
// waiting time again.
void InitMedia::RestartDelay() {
    StopRoutine("Delay");
    if (!failed_)  // after a failure the bars stay in view
        StartRoutine("Delay", Delay());
}

engine::Routine InitMedia::Delay() {
    co_await engine::WaitSeconds{kHideAfterSeconds};
    // Cleared along with the move, so that the next TouchEvent brings the bars back instead of
    // hiding them again.
    MoveState = false;
    MoveBars(kTopOut, kBottomOut);
}

// Keeps the tween ids, which TouchEvent and OnVideoError need to cancel a move still under way.
void InitMedia::MoveBars(float top, float bottom) {
    engine::Tween& tween = engine::tween();
    if (TopObj)
        TopIndex = static_cast<int32_t>(tween.MoveLocalY(*TopObj, top, kMoveSeconds));
    if (BottomObj)
        BottomIndex = static_cast<int32_t>(tween.MoveLocalY(*BottomObj, bottom, kMoveSeconds));
}

void InitMedia::PointDown() {
    // The bars stay while the finger is on the slider; the release starts
    // the hiding delay again.
    StopRoutine("Delay");
    // From here SliderEvent reads the slider instead of writing the player's position into it,
    // which would pull it from under the finger.
    Touchstate = true;
    if (MPC)
        MPC->PauseVideo();
}

void InitMedia::PointUp() {
    RestartDelay();
    if (MPC) {
        // The slider has to be read before SliderEvent runs again with Touchstate cleared, as that
        // branch overwrites it with the player's position.
        if (ChapterChosen() && MovBar)
            MPC->SetSeekBarValue(MovBar->value());
        // Letting go of the slider starts playback even if the video was paused before the touch.
        MPC->Play();
    }
    Touchstate = false;
    ShowPlayButton(false);
}

// Delay does not look at the player, so the bars hide after the wait while paused too.
void InitMedia::Pause() {
    RestartDelay();
    if (MPC)
        MPC->PauseVideo();
    ShowPlayButton(true);
}

void InitMedia::Stop() {
    RestartDelay();
    if (MPC)
        MPC->StopVideo();
    ShowPlayButton(true);
}

void InitMedia::Play() {
    RestartDelay();
    if (MPC)
        MPC->Play();
    ShowPlayButton(false);
}

// Exactly one of the two buttons is asked to show; true stands for a video that is not running.
void InitMedia::ShowPlayButton(bool play) {
    screen::Show(PlayButton.Get(), play);
    screen::Show(PauseButton.Get(), !play);
}

void InitMedia::TouchEvent() {
    engine::log::Info(std::string("TouchState: ") + TrueFalse(Touchstate) +
                      "MoveState: " + TrueFalse(MoveState));
    if (failed_)
        return;  // the bars stay, with the back button
    engine::Tween& tween = engine::tween();
    if (MoveState) {
        MoveState = false;
        // Only the top bar's tween: the bottom bar's runs on beside the new one.
        if (TopObj)
            tween.Cancel(*TopObj, TopIndex);
        MoveBars(kTopOut, kBottomOut);
        // A countdown still running would otherwise move the bars out a second time.
        StopRoutine("Delay");
    } else {
        MoveState = true;
        if (TopObj)
            tween.Cancel(*TopObj, TopIndex);
        // Both hiding moves are cancelled, or they would work against the move back to 0.
        if (BottomObj)
            tween.Cancel(*BottomObj, BottomIndex);
        MoveBars(0, 0);
        RestartDelay();
    }
}

void InitMedia::EndEvent(engine::VideoPlayer* vp) {
    // Told before the scene changes, because leaving runs OnHidden, which calls memory_.Left().
    memory_.Ended();
    if (vp) {
        engine::log::Info("chapter video ended: " + std::to_string(vp->presentedFrames()) +
                          " frames shown, " + std::to_string(vp->droppedFrames()) + " skipped");
    }
    screen::PlayClickThen(*this, audioList.Get(), [this] {
        engine::Scenes().LoadScene("Unit");
        screen::Show(BottomObj.Get(), false);
        engine::log::Info("종료이벤트");
    });
}

void InitMedia::OnVideoError(engine::VideoPlayer*, const std::string& error) {
    // The player has logged the file and why; the child sees a message
    // and the way back.
    engine::log::Info("chapter video cannot be played: " + error);
    failed_ = true;
    screen::Show(OpenFailed.Get(), true);
    // RestartDelay checks failed_ only when it starts a countdown; one already running has to be
    // stopped here or it would still hide the bars.
    StopRoutine("Delay");
    // Bars that are out, or on their way out, are brought back; with MoveState set they are
    // already in view or coming.
    if (!MoveState) {
        MoveState = true;
        engine::Tween& tween = engine::tween();
        if (TopObj)
            tween.Cancel(*TopObj, TopIndex);
        if (BottomObj)
            tween.Cancel(*BottomObj, BottomIndex);
        MoveBars(0, 0);
    }
}

// Does not call memory_.Ended(), unlike EndEvent, so leaving this way does not mark the chapter as
// finished.
void InitMedia::Unit_back_Button() {
    screen::PlayClickThen(*this, audioList.Get(), [] { engine::Scenes().LoadScene("Unit"); });
}

}  // namespace app
