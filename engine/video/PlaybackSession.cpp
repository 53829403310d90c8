/*
 * Runs the pipeline of one video from its URL to queues of drawable pictures and mixer-ready
 * sound. The session's thread opens the source and the decoders, then stays in the demuxer's loop;
 * the decoder threads call back here to convert frames and push them. Each seek gets a new serial,
 * by which the callbacks drop stale frames, while the seek's target decides which fresh ones come
 * too early. The first queued picture makes the session Ready; a failure before it makes it
 * Failed.
 */
#include "engine/video/PlaybackSession.h"

#include <algorithm>

#include "engine/audio/AudioStream.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace engine::video {

namespace {
// av_frame_free accepts null, so a shared_ptr made from a failed allocation or clone can still be
// destroyed.
struct SharedFrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
}  // namespace

PlaybackSession::PlaybackSession(std::string url, bool wantAudio, int videoThreads,
                                 std::function<void()> onSettled)
    : url_(std::move(url)),
      wantAudio_(wantAudio),
      videoThreads_(videoThreads),
      onSettled_(std::move(onSettled)) {
    // Started in the body, not in the initialiser list, so every member exists before Run touches
    // it.
    thread_ = std::thread([this] { Run(); });
}

// Everything is aborted before anything is joined: the demuxer may block in a read, a decoder in
// an empty packet queue or a full frame queue. The session's thread is joined first because it
// creates and starts the decoders; after that the two pointers no longer change.
PlaybackSession::~PlaybackSession() {
    aborted_ = true;
    demuxer_.Abort();
    videoPackets_.Abort();
    audioPackets_.Abort();
    videoFrames_.Abort();
    audioFrames_.Abort();
    if (thread_.joinable())
        thread_.join();
    if (videoDecoder_)
        videoDecoder_->Stop();
    if (audioDecoder_)
        audioDecoder_->Stop();
}

// Returns on Ready, on Failed or at the limit without saying which; the caller reads state(). Both
// changes of state happen under mutex_, so none can slip in between the test and the wait.
void PlaybackSession::WaitOpened(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, limit, [&] { return state() != SessionState::Opening; });
}

// Hands the error over once; a second call returns nothing until another is stored.
std::optional<Error> PlaybackSession::TakeError() {
    std::lock_guard lock(mutex_);
    std::optional<Error> out;
    out.swap(error_);
    return out;
}

void PlaybackSession::Fail(Error error) {
    {
        std::lock_guard lock(mutex_);
        // The first failure wins, and later ones neither replace the error nor report again.
        if (state() == SessionState::Failed)
            return;
        error_ = std::move(error);
        state_.store(SessionState::Failed, std::memory_order_release);
    }
    opened_.notify_all();
    // Called without the lock, so the callback may itself call TakeError or TakeNotes.
    if (onSettled_)
        onSettled_();
}

std::vector<std::string> PlaybackSession::TakeNotes() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.swap(notes_);
    return out;
}

// notes_ holds what has not been taken yet, noted_ everything ever said. A message that recurs
// with each picture is therefore delivered once, even after TakeNotes has emptied the list.
void PlaybackSession::Note(std::string message) {
    std::lock_guard lock(mutex_);
    if (std::find(noted_.begin(), noted_.end(), message) != noted_.end())
        return;
    noted_.push_back(message);
    notes_.push_back(std::move(message));
}

// Returns the serial that frames of the new position will carry. A decoder that passed its serial
// check just before may still push one old frame after the queues are cleared, so the consumer
// must compare serials.
int PlaybackSession::Seek(double seconds, SeekMode mode) {
    ++serial_;
    {
        std::lock_guard lock(seekMutex_);
        // Stored before the serial is published: a decoder that sees the new serial as the latest
        // must also find its target, or it would let early frames through.
        target_ = SeekTarget{serial_, seconds, mode};
    }
    // Published before the queues are cleared, so that decoders woken by the new room drop their
    // next stale frames instead of filling the queues again.
    latestSerial_.store(serial_, std::memory_order_release);
    // Stale frames would hold the decoders up until the main thread took
    // them. Cleared before the demuxer hears of the seek: cleared after, a
    // busy main thread could drop the first frames of the new position (a
    // preview then showed a frame after its key frame).
    videoFrames_.Clear();
    audioFrames_.Clear();
    demuxer_.RequestSeek(seconds, serial_, mode);
    return serial_;
}

// `end` is the moment up to which the caller counts a frame as too early. A preview seek drops
// nothing, as its key frame may lie before the target, and a target of another serial does not
// apply.
bool PlaybackSession::BeforeTarget(int serial, double end) const {
    std::lock_guard lock(seekMutex_);
    return target_.serial == serial && target_.mode == SeekMode::Exact && end < target_.seconds;
}

void PlaybackSession::Run() {
    const Result<void> opened = demuxer_.Open(url_, wantAudio_);
    // An abort makes Open fail too; that is not passed on as an error.
    if (aborted_)
        return;
    if (!opened)
        return Fail(opened.error());

    Result<std::unique_ptr<Decoder>> video = Decoder::Open(*demuxer_.videoStream(), videoThreads_);
    if (!video)
        return Fail(video.error().Within(url_));
    videoDecoder_ = std::move(video).value();
    if (AVStream* audio = demuxer_.audioStream()) {
        // A sound track that cannot be decoded leaves a silent video.
        Result<std::unique_ptr<Decoder>> sound = Decoder::Open(*audio, 1);
        if (sound)
            audioDecoder_ = std::move(sound).value();
        else
            Note(url_ + ": the sound cannot be decoded, the video plays without it: " +
                 sound.error().Text());
    }

    videoDecoder_->Start(
        videoPackets_, [this](AVFrame& f, int serial) { return OnVideoFrame(f, serial); },
        [this](int serial) { OnVideoEnd(serial); },
        [this](const AVPacket& packet, int serial) {
            // Without a time stamp the packet cannot be placed, so it is decoded.
            if (packet.pts == AV_NOPTS_VALUE)
                return false;
            const AVStream& stream = *demuxer_.videoStream();
            // With a target of 10 s, a packet at 9.70 gives 9.95 and may be skipped; one at 9.80
            // gives 10.05 and is decoded.
            const double pts =
                static_cast<double>(packet.pts) * av_q2d(stream.time_base) - demuxer_.startTime();
            // Those of the last quarter second before the target are all
            // decoded: the picture at the target is never skipped, nor the
            // last one when the target lies past the end.
            return BeforeTarget(serial, pts + 0.25);
        });
    if (audioDecoder_) {
        audioDecoder_->Start(
            audioPackets_, [this](AVFrame& f, int serial) { return OnAudioFrame(f, serial); },
            [this](int serial) { audioFrames_.MarkEnd(serial); });
    }
    // Stays here until the session is aborted or reading fails. Without a sound decoder the
    // demuxer gets no audio queue, since nothing would empty it.
    demuxer_.Run(
        videoPackets_, audioDecoder_ ? &audioPackets_ : nullptr,
        [this](const Error& error) {
            // Before the first picture a read error fails the session. After it the error is only
            // stored for TakeError and the state is left alone, so queued frames can still be
            // played.
            if (!anyVideoFrame_)
                return Fail(error.Within(url_));
            std::lock_guard lock(mutex_);
            error_ = error.Within(url_);
        },
        [this] { truncated_ = true; });
}

namespace {

// A format that FFmpeg has no description for counts as not RGB.
bool RgbFormat(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// Pictures with luma from 0 to 255 (as cameras and JPEG write them) instead
// of the usual 16 to 235.
bool FullRange(const AVFrame& frame) {
    // These formats mean full range by themselves, whatever the frame's range tag says.
    if (frame.format == AV_PIX_FMT_YUVJ420P || frame.format == AV_PIX_FMT_YUVJ422P ||
        frame.format == AV_PIX_FMT_YUVJ444P || frame.format == AV_PIX_FMT_YUVJ440P ||
        frame.format == AV_PIX_FMT_YUVJ411P)
        return true;
    // The tag does not count for RGB, whose pictures are converted to limited range YUV.
    return frame.color_range == AVCOL_RANGE_JPEG && !RgbFormat(frame.format);
}

}  // namespace

// For untagged pictures the size decides: 1280x720 and 960x720 give BT.709, while 720x576 stays
// BT.601 because 576 is not above the limit.
PlanarColours PictureColours(const AVFrame& frame) {
    PlanarColours c;
    c.range = FullRange(frame) ? ColourRange::Full : ColourRange::Limited;
    switch (frame.colorspace) {
        case AVCOL_SPC_BT709:
            c.matrix = ColourMatrix::BT709;
            break;
        case AVCOL_SPC_BT2020_NCL:
            c.matrix = ColourMatrix::BT2020;
            break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_FCC:
            c.matrix = ColourMatrix::BT601;
            break;
        default:
            // Untagged (or a matrix not drawn): HD and above is BT.709, as
            // players take it.
            c.matrix = frame.width >= 1280 || frame.height > 576 ? ColourMatrix::BT709
                                                                 : ColourMatrix::BT601;
            break;
    }
    return c;
}

// Keeps one context and rebuilds it when size, format or range change in mid-stream. The pointer
// belongs to scaler_ and holds until a call with another key.
SwsContext* PlaybackSession::Scaler(const AVFrame& frame, bool fullRange) {
    const ScalerKey key{frame.width, frame.height, frame.format, fullRange};
    if (scaler_ && key == scalerKey_)
        return scaler_.get();
    scaler_.reset(sws_alloc_context());
    SwsContext* c = scaler_.get();
    if (!c)
        return nullptr;
    // Planar pictures keep their range and matrix (the texture names them);
    // only their layout changes.
    av_opt_set_int(c, "srcw", frame.width, 0);
    av_opt_set_int(c, "srch", frame.height, 0);
    av_opt_set_pixel_fmt(c, "src_format", static_cast<AVPixelFormat>(frame.format), 0);
    av_opt_set_int(c, "src_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(c, "dstw", frame.width, 0);
    av_opt_set_int(c, "dsth", frame.height, 0);
    av_opt_set_pixel_fmt(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
    // Same range on both sides, so swscale does not stretch or squeeze the levels.
    av_opt_set_int(c, "dst_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    // The options above only count if they are set before this call.
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        scaler_.reset();
        return nullptr;
    }
    // Recorded only on success; after a failure scaler_ is null, and the next picture tries again.
    scalerKey_ = key;
    return c;
}

// Null means that the picture could not be converted or memory ran out. A converted picture does
// not carry the source's colour tags, so QueueVideo reads those from the source frame.
std::shared_ptr<AVFrame> PlaybackSession::ToI420(AVFrame& frame) {
    const bool fullRange = FullRange(frame);
    if (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) {
        // Shares the decoder's buffer: a new reference, not a copy.
        return std::shared_ptr<AVFrame>(av_frame_clone(&frame), SharedFrameFreer{});
    }
    SwsContext* scaler = Scaler(frame, fullRange);
    if (!scaler)
        return nullptr;
    std::shared_ptr<AVFrame> out(av_frame_alloc(), SharedFrameFreer{});
    if (!out)
        return nullptr;
    out->width = frame.width;
    out->height = frame.height;
    out->format = AV_PIX_FMT_YUV420P;
    // Needs width, height and format set first, as it sizes the planes from them.
    if (av_frame_get_buffer(out.get(), 0) < 0)
        return nullptr;
    sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, out->data, out->linesize);
    out->best_effort_timestamp = frame.best_effort_timestamp;
    return out;
}

// Runs on the decoder thread. True also stands for a dropped frame; false, which stops the
// decoder, comes only from an aborted queue.
bool PlaybackSession::OnVideoFrame(AVFrame& frame, int serial) {
    if (serial != latestSerial_.load(std::memory_order_acquire))
        return true;  // a later seek made it stale
    const AVStream& stream = *demuxer_.videoStream();
    const double tb = av_q2d(stream.time_base);
    const double rate = demuxer_.info().frameRate;
    const double pts =
        FrameSeconds(frame.best_effort_timestamp, tb, demuxer_.startTime(), nextVideoPts_);
    const double duration =
        frame.pkt_duration > 0 ? static_cast<double>(frame.pkt_duration) * tb : 1.0 / rate;
    // The time that the next frame takes if it has no time stamp.
    nextVideoPts_ = pts + duration;
    // Judged by the frame's middle, which picks the one nearest the target. At 25 frames a second
    // and a target of 1.03 s, the frame at 1.00 has its middle at 1.02 and is dropped, and the one
    // at 1.04 is shown; for 1.01 s the first is kept.
    if (BeforeTarget(serial, pts + duration * 0.5)) {
        // Before the seek's target: dropped unconverted. The last one is
        // kept (a reference, not a copy) in case the target lies past the
        // last frame.
        held_.reset(av_frame_clone(&frame));
        heldSerial_ = serial;
        heldPts_ = pts;
        heldDuration_ = duration;
        return true;
    }
    held_.reset();
    return QueueVideo(frame, serial, pts, duration);
}

// Marks the end last, so a consumer that sees it already has the held picture in the queue.
void PlaybackSession::OnVideoEnd(int serial) {
    if (held_ && heldSerial_ == serial && serial == latestSerial_.load()) {
        // Nothing at or after the target: the last picture stands for it.
        QueueVideo(*held_, serial, heldPts_, heldDuration_);
    }
    held_.reset();
    if (!anyVideoFrame_)
        Fail(Error{ErrorKind::BadData, url_ + ": no video frame could be decoded"});
    videoFrames_.MarkEnd(serial);
}

bool PlaybackSession::QueueVideo(AVFrame& frame, int serial, double pts, double duration) {
    VideoFrame out;
    out.serial = serial;
    out.pts = pts;
    out.duration = duration;
    out.colours = PictureColours(frame);
    if (RgbFormat(frame.format))  // converted as swscale does it by default
        out.colours = PlanarColours{};
    out.picture = ToI420(frame);
    if (!out.picture) {
        const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
        Note(url_ + ": a " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
             " picture in " + (format ? format : "an unknown format") +
             " cannot be converted for drawing; such pictures are skipped");
        // The decoder goes on with the next picture. Size and format make up the message, so Note
        // reports each combination once.
        return true;
    }
    // Waits while the queue is full, which is what holds the decoder back to the pace of playback.
    if (!videoFrames_.Push(std::move(out)))
        return false;
    // Only the first picture gets in here. It is pushed before the state changes, so Ready is not
    // announced ahead of it.
    if (!anyVideoFrame_.exchange(true)) {
        {
            std::lock_guard lock(mutex_);
            // Failed is final and is not overwritten.
            if (state() == SessionState::Opening)
                state_.store(SessionState::Ready, std::memory_order_release);
        }
        opened_.notify_all();
        if (onSettled_)
            onSettled_();
    }
    return true;
}

bool PlaybackSession::OnAudioFrame(AVFrame& frame, int serial) {
    if (serial != latestSerial_.load(std::memory_order_acquire))
        return true;  // a later seek made it stale
    const AVStream& stream = *demuxer_.audioStream();
    const double pts = FrameSeconds(frame.best_effort_timestamp, av_q2d(stream.time_base),
                                    demuxer_.startTime(), nextAudioPts_);
    const double duration =
        frame.sample_rate > 0 ? static_cast<double>(frame.nb_samples) / frame.sample_rate : 0.0;
    nextAudioPts_ = pts + duration;
    // Tests the end of the sound, not its middle: a frame that reaches across the target is kept
    // whole, so sound may start slightly before it.
    if (BeforeTarget(serial, pts + duration))
        return true;  // sound before the seek's target, dropped unconverted
    if (!resampler_ || resamplerSerial_ != serial) {
        // A new serial starts clean: what the resampler held is from before the seek.
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, kMixerChannels);
        SwrContext* raw = nullptr;
        const int ret = swr_alloc_set_opts2(
            &raw, &stereo, AV_SAMPLE_FMT_FLT, kMixerRate, &frame.ch_layout,
            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&stereo);
        resampler_.reset(raw);
        const int init = ret < 0 ? ret : swr_init(raw);
        // resampler_ stays null after a failure, so the next frame tries again; Note keeps the
        // repeats quiet.
        if (init < 0) {
            resampler_.reset();
            Note(url_ + ": the sound cannot be converted for the mixer (" +
                 std::to_string(frame.sample_rate) + " Hz): " + ErrorText(init));
            return true;
        }
        resamplerSerial_ = serial;
    }
    // An upper bound that includes samples the resampler still holds. 1024 samples at 44.1 kHz
    // become about 1115 at 48 kHz; the buffer is cut to the true count after the conversion.
    const int room = swr_get_out_samples(resampler_.get(), frame.nb_samples);
    if (room <= 0)
        return true;
    AudioFrame out;
    out.serial = serial;
    out.pts = pts;
    out.samples.resize(static_cast<size_t>(room) * kMixerChannels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.samples.data());
    const int got = swr_convert(resampler_.get(), &dst, room,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got < 0)
        Note(url_ + ": a stretch of sound cannot be converted: " + ErrorText(got));
    // Zero is no failure: the resampler kept the input and gives it out with a later frame.
    if (got <= 0)
        return true;
    out.samples.resize(static_cast<size_t>(got) * kMixerChannels);
    return audioFrames_.Push(std::move(out));
}

}  // namespace engine::video
