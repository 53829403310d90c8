// The real-time frame pacer on a clock of the test's own: when each frame
// starts, given when the frames end and when urgent hand-backs come.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/FramePacer.h"
#include "engine/core/WakeSignal.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using TimePoint = FramePacer::TimePoint;

// A clock that moves only when the pacer waits; an urgent hand-back, if one
// is set, comes at its time during a wait that reaches it.
struct TestClock {
    TimePoint now{};
    std::optional<TimePoint> urgentAt;
    std::vector<TimePoint> starts;  // when Pace returned

    FramePacer Pacer() {
        FramePacer::Clock c;
        c.now = [this] { return now; };
        c.waitUrgentUntil = [this](TimePoint t) {
            if (urgentAt && *urgentAt <= t) {
                now = std::max(now, *urgentAt);
                urgentAt.reset();
                return true;
            }
            now = t;
            return false;
        };
        return FramePacer(std::move(c), 16ms);
    }
    // A frame that takes `work`, then the pacer's wait. A hand-back that
    // came before the frame is picked up by it, as the engine's frame takes
    // the wake signal.
    void Frame(FramePacer& pacer, std::chrono::nanoseconds work) {
        if (urgentAt && *urgentAt <= now)
            urgentAt.reset();
        now += work;
        pacer.Pace();
        starts.push_back(now);
    }
};

TEST(FramePacerTest, FramesStartAFrameTimeApartUnlessOneRunsLong) {
    TestClock clock;
    FramePacer pacer = clock.Pacer();
    clock.Frame(pacer, 2ms);
    clock.Frame(pacer, 5ms);
    clock.Frame(pacer, 20ms);  // longer than its time: the next starts at once
    clock.Frame(pacer, 1ms);
    const TimePoint t0{};
    EXPECT_EQ(clock.starts, (std::vector<TimePoint>{t0 + 16ms, t0 + 32ms, t0 + 52ms, t0 + 68ms}));
}

TEST(FramePacerTest, AnUrgentHandBackStartsTheNextFrameAtOnceAndThePaceGoesOnFromThere) {
    TestClock clock;
    FramePacer pacer = clock.Pacer();
    const TimePoint t0{};
    clock.urgentAt = t0 + 5ms;
    clock.Frame(pacer, 2ms);  // the reply comes at 5 ms: the frame starts then
    clock.urgentAt = t0 + 7ms;
    clock.Frame(pacer, 1ms);  // the scene load it asked for, at 7 ms
    clock.Frame(pacer, 1ms);  // nothing urgent: a frame's time after the last start
    // One that came before a frame began is that frame's: the next one waits.
    clock.urgentAt = t0 + 22ms;
    clock.Frame(pacer, 1ms);
    EXPECT_EQ(clock.starts, (std::vector<TimePoint>{t0 + 5ms, t0 + 7ms, t0 + 23ms, t0 + 39ms}));
}

TEST(FramePacerTest, OnTheWakeSignalOnlyAnUrgentRaiseEndsTheWait) {
    auto wake = std::make_shared<WakeSignal>();
    wake->Raise(WakeUrgency::Normal);
    const auto soon = std::chrono::steady_clock::now() + 20ms;
    EXPECT_FALSE(wake->WaitUrgentUntil(soon)) << "a progress report is no reason to hurry";
    EXPECT_TRUE(wake->Take()) << "the wait leaves the raise for the frame";
    wake->Raise(WakeUrgency::Urgent);
    EXPECT_TRUE(wake->WaitUrgentUntil(std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(wake->Take());
    // A raise the frame took was handled by that frame.
    wake->Raise(WakeUrgency::Urgent);
    EXPECT_TRUE(wake->Take());
    EXPECT_FALSE(wake->WaitUrgentUntil(std::chrono::steady_clock::now() + 20ms));
    // From another thread, during the wait.
    std::thread raiser([&] {
        std::this_thread::sleep_for(5ms);
        wake->Raise(WakeUrgency::Urgent);
    });
    EXPECT_TRUE(wake->WaitUrgentUntil(std::chrono::steady_clock::now() + 10s));
    raiser.join();
}

}  // namespace
}  // namespace engine
