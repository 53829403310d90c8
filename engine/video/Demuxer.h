#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core/Result.h"
#include "engine/video/FFmpegHandles.h"
#include "engine/video/PacketQueue.h"

namespace engine::video {

// How a seek lands: on the picture at the target, or on the key frame
// nearest it (a quick preview, decoded from one frame).
enum class SeekMode { Exact, KeyFrame };

// What the demuxer learned about a source when it opened it.
struct MediaInfo {
    // The picture's size as it is shown: a picture to be turned a quarter
    // is reported with its sides swapped.
    int width = 0;
    int height = 0;
    // Degrees clockwise (0, 90, 180, 270) that the stored pictures are
    // turned to stand upright, from the stream's display matrix or rotate tag.
    int rotation = 0;
    // The stored pictures' size.
    int codedWidth = 0;
    int codedHeight = 0;
    // The upright picture's shape as shown, width over height: its pixels'
    // own shape (sample aspect ratio) and the turn included.
    double displayAspect = 0;
    double frameRate = 0;  // frames per second, a guess for variable rates
    double length = 0;     // seconds
    bool hasAudio = false;
};

// FFmpeg's name for a source given as a plain path, a "file://" URL or an
// http(s) URL.
std::string SourceUrl(const std::string& url);

// Reads a source: opens it, picks the video stream and the audio stream,
// then reads packets into the streams' queues until aborted. A seek moves
// the read position and starts a new serial in both queues.
class Demuxer {
  public:
    Demuxer();
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Opens `url`, or says why it cannot. Blocks on the source (run it off
    // the main thread).
    Result<void> Open(const std::string& url, bool wantAudio);

    AVFormatContext& context() { return *format_; }
    AVStream* videoStream() const { return video_; }
    AVStream* audioStream() const { return audio_; }
    const MediaInfo& info() const { return info_; }
    // Seconds of the source's start, taken off every position.
    double startTime() const { return startTime_; }

    // Reads until Abort. `onError` hears a read failure that is not the end;
    // `onTruncated`, at the end, that the data ended before the file's index
    // said or came back cut off.
    void Run(PacketQueue& video, PacketQueue* audio,
             const std::function<void(const Error&)>& onError,
             const std::function<void()>& onTruncated = nullptr);

    // Any thread. The latest request wins.
    void RequestSeek(double seconds, int serial, SeekMode mode = SeekMode::Exact);
    // The time (stream units, as the index keeps it) of the key frame whose
    // picture is nearest `seconds`, from the index, or nothing without one.
    std::optional<int64_t> NearestKeyFrame(double seconds) const;
    // Any thread: ends Run and interrupts blocking reads.
    void Abort();

  private:
    static int Interrupt(void* self);
    bool Enough(const PacketQueue& video, const PacketQueue* audio) const;
    // Whether the index names video packets after the last one read.
    bool EndsBeforeIndex(int64_t lastVideoDts) const;
    void DoSeek(double seconds, int serial, SeekMode mode, PacketQueue& video, PacketQueue* audio);

    FormatContextPtr format_;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    MediaInfo info_;
    double startTime_ = 0;
    // How much later a key frame shows than the index's time for it (stream
    // units): indexes of files with reordered frames keep decoding times.
    int64_t indexDelay_ = 0;

    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    struct Seek {
        double seconds;
        int serial;
        SeekMode mode;
    };
    std::optional<Seek> seek_;
};

}  // namespace engine::video
