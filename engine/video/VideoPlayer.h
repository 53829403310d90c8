#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/AudioStream.h"
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Texture.h"
#include "engine/video/Decoder.h"
#include "engine/video/MediaClock.h"
#include "engine/video/MediaFrames.h"
#include "engine/video/PlayerEvent.h"

namespace engine {

class VideoService;

namespace video {
class PlaybackSession;
}

// Plays a video file or stream into a texture, with its sound on a streamed
// track of the engine's mixer. The source is a plain path, a "file://" URL
// or an http(s) URL. An enabled player that is given a URL prepares and then
// plays on its own. Events are raised on the main thread, once per frame,
// when the video service (or, without one, the player's Update) ticks it.
//
// Which clock the pictures follow. Automatic: the sound's played frames
// when the engine runs on the real clock and the video has sound, else the
// engine clock. Sound: the sound's played frames whenever there is sound,
// also on the virtual clock (tests drive a track by hand this way).
enum class ClockSource { Automatic, Sound };

// Where a player is between its source and the screen.
//   Idle: no source open (none given, disabled, or a failure closed it).
//   Opening: the source is being opened; it stays paused once prepared.
//   OpeningToPlay: the same, and it plays once prepared.
//   Paused, Playing: prepared.
//   Ended: prepared and stopped at the end; Play starts over.
enum class PlayState { Idle, Opening, OpeningToPlay, Paused, Playing, Ended };

// Time: with sound on a real clock the mixer's played frames are the master
// clock from the sound's first sample on; otherwise (and before a sound that
// starts after the picture) the engine clock is. On the virtual clock a
// frame that is due is waited for (bounded), so every run presents the same
// frames.
//
// A stream's rotation (display matrix or rotate tag) is honoured: the
// texture carries it, the renderer shows the picture upright, and width()
// and height() report the upright size. The texture also carries the
// pictures' colours (matrix and range, from the stream's tags) and their
// display aspect (the pixels' shape included), for the renderer and for a
// raw image that fits the picture inside its rectangle. Failures that playback lives with
// (sound that cannot be decoded or converted, a picture that cannot be
// converted) are logged once each, with the source and the reason. A
// source that cannot be opened or decoded, or that cannot be read on,
// raises the error event, logged at error level with the source and why; a
// file whose data ends before its length (cut off, damaged) plays to its
// last whole frame and raises the loop point there, the cut logged at
// error level.
class VideoPlayer : public Component {
  public:
    VideoPlayer();
    ~VideoPlayer() override;

    static void Reflect(TypeBuilder<VideoPlayer>& t);

    const std::string& url() const { return url_; }
    // Enabled, the player prepares the new source and plays it.
    void SetUrl(std::string url);

    // Opens the source; `prepared` follows. A prepared player raises
    // `prepared` again.
    void Prepare();
    // Plays from the current position; an unprepared player prepares first.
    // At the end of a video it starts over.
    void Play();
    void Pause();
    bool isPlaying() const {
        return state_ == PlayState::Playing || state_ == PlayState::OpeningToPlay;
    }
    bool isPrepared() const {
        return state_ == PlayState::Paused || state_ == PlayState::Playing ||
               state_ == PlayState::Ended;
    }
    PlayState state() const { return state_; }

    bool isLooping = false;

    // Seconds; while playing, the time of the picture shown. Setting it seeks; `seekCompleted`
    // follows once the picture at the new position is there. The frames before the target are
    // dropped on the decoder threads, so a seek on an open player costs what one on a new player
    // does.
    double time() const;
    void SetTime(double seconds);

    // While a seek slider is held: shows the key frame nearest `seconds`, a
    // quick picture of where a release would land. The play position,
    // time() and the events stay as they are; calls made while a preview is
    // being decoded keep only the latest target, so previews come as fast
    // as key frames decode; a call for the place asked for last does
    // nothing. Ignored while playing. SetTime ends the
    // previews; Play after previews without a SetTime goes back to the
    // position first (or, at the end of the video, starts over).
    void Preview(double seconds);
    // Previews shown so far.
    uint64_t previewsShown() const { return previews_; }

    // The picture's upright size in pixels; 0 until prepared.
    int width() const;
    int height() const;
    // The upright picture's shape as shown (width over height, the pixels'
    // own shape included); 0 until prepared. The texture carries it.
    double displayAspect() const;

    void SetClockSource(ClockSource source) { clockSource_ = source; }
    double length() const;
    // 1 for the first frame of the video, and so on by the frame rate; below
    // 1 until a frame has been shown.
    int64_t frame() const { return frame_; }
    // The picture shown, in I420; null until the first preparation. The
    // same texture object is kept across sources.
    std::shared_ptr<Texture> texture() const { return texture_; }

    // Sound of the direct audio track `track` (the video's sound is track 0).
    void SetDirectAudioVolume(uint16_t track, float volume);
    float GetDirectAudioVolume(uint16_t track) const;
    void SetDirectAudioMute(uint16_t track, bool mute);
    bool GetDirectAudioMute(uint16_t track) const;

    // Decoder threads for the next preparation.
    void SetDecoderThreads(video::DecoderThreads threads) { threads_ = threads; }

    PlayerEvent<VideoPlayer*> prepared;
    PlayerEvent<VideoPlayer*> loopPointReached;
    PlayerEvent<VideoPlayer*, const std::string&> errorReceived;
    PlayerEvent<VideoPlayer*> seekCompleted;

    // Frames shown and frames skipped because a later one was already due.
    uint64_t presentedFrames() const { return presented_; }
    uint64_t droppedFrames() const { return dropped_; }
    // Seconds of the frame shown last.
    double shownPts() const { return shownPts_; }
    // The audio clock minus the video clock (the shown frame's time, running
    // on since it was shown), while sound drives the clock; 0 otherwise.
    double avDrift() const { return avDrift_; }

    // One frame of work: takes what the worker threads decoded, shows the
    // frame that is due, feeds the sound and raises the events.
    void Tick();
    // Whether Tick has work in the next frame: preparing, playing, seeking,
    // previewing or events to raise. A paused, settled player has none.
    bool NeedsTicks() const;

  protected:
    void OnShown() override;
    void OnHidden() override;
    void OnDestroyed() override;
    void Update() override;
    UpdateNeed FramesNeeded() const override {
        return NeedsTicks() ? UpdateNeed::EveryFrame : UpdateNeed::WhenFramesRun;
    }

  private:
    enum class EventKind { Prepared, LoopPoint, Error, SeekCompleted };
    struct PendingEvent {
        EventKind kind;
        std::string message;
    };
    // Whether a read of the frame queues may wait (bounded) for the decoders.
    enum class Wait { No, Bounded };

    // What the player waits for from the decoders, and where it sent them.
    struct SeekRecord {
        enum class Awaiting {
            Nothing,
            FirstPicture,  // a new source: the clock starts with its first picture
            Exact,         // a seek to `target`; the clock holds until it lands
            Preview,       // a preview's key frame
        };
        Awaiting awaiting = Awaiting::FirstPicture;
        double target = 0;
        bool byUser = false;  // seekCompleted follows when it lands
        // The last frame decoded before the target, shown when the target
        // lies past the last frame.
        std::optional<video::VideoFrame> fallback;
        std::optional<double> previewWanted;   // the latest preview target asked for
        std::optional<double> previewStarted;  // the preview target the decoders went to last:
                                               // they left the play position
        bool Landing() const { return awaiting == Awaiting::Exact; }
        bool Previewing() const { return awaiting == Awaiting::Preview; }
    };

    void StartSession();
    void StopSession();
    // Logs why the source cannot be played and raises the error event.
    void Fail(const std::string& why);
    // Lets the frame that shows the session's first picture start early.
    void HurryFirstPicture();
    void OnReady(double now);
    // Held within 0 and the length; 0 for what is not a number.
    double WithinLength(double seconds) const;
    enum class SeekBy { Player, User };
    void StartSeek(double seconds, SeekBy by, double now);
    void StartPreview();
    // Drops the previews asked for and shown: the decoders go elsewhere.
    void ForgetPreviews();
    void ShowPreview();
    bool SoundClock() const;
    void LogNotes();
    void SetClockPaused(bool paused, double now);
    double ClockNow(double now) const;
    void Present(double now);
    void FinishSeek(double now);
    void ReachEnd(double now);
    void Show(video::VideoFrame& frame);
    void PumpAudio(double position);
    video::VideoFrame* NextFrame(Wait wait);
    video::VideoFrame* SecondFrame(Wait wait);
    void ApplyTrackSettings();
    void RaisePending();

    std::string url_;
    video::DecoderThreads threads_ = video::DecoderThreads::Capped;
    std::unique_ptr<video::PlaybackSession> session_;
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<AudioStream> stream_;
    VideoService* service_ = nullptr;

    PlayState state_ = PlayState::Idle;
    SeekRecord seek_;
    video::MediaClock clock_;
    ClockSource clockSource_ = ClockSource::Automatic;
    uint64_t previews_ = 0;

    // The sound's first sample has gone to the track since the last seek:
    // from then on its played frames are the clock.
    bool audioStarted_ = false;
    double audioBase_ = 0;

    int64_t frame_ = 0;
    double shownPts_ = 0;
    double shownEnd_ = 0;
    double shownAt_ = 0;
    uint64_t presented_ = 0;
    uint64_t dropped_ = 0;
    double avDrift_ = 0;

    std::map<uint16_t, float> volumes_;
    std::map<uint16_t, bool> mutes_;
    std::vector<PendingEvent> pending_;
};

}  // namespace engine
