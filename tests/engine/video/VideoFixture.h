/*
 * Gives the video player tests an engine that advances only when told to, and a recorder for what
 * a player raises. A test makes a player, usually with a PlayerEvents attached, sets its URL and
 * then runs frames through Step or StepUntil. The event handlers fill the recorder, which the test
 * reads between frames.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/video/VideoPlayer.h"
#include "engine/video/VideoService.h"
#include "tests/engine/video/TestAudioOutput.h"

namespace engine::test {

inline std::string Media(const std::string& name) {
    return std::string(VIDEO_FIXTURES_DIR) + "/" + name;
}

// What a player raised, in order.
struct PlayerEvents {
    std::vector<std::string> order;
    int prepared = 0;
    int loopPoints = 0;
    int seeks = 0;
    std::vector<std::string> errors;

    // Every event comes on the thread that runs the frames.
    std::thread::id mainThread = std::this_thread::get_id();
    // The thread that constructs the recorder counts as the main one, so construct it on the
    // thread that calls RunFrame.
    void OnMainThread() const { EXPECT_EQ(std::this_thread::get_id(), mainThread); }

    // The handlers keep a pointer to this object and are not removed here, so it must neither move
    // nor die while the player can raise events.
    void Attach(VideoPlayer& p) {
        p.prepared.Add([this](VideoPlayer*) {
            OnMainThread();
            ++prepared;
            order.push_back("prepared");
        });
        p.loopPointReached.Add([this](VideoPlayer*) {
            OnMainThread();
            ++loopPoints;
            order.push_back("loop");
        });
        p.seekCompleted.Add([this](VideoPlayer*) {
            OnMainThread();
            ++seeks;
            order.push_back("seek");
        });
        p.errorReceived.Add([this](VideoPlayer*, const std::string& m) {
            OnMainThread();
            errors.push_back(m);
            order.push_back("error");
        });
    }
};

// A bare engine on the virtual clock with the video service, and, when
// asked, a test audio output.
class VideoFixture : public ::testing::Test {
  protected:
    void StartEngine(double step = 1.0 / 30.0, bool withAudio = false) {
        EngineConfig config;
        // With a fixed step of 1/30 s, a step matches one picture of a 30 fps file and tests can
        // expect exact frame numbers.
        config.clock = ClockMode::Virtual;
        config.fixedStep = step;
        engine_ = std::make_unique<Engine>(config);
        sink_ = std::make_shared<MemoryLogSink>();
        engine_->log().AddSink(sink_);
        engine_->AddService(std::make_unique<VideoService>());
        if (withAudio)
            audio_ = engine_->AddService(std::make_unique<TestAudioOutput>());
    }
    void SetUp() override { StartEngine(); }
    void TearDown() override { engine_.reset(); }

    VideoPlayer* MakePlayer(PlayerEvents* events = nullptr) {
        auto* p = engine_->scenes().CreateObject("Video")->AddComponent<VideoPlayer>();
        if (events)
            events->Attach(*p);
        return p;
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            engine_->RunFrame();
    }
    // The condition is tested before each frame and once after the last, so one that already holds
    // runs no frame. The default of 900 frames is 30 s of virtual time.
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 900) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done())
                return true;
            engine_->RunFrame();
        }
        return done();
    }

    std::unique_ptr<Engine> engine_;
    std::shared_ptr<MemoryLogSink> sink_;
    // Owned by the engine, so it is valid only while the engine lives; null when no audio was
    // asked for.
    TestAudioOutput* audio_ = nullptr;
};

}  // namespace engine::test
