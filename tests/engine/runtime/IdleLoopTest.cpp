// The sleeping frame loop on the virtual clock: it sleeps while nothing is
// due, wakes for input, a timer and a finished transfer in the frame they
// are due, and a frame's work follows what is scheduled, not the scene's size.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/TestEngine.h"

namespace engine::test {
namespace {

// Answers input in the frames that run; needs none of its own.
class KeyWatcher : public Component {
  public:
    uint64_t seenInFrame = 0;

  protected:
    void Update() override {
        if (input().GetKeyDown(Key::A))
            seenInFrame = Engine::Current().time().frameCount;
    }
    UpdateNeed FramesNeeded() const override { return UpdateNeed::WhenFramesRun; }
};

// Has no per-frame work at all.
class Marker : public Component {};

class IdleLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        te_ = std::make_unique<TestEngine>();
        watcher_ = te_->scenes().CreateObject("Watcher")->AddComponent<KeyWatcher>();
        te_->Step(3);
    }
    Engine& engine() { return te_->engine(); }
    uint64_t Frame() { return engine().time().frameCount; }
    // Turns until the loop sleeps; false when it never does.
    bool TurnUntilAsleep(double limitSeconds = 0) {
        const uint64_t sleeps = engine().IdleSleeps();
        for (int i = 0; i < 10 && engine().IdleSleeps() == sleeps; ++i)
            engine().RunTurn(limitSeconds);
        return engine().IdleSleeps() > sleeps;
    }

    std::unique_ptr<TestEngine> te_;
    KeyWatcher* watcher_ = nullptr;
};

TEST_F(IdleLoopTest, NothingDueSleepsAndInputWakesTheFrameThatAnswersIt) {
    EXPECT_EQ(engine().SecondsUntilDue(), kNothingDue);
    ASSERT_TRUE(TurnUntilAsleep());
    // Asleep, the loop stays asleep: one frame per turn, each after a sleep
    // but the one that settles.
    const uint64_t sleeps = engine().IdleSleeps();
    for (int i = 0; i < 4; ++i)
        engine().RunTurn(0);
    EXPECT_GE(engine().IdleSleeps() - sleeps, 2u);

    te_->PressKey(Key::A);
    EXPECT_EQ(engine().SecondsUntilDue(), 0.0);
    const uint64_t before = engine().IdleSleeps();
    engine().RunTurn(0);
    EXPECT_EQ(engine().IdleSleeps(), before) << "input is due at once";
    EXPECT_EQ(watcher_->seenInFrame, Frame());
    // One frame more, with nothing due, then the loop sleeps again.
    EXPECT_TRUE(TurnUntilAsleep());
}

Routine WaitThenNote(double seconds, double* at, uint64_t* frame) {
    co_await WaitSeconds{seconds};
    *at = Engine::Current().time().time;
    *frame = Engine::Current().time().frameCount;
}

TEST_F(IdleLoopTest, ATimerWakesTheLoopInTheFrameItIsDue) {
    double at = -1;
    uint64_t frame = 0;
    const double start = engine().time().time;
    const uint64_t startFrame = Frame();
    watcher_->StartRoutine(WaitThenNote(2.0, &at, &frame));
    EXPECT_NEAR(engine().SecondsUntilDue(), 2.0, 1e-9);
    for (int i = 0; i < 10 && at < 0; ++i)
        engine().RunTurn(0);
    ASSERT_GE(at, 0) << "the timer never fired";
    // The clock jumped to the timer instead of ticking 120 frames to it.
    EXPECT_NEAR(at, start + 2.0, 1e-6);
    EXPECT_LE(frame - startFrame, 3u);
    EXPECT_GE(engine().IdleSleeps(), 1u);
}

Routine AwaitRequest(std::shared_ptr<HttpRequest> request, uint64_t* frame, uint64_t* sleeps) {
    co_await request;
    *frame = Engine::Current().time().frameCount;
    *sleeps = Engine::Current().IdleSleeps();
}

TEST_F(IdleLoopTest, AFinishedTransferWakesTheLoopWhileAnAwaitedRequestKeepsNothingTicking) {
    // A loopback reply that the test lets go only once the loop has gone to sleep.
    httplib::Server server;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.Get("/reply", [released](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.set_content("hello", "text/plain");
    });
    server.set_keep_alive_max_count(1);  // the connection closes with the reply
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    auto request = http().Get("http://127.0.0.1:" + std::to_string(port) + "/reply");
    uint64_t frame = 0;
    uint64_t sleepsAtResume = 0;
    watcher_->StartRoutine(AwaitRequest(request, &frame, &sleepsAtResume));
    // The worker's report wakes the loop: waiting for it is nothing due.
    EXPECT_EQ(engine().SecondsUntilDue(), kNothingDue);
    ASSERT_TRUE(TurnUntilAsleep());
    engine().RunTurn(0);  // the frame after a sleep; the next turn sleeps
    const uint64_t sleeps = engine().IdleSleeps();
    const uint64_t timeouts = engine().IdleTimeouts();
    release.set_value();
    for (int i = 0; i < 10 && frame == 0; ++i)
        engine().RunTurn(30.0);  // ended by the worker's report, not by the limit
    server.stop();
    serving.join();
    ASSERT_NE(frame, 0u) << "the transfer's end never reached the routine";
    EXPECT_EQ(request->text(), "hello");
    EXPECT_GT(sleepsAtResume, sleeps) << "the loop slept while the transfer ran";
    EXPECT_EQ(engine().IdleTimeouts(), timeouts) << "a sleep waited out its limit";
}

// A request can end before a routine awaits it (two sent at once, read in
// turn): no report will come for it again, so the routine goes on at once.
TEST_F(IdleLoopTest, ARequestThatEndedBeforeItWasAwaitedResumesItsRoutineAtOnce) {
    httplib::Server server;
    server.Get("/reply", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    auto request = http().Get("http://127.0.0.1:" + std::to_string(port) + "/reply");
    for (int i = 0; i < 100 && !request->isDone(); ++i)
        engine().RunTurn(30.0);
    server.stop();
    serving.join();
    ASSERT_TRUE(request->isDone());
    ASSERT_TRUE(TurnUntilAsleep());

    uint64_t frame = 0;
    uint64_t sleepsAtResume = 0;
    watcher_->StartRoutine(AwaitRequest(request, &frame, &sleepsAtResume));
    EXPECT_EQ(frame, Frame()) << "the routine waited for a report that never comes";
    EXPECT_EQ(engine().SecondsUntilDue(), kNothingDue);
}

// Objects without per-frame work cost a frame nothing: the per-frame list
// holds what has an Update, and the canvases are laid out once, not per frame.
TEST_F(IdleLoopTest, AFramesWorkDoesNotGrowWithObjectsThatHaveNone) {
    struct Counts {
        size_t visited;
        uint64_t layouts;
    };
    const auto idleFrames = [&](int objects) {
        TestEngine te;
        te.scenes().CreateObject("Watcher")->AddComponent<KeyWatcher>();
        SceneObject* canvas = te.scenes().CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        for (int i = 0; i < 10; ++i) {
            auto* tile = canvas->AddChild(std::make_unique<SceneObject>("Tile"));
            tile->AddComponent<LayoutBox>()->size = Vec2{100, 100};
            tile->AddComponent<Image>()->color = Color{1, 1, 1, 1};
        }
        SceneObject* world = te.scenes().CreateObject("World");
        for (int i = 0; i < objects; ++i)
            world->AddChild(std::make_unique<SceneObject>("Thing"))->AddComponent<Marker>();
        te.Step(3);
        auto& ui = te.engine().Require<UiSystem>();
        const uint64_t layouts = ui.LayoutCount();
        te.Step(20);
        return Counts{te.scenes().UpdatesVisited(), ui.LayoutCount() - layouts};
    };
    const Counts few = idleFrames(100);
    const Counts many = idleFrames(10000);
    EXPECT_EQ(few.visited, 1u);
    EXPECT_EQ(many.visited, 1u);
    EXPECT_EQ(few.layouts, 0u);
    EXPECT_EQ(many.layouts, 0u);
}

TEST_F(IdleLoopTest, AMoveOrANewLayoutValueLaysTheCanvasOutAgain) {
    SceneObject* canvas = te_->scenes().CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    auto* tile = canvas->AddChild(std::make_unique<SceneObject>("Tile"));
    auto* box = tile->AddComponent<LayoutBox>();
    box->size = Vec2{100, 100};
    auto& ui = engine().Require<UiSystem>();
    const Rect first = ui.ScreenRect(*tile).value();
    tile->SetLocalPosition({50, 0, 0});
    EXPECT_EQ(ui.ScreenRect(*tile).value().x, first.x + 50);
    box->size = Vec2{200, 100};
    EXPECT_EQ(ui.ScreenRect(*tile).value().width, 200);
    tile->SetActive(false);
    EXPECT_FALSE(ui.ScreenRect(*tile).has_value());
}

}  // namespace
}  // namespace engine::test
