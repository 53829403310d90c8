/*
 * Plays a video through an engine player and shows it in a raw image, driven by the player's
 * events. Play asks the player to prepare; the prepared event leads to PrepareCompleted, which
 * starts the ShowMovie routine, and that plays, waits for a first frame and then makes the picture
 * visible. The control methods share a few flags, of which isPause decides whether Play resumes or
 * prepares afresh. The event handlers are added in OnShown and removed in OnHidden, so a prepare
 * that completes while hidden shows no picture.
 */
#include "app/video/MoviePlayerCtrl.h"

#include <charconv>

#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"

namespace app {

namespace {

// A float in its shortest text that reads back as the same value.
std::string FloatText(float f) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

void MoviePlayerCtrl::Reflect(engine::TypeBuilder<MoviePlayerCtrl>& t) {
    t.Field("isLoop", &MoviePlayerCtrl::isLoop)
        .Field("isAutoPlay", &MoviePlayerCtrl::isAutoPlay)
        .Field("videoPath", &MoviePlayerCtrl::videoPath)
        .Field("videoImage", &MoviePlayerCtrl::videoImage)
        .Field("playerRawPreImg", &MoviePlayerCtrl::playerRawPreImg)
        .Operation("VideoImageTransper", &MoviePlayerCtrl::VideoImageTransper)
        .Operation("SetVolume", &MoviePlayerCtrl::SetVolume)
        .Operation("SetSeekBarValue", &MoviePlayerCtrl::SetSeekBarValue)
        .Operation("SetContinueTime", &MoviePlayerCtrl::SetContinueTime)
        .Operation("ShowSeekPreview", &MoviePlayerCtrl::ShowSeekPreview)
        .Operation("Init", &MoviePlayerCtrl::Init)
        .Operation("Play", &MoviePlayerCtrl::Play)
        .Operation("PlayVideo", &MoviePlayerCtrl::PlayVideo)
        .Operation("PauseVideo", &MoviePlayerCtrl::PauseVideo)
        .Operation("StopVideo", &MoviePlayerCtrl::StopVideo);
}

void MoviePlayerCtrl::OnCreated() {
    auto* vp = FindComponent<engine::VideoPlayer>();
    if (!vp)
        vp = object().AddComponent<engine::VideoPlayer>();
    // Must be stored before StopVideo, which pauses and rewinds whatever `player` refers to.
    player.Reset(vp);
    VideoImageTransper();
    StopVideo();
}

void MoviePlayerCtrl::OnShown() {
    engine::VideoPlayer* vp = player.Get();
    if (!vp)
        return;
    // Remembers the player the handlers were added to, so that OnHidden removes them from that one
    // even if `player` refers to another by then.
    handlers_.player.Reset(vp);
    handlers_.prepared = vp->prepared.Add([this](engine::VideoPlayer* p) { PrepareCompleted(p); });
    handlers_.loopPoint =
        vp->loopPointReached.Add([this](engine::VideoPlayer* p) { LoopPointReached(p); });
    handlers_.error = vp->errorReceived.Add(
        [this](engine::VideoPlayer* p, const std::string& e) { ErrorRecived(p, e); });
    handlers_.seek = vp->seekCompleted.Add([this](engine::VideoPlayer* p) { SeekCompleted(p); });
}

void MoviePlayerCtrl::OnHidden() {
    if (engine::VideoPlayer* vp = handlers_.player.Get()) {
        vp->prepared.Remove(handlers_.prepared);
        vp->loopPointReached.Remove(handlers_.loopPoint);
        vp->errorReceived.Remove(handlers_.error);
        vp->seekCompleted.Remove(handlers_.seek);
    }
    handlers_ = {};
    // The name must match the one PrepareCompleted starts. A routine still waiting for the first
    // frame ends here, before it can run startCallBack.
    StopRoutine("ShowMovie");
    engine::system().CollectMemory();
}

void MoviePlayerCtrl::Start() {
    if (isAutoPlay)
        LoadVideo(videoPath, nullptr, nullptr);
}

// Sets the address and the callbacks but does not call Play or Prepare itself. A null callback
// leaves the one set before in place, so Start, which passes two nulls, keeps what was assigned
// earlier.
void MoviePlayerCtrl::LoadVideo(const std::string& _videoName, CallBack _endCallBack,
                                CallBack _startCallBack) {
    player->SetEnabled(true);
    SetVideoUrl(_videoName);
    if (_endCallBack)
        endCallBack = std::move(_endCallBack);
    if (_startCallBack)
        startCallBack = std::move(_startCallBack);
}

void MoviePlayerCtrl::SetVideoUrl(const std::string& url) {
    player->SetUrl(url);
    engine::log::Info("url : " + url);
}

void MoviePlayerCtrl::VideoImageTransper() {
    if (videoImage)
        videoImage->color = TRANSPER_COLOR;
}

float MoviePlayerCtrl::GetDuration() const {
    return static_cast<float>(player->length());
}

float MoviePlayerCtrl::GetCurrentDuration() const {
    return static_cast<float>(player->time());
}

void MoviePlayerCtrl::SetVolume(float f) {
    player->SetDirectAudioVolume(0, f);
}

// Takes a fraction of the length: 0.25 of a length of 200 seeks to 50. isSeek goes up here and
// comes down in SeekCompleted.
void MoviePlayerCtrl::SetSeekBarValue(float f) {
    if (!player)
        return;
    isSeek = true;
    player->SetTime(player->length() * static_cast<double>(f));
}

void MoviePlayerCtrl::ShowSeekPreview(float f) {
    if (!player)
        return;
    player->Preview(player->length() * static_cast<double>(f));
}

void MoviePlayerCtrl::SetContinueTime(float t) {
    player->SetTime(t);
}

// The inverse of SetSeekBarValue: time 30 in a length of 120 gives 30 / 1.2 = 25, then 0.25.
float MoviePlayerCtrl::GetSeekBarValue() const {
    // A length of 0 gives a value that is not finite; callers see it as such.
    return static_cast<float>(player->time() / (player->length() / 100.0)) * 0.01f;
}

void MoviePlayerCtrl::Init() {
    VideoImageTransper();
    StopVideo();
}

// After a pause, playback goes on from where it stood. Otherwise ShowMovie calls the player's
// Play, once the prepared event has come.
void MoviePlayerCtrl::Play() {
    if (isPause) {
        isPause = false;
        player->Play();
    } else {
        // Restarts through the prepared event.
        player->Prepare();
    }
}

void MoviePlayerCtrl::PlayVideo() {
    // Play reads isPause to choose between resuming and preparing, so it has to run before the
    // flag is cleared below.
    Play();
    isPlay = true;
    isPause = false;
    isUpdate = true;
}

void MoviePlayerCtrl::PauseVideo() {
    player->Pause();
    isPause = true;
}

// With isPause cleared, the next Play prepares again instead of resuming. Without a player the
// flags are still reset. Picture and callbacks stay as they are.
void MoviePlayerCtrl::StopVideo() {
    isPlay = false;
    if (engine::VideoPlayer* vp = player.Get()) {
        vp->Pause();
        vp->SetTime(0);
    }
    isPause = false;
    isUpdate = false;
    engine::system().CollectMemory();
}

void MoviePlayerCtrl::PrepareCompleted(engine::VideoPlayer* vp) {
    if (vp != player.Get())
        return;
    prepareCompleted.Raise(vp);
    StartRoutine("ShowMovie", ShowMovie(vp));
}

// The player may go away during a co_await, so `target` is checked again after each one before
// `vp` is used.
engine::Routine MoviePlayerCtrl::ShowMovie(engine::VideoPlayer* vp) {
    const engine::Ref<engine::VideoPlayer> target(vp);
    vp->isLooping = isLoop;
    vp->Play();
    while (target && target->frame() < 1) {
        if (engine::Image* pre = playerRawPreImg.Get())
            pre->object().SetActive(false);
        co_await engine::WaitNextFrame{};
    }
    if (!target)
        co_return;
    // Silent for the frame in which the picture appears.
    vp->SetDirectAudioMute(0, true);
    if (videoImage)
        videoImage->texture = vp->texture();
    co_await engine::WaitEndOfFrame{};
    if (!target)
        co_return;
    vp->SetDirectAudioMute(0, false);
    firstFrameReady.Raise(vp);
    if (videoImage)
        videoImage->color = engine::Color{1, 1, 1, 1};
    Resize();
    if (startCallBack) {
        // Moved out and cleared before the call, so a callback that passes LoadVideo a new
        // startCallBack does not have it wiped.
        CallBack once = std::move(startCallBack);
        startCallBack = nullptr;
        once();
    }
    if (videoImage)
        videoImage->SetEnabled(true);
}

void MoviePlayerCtrl::Resize() {
    const engine::Screen& screen = engine::screen();
    m_iOrgWidth = screen.width();
    m_iOrgHeight = screen.height();
    // Cast before dividing, since 1080 / 1920 in integers would be 0; as floats it is 0.5625, the
    // scale a stretched picture gets on that portrait screen.
    const float fratio = static_cast<float>(m_iOrgWidth) / static_cast<float>(m_iOrgHeight);
    engine::log::Info("fratio : " + FloatText(fratio));
    engine::SceneObject* imageObject = videoImage ? &videoImage->object() : nullptr;
    if (m_iOrgWidth < m_iOrgHeight) {
        currentOrient = orient::Vertical;
        engine::log::Info("Vertical");
        engine::log::Info(std::to_string(m_iOrgWidth) + ", " + std::to_string(m_iOrgHeight));
        // A picture fitted inside its rectangle keeps its shape by itself;
        // shrunk as well, a landscape chapter would fill half a portrait
        // screen's width. Only a stretched picture takes the portrait scale.
        const bool fitted = videoImage && videoImage->fit == engine::PictureFit::Inside;
        if (imageObject)
            imageObject->SetLocalScale(fitted ? engine::Vec3{1, 1, 1}
                                              : engine::Vec3{fratio, fratio, fratio});
    } else {
        // A square screen counts as horizontal. The scale goes back to 1 to undo what an earlier
        // portrait pass set.
        currentOrient = orient::Horizontal;
        engine::log::Info("Horizontal");
        if (imageObject)
            imageObject->SetLocalScale({1, 1, 1});
    }
}

// isPlay is read before the pause, so it tells whether the player was still running at the loop
// point. endCallBack comes last, so that a video it starts is not paused by this method.
void MoviePlayerCtrl::LoopPointReached(engine::VideoPlayer* vp) {
    loopPointReached.Raise(vp);
    isPlay = vp->isPlaying();
    // Stops at the first loop point, looping or not.
    vp->Pause();
    isUpdate = false;
    if (endCallBack) {
        CallBack once = std::move(endCallBack);
        endCallBack = nullptr;
        once();
    }
}

void MoviePlayerCtrl::ErrorRecived(engine::VideoPlayer* vp, const std::string& error) {
    errorReceived.Raise(vp, error);
    engine::system().CollectMemory();
}

// isSeek is cleared only when seekCompleted has listeners, and after they have run, so they can
// still read it as true.
void MoviePlayerCtrl::SeekCompleted(engine::VideoPlayer* vp) {
    if (!vp)
        return;
    if (seekCompleted.HasListeners()) {
        seekCompleted.Raise(vp);
        isSeek = false;
    }
}

// "42" gives 4 * 10 + 2 = 42 and an empty text 0. "-5" gives -25, because the minus sign folds in
// as 45 - 48 = -3.
int32_t MoviePlayerCtrl::IntParseFast(std::string_view value) {
    uint32_t n = 0;
    auto fold = [&n](uint32_t unit) { n = n * 10u + (unit - 48u); };
    // UTF-8 to UTF-16 units; a broken sequence counts as one unit per byte.
    for (size_t i = 0; i < value.size();) {
        const auto b = static_cast<unsigned char>(value[i]);
        uint32_t cp = b;
        size_t len = 1;
        // The lead byte and the number of bytes left choose the length; the bytes after it are
        // masked, not checked. The mask also removes the high bits a negative char gains when
        // widened.
        if (b >= 0xF0 && i + 3 < value.size()) {
            cp = ((b & 0x07u) << 18) | ((value[i + 1] & 0x3Fu) << 12) |
                 ((value[i + 2] & 0x3Fu) << 6) | (value[i + 3] & 0x3Fu);
            len = 4;
        } else if (b >= 0xE0 && i + 2 < value.size()) {
            cp = ((b & 0x0Fu) << 12) | ((value[i + 1] & 0x3Fu) << 6) | (value[i + 2] & 0x3Fu);
            len = 3;
        } else if (b >= 0xC0 && i + 1 < value.size()) {
            cp = ((b & 0x1Fu) << 6) | (value[i + 1] & 0x3Fu);
            len = 2;
        }
        // Beyond 16 bits a character becomes a surrogate pair, and each half folds as a digit of
        // its own: U+1F600 gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            fold(0xD800u + (cp >> 10));
            fold(0xDC00u + (cp & 0x3FFu));
        } else {
            fold(cp);
        }
        i += len;
    }
    return static_cast<int32_t>(n);
}

}  // namespace app
