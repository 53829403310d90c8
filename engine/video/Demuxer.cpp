/*
 * Turns a path or URL into an open FFmpeg input and feeds its compressed packets to the video and
 * audio queues. Open must succeed before Run: it picks the streams and sets the start time and
 * index delay from which seek positions are computed. Run is the one reading loop; other threads
 * reach it through a pending seek, guarded by mutex_, and an atomic abort flag that FFmpeg also
 * polls while it blocks. Seeks are carried out inside that loop, so moving the read position,
 * flushing and pushing never overlap.
 */
#include "engine/video/Demuxer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/display.h>
}

#include "engine/core/PercentEncoding.h"

namespace engine::video {

namespace {

// Read-ahead limits, per stream and in all.
constexpr size_t kMaxQueuedBytes = 16u << 20;
// A stream must exceed both limits to count as full: at 60 packets a second, 26 of them last only
// 0.43 s, and at 10 a second, 1.1 s is only 11 packets.
constexpr size_t kMinPackets = 25;
constexpr double kMinSeconds = 1.0;

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Degrees clockwise that turn the stream's pictures upright: the display
// matrix first, then the older rotate tag.
int DisplayRotation(const AVStream& stream) {
    double degrees = 0;
    if (const uint8_t* matrix =
            av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // The matrix turns counter-clockwise.
        degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    } else if (const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "rotate", nullptr, 0)) {
        degrees = std::atof(tag->value);
    }
    // A matrix that cannot be inverted yields NaN, which has no nearest quarter turn.
    if (!std::isfinite(degrees))
        return 0;
    const long quarters = std::lround(degrees / 90.0);
    // The remainder of a negative number is negative, hence the added 4: -90 degrees is -1
    // quarter, then 3, so 270; 450 degrees is 5 quarters, then 1, so 90.
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

}  // namespace

std::string SourceUrl(const std::string& url) {
    if (StartsWith(url, "http://") || StartsWith(url, "https://"))
        return url;
    if (StartsWith(url, "file://")) {
        std::string rest = url.substr(7);
        // "file://localhost/path" names the same file as "file:///path".
        if (StartsWith(rest, "localhost/"))
            rest = rest.substr(9);
        return "file:" + PercentDecode(rest);
    }
    // A plain path, never read as "protocol:rest".
    return "file:" + url;
}

Demuxer::Demuxer() {
    // FFmpeg's own warnings would go to standard error; failures reach the
    // player's error event instead.
    static std::once_flag quiet;
    // The log level is global to the process, so setting it once serves every demuxer.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}
// Abort only signals. A thread still inside Run must be joined before the members go, as Run keeps
// using format_.
Demuxer::~Demuxer() {
    Abort();
}

// FFmpeg polls this during blocking input and gives the call up on 1. It may run while another
// thread calls Abort, so it reads nothing but the atomic flag.
int Demuxer::Interrupt(void* self) {
    return static_cast<Demuxer*>(self)->aborted_.load() ? 1 : 0;
}

Result<void> Demuxer::Open(const std::string& url, bool wantAudio) {
    // Allocated by hand so that the interrupt callback is in place before avformat_open_input
    // first blocks.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return Error{ErrorKind::Io, "out of memory for " + url};
    raw->interrupt_callback.callback = &Demuxer::Interrupt;
    raw->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    // A stalled server ends in an error instead of a hang (microseconds).
    av_dict_set(&options, "rw_timeout", "15000000", 0);
    int ret = avformat_open_input(&raw, SourceUrl(url).c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        // raw is freed on failure
        const ErrorKind kind = ret == AVERROR(ENOENT)       ? ErrorKind::NotFound
                               : ret == AVERROR_INVALIDDATA ? ErrorKind::BadData
                                                            : ErrorKind::Io;
        return Error{kind, "cannot open " + url + ": " + ErrorText(ret)};
    }
    // Owned from here on: the early returns below need no cleanup.
    format_.reset(raw);

    ret = avformat_find_stream_info(raw, nullptr);
    if (ret < 0)
        return Error{ErrorKind::BadData,
                     "cannot read the streams of " + url + ": " + ErrorText(ret)};

    const int v = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0)
        return Error{ErrorKind::BadData, url + " has no video stream"};
    video_ = raw->streams[v];
    if (wantAudio) {
        // Naming the video stream prefers sound of the same program. Finding none is no error;
        // audio_ then stays null.
        const int a = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
        if (a >= 0)
            audio_ = raw->streams[a];
    }
    // FFmpeg drops the packets of discarded streams itself. With wantAudio false this covers the
    // sound tracks too.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (raw->streams[i] != video_ && raw->streams[i] != audio_)
            raw->streams[i]->discard = AVDISCARD_ALL;
    }

    startTime_ = raw->start_time != AV_NOPTS_VALUE
                     ? static_cast<double>(raw->start_time) / AV_TIME_BASE
                     : 0.0;
    // If the first index entry is at 0 and the video starts at 1024, the delay is 1024. Without an
    // index or a start time it stays 0.
    if (const AVIndexEntry* first = avformat_index_get_entry(video_, 0);
        first && video_->start_time != AV_NOPTS_VALUE && video_->start_time > first->timestamp)
        indexDelay_ = video_->start_time - first->timestamp;
    info_.codedWidth = video_->codecpar->width;
    info_.codedHeight = video_->codecpar->height;
    info_.rotation = DisplayRotation(*video_);
    const bool quarter = info_.rotation == 90 || info_.rotation == 270;
    info_.width = quarter ? info_.codedHeight : info_.codedWidth;
    info_.height = quarter ? info_.codedWidth : info_.codedHeight;
    if (info_.codedWidth > 0 && info_.codedHeight > 0) {
        const AVRational sar = av_guess_sample_aspect_ratio(raw, video_, nullptr);
        const double pixel = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        // Stored 1440x1080 with 4:3 pixels gives 1.333 * 1440 / 1080 = 1.778; turned a quarter,
        // the shape is the inverse, 0.5625.
        const double stored = pixel * info_.codedWidth / info_.codedHeight;
        info_.displayAspect = quarter ? 1.0 / stored : stored;
    }
    const AVRational rate = av_guess_frame_rate(raw, video_, nullptr);
    // Must stay above zero: the session divides by it for pictures that carry no duration.
    info_.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;
    // The container's duration comes first, then the video stream's own. With neither, length
    // stays 0.
    if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0) {
        info_.length = static_cast<double>(raw->duration) / AV_TIME_BASE;
    } else if (video_->duration != AV_NOPTS_VALUE && video_->duration > 0) {
        info_.length = static_cast<double>(video_->duration) * av_q2d(video_->time_base);
    }
    info_.hasAudio = audio_ != nullptr;
    if (info_.width <= 0 || info_.height <= 0)
        return Error{ErrorKind::BadData, url + ": the video stream has no picture size"};
    return Ok();
}

// The byte limit covers both queues together and wins over the rest. Below it, reading goes on
// until both streams are full, so a full video queue does not keep an empty audio queue from being
// fed.
bool Demuxer::Enough(const PacketQueue& video, const PacketQueue* audio) const {
    const size_t bytes = video.Bytes() + (audio ? audio->Bytes() : 0);
    if (bytes > kMaxQueuedBytes)
        return true;
    auto full = [](const PacketQueue& q) {
        return q.Count() > kMinPackets && q.Duration() > kMinSeconds;
    };
    return full(video) && (!audio || full(*audio));
}

// Looks up the entries on either side of the target. A target past the last key frame has only the
// one before, a target ahead of the first only the one after.
std::optional<int64_t> Demuxer::NearestKeyFrame(double seconds) const {
    // On the index's own time line.
    const int64_t ts = av_rescale_q(static_cast<int64_t>((seconds + startTime_) * AV_TIME_BASE),
                                    AV_TIME_BASE_Q, video_->time_base) -
                       indexDelay_;
    // Without AVSEEK_FLAG_ANY the index answers with key frames only.
    const AVIndexEntry* before =
        avformat_index_get_entry_from_timestamp(video_, ts, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* after = avformat_index_get_entry_from_timestamp(video_, ts, 0);
    if (!before && !after)
        return std::nullopt;
    if (!before)
        return after->timestamp;
    if (!after)
        return before->timestamp;
    // A tie goes to the earlier one: with key frames at 100 and 200 and a target of 150, 50 < 50
    // is false and 100 is returned.
    return after->timestamp - ts < ts - before->timestamp ? after->timestamp : before->timestamp;
}

void Demuxer::DoSeek(double seconds, int serial, SeekMode mode, PacketQueue& video,
                     PacketQueue* audio) {
    int ret = -1;
    if (mode == SeekMode::KeyFrame) {
        // Minimum, target and maximum are all the key frame's time, so FFmpeg cannot settle on a
        // neighbour. Without an index ret stays -1 and the general seek below takes over.
        if (const std::optional<int64_t> key = NearestKeyFrame(seconds))
            ret = avformat_seek_file(format_.get(), video_->index, *key, *key, *key, 0);
    }
    if (ret < 0) {
        const int64_t ts = static_cast<int64_t>((seconds + startTime_) * AV_TIME_BASE);
        // The key frame at or before the target; the frames before the
        // target itself are dropped after decoding.
        ret = avformat_seek_file(format_.get(), -1, INT64_MIN, ts, ts, 0);
        // Nothing lies at or before the target, so a later position is accepted as well.
        if (ret < 0)
            ret = avformat_seek_file(format_.get(), -1, INT64_MIN, ts, INT64_MAX, 0);
    }
    // Flushed only after the move: packets pushed from here on come from the new position and
    // carry the new serial.
    video.Flush(serial);
    if (audio)
        audio->Flush(serial);
}

// Needs a successful Open, and an audio stream whenever `audio` is given. It does not return at
// the end of the data but waits there, since a seek may start the reading again.
void Demuxer::Run(PacketQueue& video, PacketQueue* audio,
                  const std::function<void(const Error&)>& onError,
                  const std::function<void()>& onTruncated) {
    video.SetTimeBase(video_->time_base);
    if (audio)
        audio->SetTimeBase(audio_->time_base);
    PacketPtr packet = MakePacket();
    bool atEnd = false;
    bool damaged = false;  // a packet came back cut off since the last seek
    // The decoding time of the last video packet read: at the end it is
    // the index's last, unless the data was cut off.
    int64_t lastVideoDts = AV_NOPTS_VALUE;
    while (!aborted_) {
        std::optional<Seek> seek;
        {
            // Held just long enough to take the request, so RequestSeek never waits for a slow
            // seek.
            std::lock_guard lock(mutex_);
            seek.swap(seek_);
        }
        if (seek) {
            DoSeek(seek->seconds, seek->serial, seek->mode, video, audio);
            atEnd = false;
            damaged = false;
            lastVideoDts = AV_NOPTS_VALUE;
        }
        if (atEnd || Enough(video, audio)) {
            std::unique_lock lock(mutex_);
            // Decoders that empty the queues do not signal wake_, so the limits are looked at
            // again every 5 ms; a seek or an abort ends the wait sooner.
            wake_.wait_for(lock, std::chrono::milliseconds(5),
                           [&] { return aborted_ || seek_.has_value(); });
            continue;
        }
        const int ret = av_read_frame(format_.get(), packet.get());
        if (ret < 0) {
            // An abort makes the pending read fail; that is not reported as an error.
            if (aborted_)
                break;
            // Three signs of cut data: a corrupt packet since the last seek, a read error with the
            // input at its end, or index entries beyond the last packet read.
            const bool cutShort = damaged ||
                                  (ret != AVERROR_EOF && format_->pb && avio_feof(format_->pb)) ||
                                  EndsBeforeIndex(lastVideoDts);
            if (ret == AVERROR_EOF || cutShort) {
                // What was read plays to its end either way; a file that
                // ends before its index says is reported then.
                if (cutShort && onTruncated)
                    onTruncated();
                video.PushEnd();
                if (audio)
                    audio->PushEnd();
                // Keeps the loop from reading again and pushing a second end marker; a seek clears
                // it.
                atEnd = true;
                continue;
            }
            onError(Error{ErrorKind::Io, "cannot read the video: " + ErrorText(ret)});
            return;
        }
        if (packet->flags & AV_PKT_FLAG_CORRUPT)
            damaged = true;
        if (packet->stream_index == video_->index && packet->dts != AV_NOPTS_VALUE)
            lastVideoDts = packet->dts;
        // Sound packets have no target when `audio` is null, as when their decoder could not be
        // opened.
        PacketQueue* target = packet->stream_index == video_->index            ? &video
                              : audio && packet->stream_index == audio_->index ? audio
                                                                               : nullptr;
        if (target) {
            PacketPtr queued = MakePacket();
            // Moving the reference leaves `packet` blank for the next read; the other branch
            // blanks it by unref.
            av_packet_move_ref(queued.get(), packet.get());
            target->Push(std::move(queued));
        } else {
            av_packet_unref(packet.get());
        }
    }
}

// With the last entry at 9000 and the last packet read at 6000 the answer is true. With no index,
// or no video packet since the seek, there is nothing to compare and it is false.
bool Demuxer::EndsBeforeIndex(int64_t lastVideoDts) const {
    const int entries = avformat_index_get_entries_count(video_);
    if (entries <= 0 || lastVideoDts == AV_NOPTS_VALUE)
        return false;
    const AVIndexEntry* last = avformat_index_get_entry(video_, entries - 1);
    return last && last->timestamp > lastVideoDts;
}

void Demuxer::RequestSeek(double seconds, int serial, SeekMode mode) {
    {
        std::lock_guard lock(mutex_);
        seek_ = Seek{seconds, serial, mode};
    }
    wake_.notify_all();
}

// Final: the flag is not reset, so an aborted demuxer cannot run again.
void Demuxer::Abort() {
    aborted_ = true;
    wake_.notify_all();
}

}  // namespace engine::video
