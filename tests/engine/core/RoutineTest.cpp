/*
 * Drives component routines, written as coroutines, through the engine's frames. A routine runs to
 * its first wait inside the start call; later frames resume it, and each note it leaves carries
 * the frame number of that moment. The tests step the engine by a known number of frames and
 * compare the notes. Many of them step once before starting a routine, so it starts in frame 1 and
 * the first resume falls in frame 2.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/CoreFixture.h"

namespace engine::test {
namespace {

// A component whose routines note what they did, and in which frame.
class Runner : public Component {
  public:
    std::vector<std::string> notes;
    // The frame count is read at the moment of the call, so a note made between two steps carries
    // the frame that ran last.
    void Note(const std::string& what) {
        notes.push_back(what + "@" + std::to_string(Engine::Current().time().frameCount));
    }

    Routine Seconds(double s) {
        Note("begin");
        co_await WaitSeconds{s};
        Note("after");
    }
    Routine NextFrames(int n) {
        for (int i = 0; i < n; ++i) {
            co_await WaitNextFrame{};
            Note("frame");
        }
    }
    Routine EndOfFrame() {
        co_await WaitEndOfFrame{};
        Note("eof");
        co_await WaitEndOfFrame{};
        Note("eof");
    }
    Routine Until(bool* flag) {
        // The lambda copies the pointer, not the flag, so a change made between frames is seen at
        // the next poll. The flag must outlive the routine.
        co_await WaitUntil{[flag] { return *flag; }};
        Note("until");
    }
    Routine Child() {
        Note("child");
        co_await WaitNextFrame{};
        Note("child done");
    }
    Routine Parent() {
        Note("parent");
        co_await Child();
        Note("parent done");
    }
    // The tag is taken by value, so the coroutine holds its own copy after the caller's temporary
    // string is gone.
    Routine Forever(std::string tag) {
        for (;;) {
            co_await WaitNextFrame{};
            Note(tag);
        }
    }
    Routine Throws() {
        // Waiting first puts the throw into a later frame's resume instead of the start call.
        co_await WaitNextFrame{};
        throw std::runtime_error("routine failed");
    }
};

class RoutineTest : public CoreFixture {
  protected:
    void SetUp() override {
        CoreFixture::SetUp();
        object = scenes().CreateObject("Runner");
        runner = object->AddComponent<Runner>();
    }
    SceneObject* object = nullptr;
    Runner* runner = nullptr;
};

TEST_F(RoutineTest, FirstStepsRunInsideTheStartCall) {
    Step();  // frame 1
    runner->StartRoutine(runner->Seconds(0.25));
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"begin@1"}));
}

TEST_F(RoutineTest, SecondsWaitOnTheEngineClock) {
    Step();  // frame 1, time 0; the step is 0.1 s
    // The wait ends in the first frame at or past its time: 0.25 s falls between frame 3 (0.2 s)
    // and frame 4 (0.3 s).
    runner->StartRoutine(runner->Seconds(0.25));
    Step(2);  // frames 2 and 3: 0.1 and 0.2 s
    EXPECT_EQ(runner->notes.size(), 1u);
    Step();  // frame 4: 0.3 s
    EXPECT_EQ(runner->notes.back(), "after@4");
}

TEST_F(RoutineTest, ZeroSecondsStillWaitsForTheNextFrame) {
    Step();
    runner->StartRoutine(runner->Seconds(0));
    EXPECT_EQ(runner->notes.size(), 1u);
    Step();
    EXPECT_EQ(runner->notes.back(), "after@2");
}

TEST_F(RoutineTest, NextFrameResumesOncePerFrame) {
    Step();
    runner->StartRoutine(runner->NextFrames(3));
    // Frames 2 to 5 run, one more than the routine has waits, so a resume too many would show as a
    // fourth note.
    Step(4);
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"frame@2", "frame@3", "frame@4"}));
}

TEST_F(RoutineTest, EndOfFrameResumesInTheSameFrameThenEachFrame) {
    Step();
    runner->StartRoutine(runner->EndOfFrame());
    EXPECT_TRUE(runner->notes.empty());
    Step();
    // Started between frames: the first end of frame is frame 2's.
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"eof@2"}));
    Step();
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"eof@2", "eof@3"}));
}

TEST_F(RoutineTest, ConditionsArePolledFromTheNextFrame) {
    // The condition already holds at the start, yet the routine must not go on inside the start
    // call.
    bool flag = true;
    Step();
    runner->StartRoutine(runner->Until(&flag));
    EXPECT_TRUE(runner->notes.empty());
    Step();
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"until@2"}));

    bool later = false;
    runner->notes.clear();
    runner->StartRoutine(runner->Until(&later));
    // Frames 3 to 5 poll a false flag; it turns true between frames, so frame 6 is the first to
    // see it.
    Step(3);
    EXPECT_TRUE(runner->notes.empty());
    later = true;
    Step();
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"until@6"}));
}

TEST_F(RoutineTest, AwaitingAnotherRoutineContinuesRightAfterItEnds) {
    Step();
    // The child's first step runs inside the parent's, and the parent goes on in the very frame in
    // which the child ends, with no extra frame between them.
    RoutineHandle h = runner->StartRoutine(runner->Parent());
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"parent@1", "child@1"}));
    Step();
    EXPECT_EQ(runner->notes,
              (std::vector<std::string>{"parent@1", "child@1", "child done@2", "parent done@2"}));
    EXPECT_TRUE(h.isDone());
}

TEST_F(RoutineTest, AwaitingAHandleOfAnotherComponentsRoutine) {
    struct Waiter : Component {
        RoutineHandle other;
        bool resumed = false;
        Routine Wait() {
            co_await other;
            resumed = true;
        }
    };
    auto* waiter = scenes().CreateObject("Waiter")->AddComponent<Waiter>();
    Step();
    // The handle must be stored before Wait starts, because Wait reads it within its start call.
    // The awaited routine is already running by then and ends in frame 3, the second of the two
    // steps below.
    waiter->other = runner->StartRoutine(runner->NextFrames(2));
    waiter->StartRoutine(waiter->Wait());
    Step(2);
    EXPECT_TRUE(waiter->resumed);
}

TEST_F(RoutineTest, StopByNameLeavesRoutinesOfOtherNamesRunning) {
    Step();
    runner->StartRoutine("A", runner->Forever("a"));
    // Two routines share one name, and a stop by that name has to end both.
    runner->StartRoutine("A", runner->Forever("a2"));
    runner->StartRoutine("B", runner->Forever("b"));
    Step();
    runner->StopRoutine("A");
    runner->notes.clear();
    Step(2);
    EXPECT_EQ(runner->notes, (std::vector<std::string>{"b@3", "b@4"}));
    EXPECT_EQ(engine_->routines().ActiveCount(runner), 1u);

    // Stopping all of a component leaves other components' routines running.
    auto* other = scenes().CreateObject("Other")->AddComponent<Runner>();
    other->StartRoutine("B", other->Forever("o"));
    // This one has no name to be stopped by, so only stopping all of them reaches it.
    runner->StartRoutine(runner->Forever("unnamed"));
    runner->StopAllRoutines();
    runner->notes.clear();
    Step();
    EXPECT_TRUE(runner->notes.empty());
    EXPECT_EQ(other->notes, (std::vector<std::string>{"o@5"}));
    EXPECT_EQ(engine_->routines().ActiveCount(runner), 0u);
}

TEST_F(RoutineTest, StoppingItselfMarksItAndItRunsToItsNextWait) {
    struct SelfStopper : Component {
        std::vector<std::string> notes;
        Routine Run() {
            co_await WaitNextFrame{};
            StopRoutine("Run");
            notes.push_back("after stop");  // still runs: stopping only marks
            // The stop takes hold at this wait, so the note below is not reached, although three
            // frames run.
            co_await WaitNextFrame{};
            notes.push_back("never");
        }
    };
    auto* s = scenes().CreateObject("S")->AddComponent<SelfStopper>();
    Step();
    s->StartRoutine("Run", s->Run());
    Step(3);
    EXPECT_EQ(s->notes, (std::vector<std::string>{"after stop"}));
}

TEST_F(RoutineTest, RoutinesEndWhenTheirObjectIsDeactivatedOrDestroyed) {
    Step();
    runner->StartRoutine(runner->Forever("x"));
    Step();
    object->SetActive(false);
    // Switching the object back on must not revive the routine: deactivation has ended it, not
    // paused it.
    object->SetActive(true);
    runner->notes.clear();
    Step(2);
    EXPECT_TRUE(runner->notes.empty());

    runner->StartRoutine(runner->Forever("y"));
    scenes().Destroy(object);
    Step();
    EXPECT_EQ(engine_->routines().ActiveCount(), 0u);
}

TEST_F(RoutineTest, AnInactiveObjectCannotStartRoutinesAndTheFailureIsCounted) {
    object->SetActive(false);
    const size_t before = engine_->FailureCount();
    RoutineHandle h = runner->StartRoutine(runner->Forever("z"));
    EXPECT_FALSE(h);
    EXPECT_TRUE(sink_->Contains("is not active"));
    EXPECT_EQ(engine_->FailureCount(), before + 1);
}

TEST_F(RoutineTest, StartByRegisteredNameWithOneArgument) {
    struct Named : Component {
        int got = -1;
        Routine Take(int v) {
            got = v;
            co_return;
        }
        static void Reflect(TypeBuilder<Named>& t) { t.RoutineMethod("Take", &Named::Take); }
    };
    TypeRegistry::Global().Add<Named>("NamedRoutineProbe");
    auto* n = scenes().CreateObject("N")->AddComponent<Named>();
    // This form looks the routine up by the name given in Reflect and passes the value as its
    // argument. Take has no wait, so it finishes inside the call and needs no frame.
    n->StartRoutine(std::string_view("Take"), Value(7));
    EXPECT_EQ(n->got, 7);
}

TEST_F(RoutineTest, AnExceptionEndsTheRoutineAndIsReported) {
    Step();
    RoutineHandle h = runner->StartRoutine(runner->Throws());
    // The exception is caught within the frame: the step returns normally, and the failure shows
    // in the count and the log.
    Step();
    EXPECT_TRUE(h.isDone());
    EXPECT_EQ(engine_->FailureCount(), 1u);
    EXPECT_TRUE(sink_->Contains("routine failed"));
}

}  // namespace
}  // namespace engine::test
