#include "engine/video/PlaybackSession.h"

#include "engine/audio/AudioStream.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace engine::video {

namespace {
struct SharedFrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
}  // namespace

PlaybackSession::PlaybackSession(std::string url, bool wantAudio, int videoThreads)
    : url_(std::move(url)), wantAudio_(wantAudio), videoThreads_(videoThreads) {
    thread_ = std::thread([this] { Run(); });
}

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

void PlaybackSession::WaitOpened(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, limit, [&] { return state() != SessionState::Opening; });
}

std::optional<std::string> PlaybackSession::TakeError() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> out;
    out.swap(error_);
    return out;
}

void PlaybackSession::Fail(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        if (state() == SessionState::Failed)
            return;
        error_ = message;
        state_.store(SessionState::Failed, std::memory_order_release);
    }
    opened_.notify_all();
}

int PlaybackSession::Seek(double seconds) {
    ++serial_;
    demuxer_.RequestSeek(seconds, serial_);
    return serial_;
}

void PlaybackSession::Run() {
    std::string error = demuxer_.Open(url_, wantAudio_);
    if (aborted_)
        return;
    if (!error.empty())
        return Fail(error);

    videoDecoder_ = Decoder::Open(*demuxer_.videoStream(), videoThreads_, error);
    if (!videoDecoder_)
        return Fail(url_ + ": " + error);
    if (AVStream* audio = demuxer_.audioStream()) {
        // A sound track that cannot be decoded leaves a silent video.
        std::string audioError;
        audioDecoder_ = Decoder::Open(*audio, 1, audioError);
    }

    videoDecoder_->Start(
        videoPackets_, [this](AVFrame& f, int serial) { return OnVideoFrame(f, serial); },
        [this](int serial) {
            if (!anyVideoFrame_)
                Fail(url_ + ": no video frame could be decoded");
            videoFrames_.MarkEnd(serial);
        });
    if (audioDecoder_) {
        audioDecoder_->Start(
            audioPackets_, [this](AVFrame& f, int serial) { return OnAudioFrame(f, serial); },
            [this](int serial) { audioFrames_.MarkEnd(serial); });
    }
    demuxer_.Run(
        videoPackets_, audioDecoder_ ? &audioPackets_ : nullptr,
        [this](const std::string& message) {
            if (!anyVideoFrame_)
                return Fail(url_ + ": " + message);
            std::lock_guard lock(mutex_);
            error_ = url_ + ": " + message;
        },
        [this] { truncated_ = true; });
}

namespace {
// Pictures with luma from 0 to 255 (as cameras and JPEG write them) instead
// of the 16 to 235 that the textures are shown with.
bool FullRange(const AVFrame& frame) {
    if (frame.format == AV_PIX_FMT_YUVJ420P || frame.format == AV_PIX_FMT_YUVJ422P ||
        frame.format == AV_PIX_FMT_YUVJ444P || frame.format == AV_PIX_FMT_YUVJ440P ||
        frame.format == AV_PIX_FMT_YUVJ411P)
        return true;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return frame.color_range == AVCOL_RANGE_JPEG && d && !(d->flags & AV_PIX_FMT_FLAG_RGB);
}
}  // namespace

SwsContext* PlaybackSession::Scaler(const AVFrame& frame, bool fullRange) {
    const ScalerKey key{frame.width, frame.height, frame.format, fullRange};
    if (scaler_ && key == scalerKey_)
        return scaler_.get();
    scaler_.reset(sws_alloc_context());
    SwsContext* c = scaler_.get();
    if (!c)
        return nullptr;
    // The range is set before the context is made, so that a 4:2:0 picture
    // of the other range is converted rather than copied as it is.
    av_opt_set_int(c, "srcw", frame.width, 0);
    av_opt_set_int(c, "srch", frame.height, 0);
    av_opt_set_pixel_fmt(c, "src_format", static_cast<AVPixelFormat>(frame.format), 0);
    av_opt_set_int(c, "src_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(c, "dstw", frame.width, 0);
    av_opt_set_int(c, "dsth", frame.height, 0);
    av_opt_set_pixel_fmt(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(c, "dst_range", 0, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        scaler_.reset();
        return nullptr;
    }
    scalerKey_ = key;
    return c;
}

std::shared_ptr<AVFrame> PlaybackSession::ToI420(AVFrame& frame) {
    const bool fullRange = FullRange(frame);
    if (frame.format == AV_PIX_FMT_YUV420P && !fullRange) {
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
    if (av_frame_get_buffer(out.get(), 0) < 0)
        return nullptr;
    sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, out->data, out->linesize);
    out->best_effort_timestamp = frame.best_effort_timestamp;
    return out;
}

bool PlaybackSession::OnVideoFrame(AVFrame& frame, int serial) {
    const AVStream& stream = *demuxer_.videoStream();
    const double tb = av_q2d(stream.time_base);
    const double rate = demuxer_.info().frameRate;
    VideoFrame out;
    out.serial = serial;
    out.pts = frame.best_effort_timestamp != AV_NOPTS_VALUE
                  ? static_cast<double>(frame.best_effort_timestamp) * tb - demuxer_.startTime()
                  : nextVideoPts_;
    out.duration =
        frame.pkt_duration > 0 ? static_cast<double>(frame.pkt_duration) * tb : 1.0 / rate;
    nextVideoPts_ = out.pts + out.duration;
    out.picture = ToI420(frame);
    if (!out.picture)
        return true;  // an unconvertible picture is skipped
    if (!videoFrames_.Push(std::move(out)))
        return false;
    if (!anyVideoFrame_.exchange(true)) {
        {
            std::lock_guard lock(mutex_);
            if (state() == SessionState::Opening)
                state_.store(SessionState::Ready, std::memory_order_release);
        }
        opened_.notify_all();
    }
    return true;
}

bool PlaybackSession::OnAudioFrame(AVFrame& frame, int serial) {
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
        if (ret < 0 || swr_init(raw) < 0) {
            resampler_.reset();
            return true;
        }
        resamplerSerial_ = serial;
    }
    const int room = swr_get_out_samples(resampler_.get(), frame.nb_samples);
    if (room <= 0)
        return true;
    AudioFrame out;
    out.serial = serial;
    const AVStream& stream = *demuxer_.audioStream();
    out.pts = frame.best_effort_timestamp != AV_NOPTS_VALUE
                  ? static_cast<double>(frame.best_effort_timestamp) * av_q2d(stream.time_base) -
                        demuxer_.startTime()
                  : 0.0;
    out.samples.resize(static_cast<size_t>(room) * kMixerChannels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.samples.data());
    const int got = swr_convert(resampler_.get(), &dst, room,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got <= 0)
        return true;
    out.samples.resize(static_cast<size_t>(got) * kMixerChannels);
    return audioFrames_.Push(std::move(out));
}

}  // namespace engine::video
