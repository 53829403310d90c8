/*
 * Plays video through a local HTTP server and checks that failures over HTTP and HTTPS reach the
 * error event. The server runs on its own thread for the length of a test, and the player gets its
 * URLs from it. The HTTPS case needs no server, since the kind of failure is what it examines.
 */
#include <httplib.h>

#include <thread>

#include "engine/video/VideoPlayer.h"
#include "tests/engine/video/VideoFixture.h"

namespace engine::test {
namespace {

// Serves the test media over HTTP on a loopback port, with ranges.
class MediaServer {
  public:
    MediaServer() {
        server_.set_mount_point("/media", VIDEO_FIXTURES_DIR);
        // The system picks a free port, so parallel runs do not collide. Binding before the thread
        // starts makes the port known to Url.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waiting here lets a test send requests at once and means that the destructor stops a
        // server that is running.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~MediaServer() {
        // Stopping makes the listen call return; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/media/" + name;
    }

  private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

class VideoPlayerHttpTest : public VideoFixture {};

TEST_F(VideoPlayerHttpTest, PlaysAndSeeksAVideoFromAnHttpServer) {
    MediaServer server;
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(server.Url("h264_aac.mp4"));
    Step();
    ASSERT_EQ(events.prepared, 1) << (events.errors.empty() ? "" : events.errors[0]);
    Step(10);
    // The earlier step prepared the video, so ten more show frames 1 to 10.
    EXPECT_EQ(p->frame(), 10);
    p->SetTime(2.0);
    Step();
    EXPECT_EQ(events.seeks, 1);
    EXPECT_NEAR(p->shownPts(), 2.0, 1.0 / 30);
}

TEST_F(VideoPlayerHttpTest, AMissingFileOnTheServerIsAnError) {
    MediaServer server;
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(server.Url("nothing.mp4"));
    ASSERT_TRUE(StepUntil([&] { return !events.errors.empty(); }, 30));
    EXPECT_NE(events.errors[0].find("nothing.mp4"), std::string::npos);
    EXPECT_EQ(events.prepared, 0);
}

TEST_F(VideoPlayerHttpTest, AnHttpsUrlIsTriedOverTls) {
    // Nothing listens on port 1: the connection fails, which shows that the
    // secure protocol itself is known.
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl("https://127.0.0.1:1/media/h264_aac.mp4");
    ASSERT_TRUE(StepUntil([&] { return !events.errors.empty(); }, 30));
    EXPECT_NE(events.errors[0].find("https://127.0.0.1:1/media/h264_aac.mp4"), std::string::npos);
    // FFmpeg gives this text for a URL scheme it has no handler for, so another message means that
    // the connection was tried.
    EXPECT_EQ(events.errors[0].find("Protocol not found"), std::string::npos) << events.errors[0];
    EXPECT_EQ(events.prepared, 0);
}

}  // namespace
}  // namespace engine::test
