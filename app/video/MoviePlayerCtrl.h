#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/video/PlayerEvent.h"
#include "engine/video/VideoPlayer.h"

namespace app {

// The one component through which the app plays video: it owns a video
// player on its object, shows the player's texture in a raw image once the
// first frame exists (invisible until then), scales the image for portrait
// or landscape screens, forwards the player's events and offers play,
// pause, stop, seek and volume.
class MoviePlayerCtrl : public engine::Component {
  public:
    enum class orient : int32_t { Vertical = 1, Horizontal = 2 };

    using CallBack = std::function<void()>;
    using PlayerHandler = engine::PlayerEvent<engine::VideoPlayer*>;
    using ErrorHandler = engine::PlayerEvent<engine::VideoPlayer*, const std::string&>;

    CallBack endCallBack;    // one-shot, at the loop point
    CallBack startCallBack;  // one-shot, once the first frame is on screen
    PlayerHandler prepareCompleted;
    PlayerHandler loopPointReached;
    ErrorHandler errorReceived;
    PlayerHandler firstFrameReady;
    PlayerHandler seekCompleted;
    engine::Color TRANSPER_COLOR{0, 0, 0, 0};
    bool isPlay = false;
    bool isPause = false;
    bool isUpdate = false;
    bool isLoop = false;
    bool isAutoPlay = false;
    bool isSeek = false;
    int32_t m_iOrgWidth = 0;
    int32_t m_iOrgHeight = 0;
    orient currentOrient = orient::Vertical;
    std::string videoPath;
    engine::Ref<engine::VideoPlayer> player;
    engine::Ref<engine::RawImage> videoImage;
    engine::Ref<engine::Image> playerRawPreImg;

    static void Reflect(engine::TypeBuilder<MoviePlayerCtrl>& t);

    engine::RawImage* VideoImage() const { return videoImage.Get(); }
    void SetVideoImage(engine::RawImage* image) { videoImage.Reset(image); }
    bool IsPlay() const { return isPlay; }
    bool IsSeek() const { return isSeek; }
    bool IsPause() const { return isPause; }
    engine::VideoPlayer* PlayerComponent() const { return player.Get(); }

    void LoadVideo(const std::string& _videoName, CallBack _endCallBack = nullptr,
                   CallBack _startCallBack = nullptr);
    void VideoImageTransper();
    float GetDuration() const;
    float GetCurrentDuration() const;
    void SetVolume(float f);
    void SetSeekBarValue(float f);
    // While the seek slider is held and moved (the video paused): shows the
    // key frame nearest `f` of the length, so that a child sees where the
    // release will land. The play position, the time labels and isSeek do
    // not change; the release's SetSeekBarValue still seeks exactly. Called
    // every frame with the slider's value, it shows as many previews as the
    // key frames decode. Nothing happens without a player or while playing.
    void ShowSeekPreview(float f);
    void SetContinueTime(float t);
    float GetSeekBarValue() const;
    void Init();
    void Play();
    void PlayVideo();
    void PauseVideo();
    void StopVideo();

    // Folds decimal digits into a number without any checking: each UTF-16
    // unit c adds (c - '0') to ten times the sum so far, wrapping at 32 bits.
    static int32_t IntParseFast(std::string_view value);

  protected:
    void OnCreated() override;
    void OnShown() override;
    void OnHidden() override;
    void Start() override;

  private:
    void SetVideoUrl(const std::string& url);
    void Resize();
    engine::Routine ShowMovie(engine::VideoPlayer* vp);
    void PrepareCompleted(engine::VideoPlayer* vp);
    void LoopPointReached(engine::VideoPlayer* vp);
    void ErrorRecived(engine::VideoPlayer* vp, const std::string& error);
    void SeekCompleted(engine::VideoPlayer* vp);

    struct Registration {
        engine::Ref<engine::VideoPlayer> player;
        uint64_t prepared = 0, loopPoint = 0, error = 0, seek = 0;
    };
    Registration handlers_;
};

}  // namespace app
