/*
 * Exercises the path from a media file to decoded frames, without a player. The demuxer reads a
 * source into a packet queue, a decoder takes the packets on its own threads, and its callbacks
 * fill a frame queue that the test drains. Around that path stand checks of the decoder's thread
 * count, of how paths and URLs are turned into source names, and of the error kinds for sources
 * and streams that cannot be used.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/video/Decoder.h"
#include "engine/video/Demuxer.h"
#include "engine/video/FrameQueue.h"

namespace engine::video {
namespace {

std::string Media(const std::string& name) {
    return std::string(VIDEO_FIXTURES_DIR) + "/" + name;
}

TEST(DecoderThreads, CappedIsAFewAndUncappedLeavesItToFFmpeg) {
    const int capped = DecoderThreadCount(DecoderThreads::Capped);
    EXPECT_GE(capped, 1);
    EXPECT_LE(capped, 4);
    // Zero in FFmpeg's thread_count lets the library choose the number of threads itself.
    EXPECT_EQ(DecoderThreadCount(DecoderThreads::Uncapped), 0);
}

// The cap counts the CPUs the process may run on, not the machine's.
TEST(DecoderThreads, TheCapFollowsTheCpusTheProcessMayRunOn) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> cpus;
    // Takes the first two CPUs the process is allowed, whatever their numbers. In a restricted
    // process CPUs 0 and 1 may be barred, and a mask without a permitted CPU is refused.
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
        if (CPU_ISSET(c, &original))
            cpus.push_back(c);
    }
    if (cpus.size() < 2)
        GTEST_SKIP() << "this process may run on one CPU only";
    for (const size_t count : {size_t(2), size_t(1)}) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < count; ++i)
            CPU_SET(cpus[i], &set);
        // Process id 0 means the calling thread, and threads started from it afterwards inherit
        // the mask.
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(UsableCpuCount(), int(count));
        EXPECT_EQ(DecoderThreadCount(DecoderThreads::Capped), int(count));
        // A decoder opened with it runs that many threads.
        Demuxer demuxer;
        ASSERT_TRUE(demuxer.Open(Media("video_only.mp4"), false));
        auto decoder =
            Decoder::Open(*demuxer.videoStream(), DecoderThreadCount(DecoderThreads::Capped));
        ASSERT_TRUE(decoder) << decoder.error().Text();
        EXPECT_EQ((*decoder)->context().thread_count, int(count));
    }
    sched_setaffinity(0, sizeof original, &original);
}

// The "file:" prefix keeps FFmpeg from taking the part before a colon for a protocol, as in
// "relative:name.mp4". File URLs also lose their host and have escapes decoded, so "%20" becomes a
// space, while an https URL passes through unchanged.
TEST(SourceUrl, PathsAndFileUrlsBecomeFileProtocolNames) {
    EXPECT_EQ(SourceUrl("/data/01/a.mp4"), "file:/data/01/a.mp4");
    EXPECT_EQ(SourceUrl("relative:name.mp4"), "file:relative:name.mp4");
    EXPECT_EQ(SourceUrl("file:///data/my%20clip.mp4"), "file:/data/my clip.mp4");
    EXPECT_EQ(SourceUrl("file://localhost/data/a.mp4"), "file:/data/a.mp4");
    EXPECT_EQ(SourceUrl("https://host/a.mp4"), "https://host/a.mp4");
}

// The demuxer and one decoder alone: every frame of the file comes out
// once, in order, and the end of the serial is reported.
TEST(Decoder, DecodesEveryFrameOfAFileAndReportsTheEnd) {
    Demuxer demuxer;
    ASSERT_TRUE(demuxer.Open(Media("video_only.mp4"), false));
    EXPECT_EQ(demuxer.info().width, 320);
    EXPECT_NEAR(demuxer.info().frameRate, 30.0, 1e-9);
    EXPECT_FALSE(demuxer.info().hasAudio);

    Result<std::unique_ptr<Decoder>> opened = Decoder::Open(*demuxer.videoStream(), 2);
    ASSERT_TRUE(opened) << opened.error().Text();
    std::unique_ptr<Decoder> decoder = std::move(opened).value();

    PacketQueue packets;
    FrameQueue<int64_t> frames(4);
    // Just the timestamp of a frame is queued, which is enough to check count and order. The
    // second callback passes the finished serial on, and the loop below sees it through Ended.
    decoder->Start(
        packets, [&](AVFrame& f, int) { return frames.Push(f.best_effort_timestamp); },
        [&](int serial) { frames.MarkEnd(serial); });
    std::thread reader([&] { demuxer.Run(packets, nullptr, [](const Error&) {}); });

    std::vector<int64_t> pts;
    while (true) {
        // Queued frames are taken before the end is looked at, so those still waiting when the end
        // is marked are not lost.
        if (int64_t* f = frames.Front()) {
            pts.push_back(*f);
            frames.Pop();
            continue;
        }
        if (frames.Ended(0))
            break;
        // The end can be marked just after the check above, with no further frame to wait for. A
        // wait that brings no frame is therefore accepted if the serial has ended by then.
        ASSERT_TRUE(frames.WaitFor(1, 0, std::chrono::seconds(10)) || frames.Ended(0));
    }
    // Both queues and the demuxer are aborted before the join and the stop, so that no thread is
    // left waiting on one of them.
    demuxer.Abort();
    packets.Abort();
    frames.Abort();
    reader.join();
    decoder->Stop();

    // Three seconds at 30 frames a second.
    ASSERT_EQ(pts.size(), 90u);
    EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()));
}

TEST(Decoder, AStreamWithoutADecoderIsRefusedWithItsTag) {
    Demuxer demuxer;
    // Opening the container succeeds even though its codec is unknown; the refusal comes from the
    // decoder.
    ASSERT_TRUE(demuxer.Open(Media("unknown_codec.mp4"), false));
    const auto decoder = Decoder::Open(*demuxer.videoStream(), 1);
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error().kind, ErrorKind::Unsupported);
    EXPECT_NE(decoder.error().Text().find("zzz1"), std::string::npos) << decoder.error().Text();
}

TEST(Demuxer, ASourceThatIsMissingOrNotAVideoFailsWithItsKind) {
    const std::string notVideo = ::testing::TempDir() + "/not-a-video.mp4";
    FILE* f = std::fopen(notVideo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("plain text, no container", f);
    std::fclose(f);
    struct Case {
        std::string url;
        ErrorKind kind;
    };
    // One source does not exist, the other exists but holds no container, and the two must be told
    // apart by kind. Both messages have to name the source.
    for (const Case& c :
         {Case{"/nowhere/such.mp4", ErrorKind::NotFound}, Case{notVideo, ErrorKind::BadData}}) {
        Demuxer demuxer;
        const Result<void> opened = demuxer.Open(c.url, false);
        ASSERT_FALSE(opened) << c.url;
        EXPECT_EQ(opened.error().kind, c.kind) << opened.error().Text();
        EXPECT_NE(opened.error().Text().find(c.url), std::string::npos) << opened.error().Text();
    }
}

}  // namespace
}  // namespace engine::video
