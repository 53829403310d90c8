#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Result.h"
#include "engine/video/Decoder.h"
#include "engine/video/Demuxer.h"
#include "engine/video/FrameQueue.h"
#include "engine/video/MediaFrames.h"
#include "engine/video/PacketQueue.h"

namespace engine::video {

enum class SessionState { Opening, Ready, Failed };

// How a decoded picture's planes turn into colours: the stream's tags, and
// for an untagged one BT.709 from HD (1280 wide, or over 576 lines) up and
// BT.601 below.
PlanarColours PictureColours(const AVFrame& frame);

// The worker side of one prepared source: a demux thread that opens the
// source and reads it, a decoder thread per stream, and the queues between
// them. The main thread takes decoded frames from `videoFrames` and
// `audioFrames`, and starts seeks. Destroying the session stops and joins
// every thread.
class PlaybackSession {
  public:
    // `videoThreads`: the video decoder's thread count (0: one per core).
    // `onSettled` runs on the session's thread once the session is ready
    // (its first picture decoded) or has failed.
    PlaybackSession(std::string url, bool wantAudio, int videoThreads,
                    std::function<void()> onSettled = {});
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    SessionState state() const { return state_.load(std::memory_order_acquire); }
    // Waits up to `limit` for the session to leave Opening.
    void WaitOpened(std::chrono::milliseconds limit);
    // A failure not yet taken: the reason the source could not be prepared,
    // or a read error later on.
    std::optional<Error> TakeError();
    // Failures the session lived with (a sound that cannot be decoded or
    // converted, a picture that cannot be converted), each once, with the
    // source and the reason; taken on the main thread to be logged.
    std::vector<std::string> TakeNotes();

    // Valid once Ready.
    const MediaInfo& info() const { return demuxer_.info(); }
    bool hasAudio() const { return audioDecoder_ != nullptr; }

    FrameQueue<VideoFrame>& videoFrames() { return videoFrames_; }
    FrameQueue<AudioFrame>& audioFrames() { return audioFrames_; }

    // Main thread: moves the read position and returns the new serial.
    // Frames of older serials are stale from now on and are neither
    // converted nor queued. An exact seek drops the frames before the
    // target on the decoder threads (the last one is queued only when the
    // target lies past the last frame); a key-frame seek queues the key
    // frame nearest the target.
    int Seek(double seconds, SeekMode mode = SeekMode::Exact);
    int serial() const { return serial_; }
    // The source ended before its index said, or with data cut off.
    bool truncated() const { return truncated_; }
    std::string TruncatedMessage() const {
        return url_ + ": the file is truncated or damaged: its data ends early";
    }

  private:
    void Run();
    void Fail(Error error);
    bool OnVideoFrame(AVFrame& frame, int serial);
    bool QueueVideo(AVFrame& frame, int serial, double pts, double duration);
    void OnVideoEnd(int serial);
    bool OnAudioFrame(AVFrame& frame, int serial);
    // Whether a frame of `serial` ending at `end` lies before an exact seek's target.
    bool BeforeTarget(int serial, double end) const;
    void Note(std::string message);
    std::shared_ptr<AVFrame> ToI420(AVFrame& frame);
    SwsContext* Scaler(const AVFrame& frame, bool fullRange);

    const std::string url_;
    const bool wantAudio_;
    const int videoThreads_;
    const std::function<void()> onSettled_;

    Demuxer demuxer_;
    PacketQueue videoPackets_;
    PacketQueue audioPackets_;
    FrameQueue<VideoFrame> videoFrames_{3};
    FrameQueue<AudioFrame> audioFrames_{12};
    std::unique_ptr<Decoder> videoDecoder_;
    std::unique_ptr<Decoder> audioDecoder_;

    // Decoder-thread state.
    struct ScalerKey {
        int width = 0, height = 0, format = -1;
        bool fullRange = false;
        bool operator==(const ScalerKey&) const = default;
    };
    SwsPtr scaler_;
    ScalerKey scalerKey_;
    SwrPtr resampler_;
    int resamplerSerial_ = -1;
    double nextVideoPts_ = 0;
    double nextAudioPts_ = 0;
    // The last frame before an exact seek's target, kept until a later one comes.
    FramePtr held_;
    int heldSerial_ = -1;
    double heldPts_ = 0;
    double heldDuration_ = 0;

    // The latest seek, written by the main thread, read by the decoders.
    struct SeekTarget {
        int serial = -1;
        double seconds = 0;
        SeekMode mode = SeekMode::Exact;
    };
    mutable std::mutex seekMutex_;
    SeekTarget target_;
    std::atomic<int> latestSerial_{0};
    std::atomic<bool> anyVideoFrame_{false};

    std::atomic<SessionState> state_{SessionState::Opening};
    std::mutex mutex_;
    std::condition_variable opened_;
    std::optional<Error> error_;
    std::vector<std::string> notes_;
    std::vector<std::string> noted_;  // every note made, so that each is made once
    std::atomic<bool> aborted_{false};
    std::atomic<bool> truncated_{false};
    int serial_ = 0;
    std::thread thread_;
};

}  // namespace engine::video
