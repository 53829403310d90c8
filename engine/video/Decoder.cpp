#include "engine/video/Decoder.h"

#include <sched.h>

#include <algorithm>

namespace engine::video {

namespace {
// Decode errors tolerated while a stream drains before it counts as ended.
constexpr int kMaxDrainFailures = 16;
}  // namespace

int UsableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int DecoderThreadCount(DecoderThreads threads) {
    if (threads == DecoderThreads::Uncapped)
        return 0;  // FFmpeg picks one per usable core
    return std::min(4, UsableCpuCount());
}

Decoder::~Decoder() {
    Stop();
}

Result<std::unique_ptr<Decoder>> Decoder::Open(const AVStream& stream, int threadCount) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) {
        const char* name = avcodec_get_name(stream.codecpar->codec_id);
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, stream.codecpar->codec_tag);
        return Error{ErrorKind::Unsupported,
                     std::string("no decoder for the ") +
                         av_get_media_type_string(stream.codecpar->codec_type) + " codec " + name +
                         " (tag " + tag + ")"};
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return Error{ErrorKind::Io, "out of memory for a decoder"};
    int ret = avcodec_parameters_to_context(ctx.get(), stream.codecpar);
    if (ret < 0)
        return Error{ErrorKind::BadData, std::string("bad parameters for the codec ") +
                                             codec->name + ": " + ErrorText(ret)};
    ctx->pkt_timebase = stream.time_base;
    ctx->thread_count = threadCount;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    ret = avcodec_open2(ctx.get(), codec, nullptr);
    if (ret < 0) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot open the decoder ") + codec->name + ": " + ErrorText(ret)};
    }
    return std::unique_ptr<Decoder>(new Decoder(std::move(ctx)));
}

void Decoder::Start(PacketQueue& packets, FrameSink onFrame, EndSink onEnd, SkipTest skip) {
    thread_ = std::thread([this, &packets, onFrame = std::move(onFrame), onEnd = std::move(onEnd),
                           skip = std::move(skip)] { Run(packets, onFrame, onEnd, skip); });
}

void Decoder::Stop() {
    if (thread_.joinable())
        thread_.join();
}

void Decoder::Run(PacketQueue& packets, const FrameSink& onFrame, const EndSink& onEnd,
                  const SkipTest& skip) {
    AVCodecContext* ctx = context_.get();
    FramePtr frame = MakeFrame();
    int serial = -1;
    while (true) {
        QueuedPacket queued;
        const PopResult got = packets.Pop(queued, std::chrono::milliseconds(50));
        if (got == PopResult::Aborted)
            return;
        if (got == PopResult::Empty)
            continue;
        if (queued.serial != serial) {
            // A seek: what the codec holds belongs to the old position.
            if (serial != -1)
                avcodec_flush_buffers(ctx);
            serial = queued.serial;
        }
        const bool draining = queued.IsEnd();
        // Pictures before a seek's target that nothing refers to need not
        // be decoded at all.
        ctx->skip_frame = skip && !draining && skip(*queued.packet, serial) ? AVDISCARD_NONREF
                                                                            : AVDISCARD_DEFAULT;
        // Bad data in one packet is skipped, as players do; the next key
        // frame recovers the picture.
        avcodec_send_packet(ctx, queued.packet.get());
        int failures = 0;
        while (true) {
            const int ret = avcodec_receive_frame(ctx, frame.get());
            // Draining ends in EOF; a broken last frame may report an error
            // first, and the frames after it still come.
            const bool drained = ret == AVERROR_EOF || (draining && ret == AVERROR(EAGAIN)) ||
                                 (draining && ret < 0 && ++failures > kMaxDrainFailures);
            if (drained) {
                onEnd(serial);
                // Ready for packets of a later seek.
                avcodec_flush_buffers(ctx);
                break;
            }
            if (ret == AVERROR(EAGAIN))
                break;
            if (ret < 0) {
                if (draining)
                    continue;
                break;
            }
            const bool more = onFrame(*frame, serial);
            av_frame_unref(frame.get());
            if (!more)
                return;
        }
    }
}

}  // namespace engine::video
