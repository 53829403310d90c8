// What a small program on FFmpeg's libraries takes to the first picture of
// a file, for bench_chapter_first: open it, find its streams, open the
// video decoder (FFmpeg's defaults), decode the first picture and convert
// it to 32-bit RGB for drawing.
//
//   bench_chapter_first_peer FILE ROUNDS
//       prints each round's milliseconds, one line each ("first 12.34 ms").

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const char* file) {
    std::fprintf(stderr, "bench_chapter_first_peer: %s: %s\n", file, what);
    std::exit(1);
}

// One round: returns once the picture is converted.
void FirstPicture(const char* file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file, nullptr, nullptr) < 0)
        Fail("cannot open", file);
    if (avformat_find_stream_info(format, nullptr) < 0)
        Fail("no stream info", file);
    const AVCodec* codec = nullptr;
    const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (v < 0 || !codec)
        Fail("no video", file);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[v]->codecpar);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        Fail("cannot open the decoder", file);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    while (!got && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == v && avcodec_send_packet(ctx, packet) >= 0)
            got = avcodec_receive_frame(ctx, frame) == 0;
        av_packet_unref(packet);
    }
    if (!got) {
        avcodec_send_packet(ctx, nullptr);
        got = avcodec_receive_frame(ctx, frame) == 0;
    }
    if (!got)
        Fail("no picture", file);
    SwsContext* sws =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVFrame* rgb = av_frame_alloc();
    rgb->format = AV_PIX_FMT_BGRA;
    rgb->width = frame->width;
    rgb->height = frame->height;
    av_frame_get_buffer(rgb, 0);
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
    av_frame_free(&rgb);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_chapter_first_peer FILE ROUNDS\n");
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        FirstPicture(argv[1]);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        std::printf("first %.2f ms\n", ms);
        std::fflush(stdout);
    }
    return 0;
}
