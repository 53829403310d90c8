/*
 * Runs engine::Tween in a test engine that steps 0.05 s a frame and looks at the objects between
 * frames. The tests start tweens with MoveLocalY and move time on with Step or AdvanceTime; the
 * completions count in completions_, which shows both whether and how often they ran. The cases
 * cover arrival, cancelling, a destroyed object and a tween started from a completion.
 */
#include <gtest/gtest.h>

#include "engine/tween/Tween.h"
#include "tests/harness/TestEngine.h"

namespace {

class TweenTest : public ::testing::Test {
  protected:
    // Static, since the constructor calls it to build e_ before any member exists.
    static engine::test::TestEngineOptions Step() {
        engine::test::TestEngineOptions o;
        o.step = 0.05;
        return o;
    }
    TweenTest() : e_(Step()) {
        bar_ = e_.scenes().CreateObject("Bar");
        // x and z are not zero, so a tween that overwrote them with 0 would be noticed.
        bar_->SetLocalPosition({7, 0, 2});
    }
    engine::Tween& tween() { return e_.engine().Require<engine::Tween>(); }
    engine::test::TestEngine e_;
    engine::SceneObject* bar_;
    int completions_ = 0;
};

TEST_F(TweenTest, ReachesItsTargetAtItsTimeAndIsLinearOnTheWay) {
    e_.Step();
    // From 0 to 150 in 1 s: a quarter of the time gives 37.5 and half gives 75.
    const engine::TweenId id = tween().MoveLocalY(*bar_, 150, 1.0f, [&] { ++completions_; });
    EXPECT_NE(id, 0);
    e_.AdvanceTime(0.25);
    EXPECT_NEAR(bar_->localPosition().y, 37.5f, 1e-3);
    e_.AdvanceTime(0.25);
    EXPECT_NEAR(bar_->localPosition().y, 75.0f, 1e-3);
    EXPECT_EQ(completions_, 0);
    e_.AdvanceTime(0.5);
    // Compared exactly, unlike the values on the way: at the end y must be the target itself, not
    // an interpolated value close to it.
    EXPECT_EQ(bar_->localPosition().y, 150.0f);
    EXPECT_EQ(completions_, 1);
    EXPECT_FALSE(tween().IsRunning(id));
    // Only y moves.
    EXPECT_EQ(bar_->localPosition().x, 7.0f);
    EXPECT_EQ(bar_->localPosition().z, 2.0f);
    e_.Step(5);
    EXPECT_EQ(completions_, 1);
}

// The frame clock is a sum of steps; here 20 steps of 0.05 s sum to a
// rounding less than 1 s, and the tween still arrives on the 20th frame.
TEST_F(TweenTest, ArrivesOnTheFrameThatReachesItsTime) {
    // How the sum rounds depends on where the clock starts. These 25 frames lead to a start from
    // which 20 more steps fall short of 1 s, which the ASSERT_LT below confirms.
    e_.Step(25);
    const double start = e_.engine().time().time;
    tween().MoveLocalY(*bar_, 100, 1.0f, [&] { ++completions_; });
    e_.Step(19);
    EXPECT_LT(bar_->localPosition().y, 100.0f);
    EXPECT_EQ(completions_, 0);
    e_.Step();
    ASSERT_LT(e_.engine().time().time - start, 1.0) << "the case needs a clock that falls short";
    EXPECT_EQ(bar_->localPosition().y, 100.0f);
    EXPECT_EQ(completions_, 1);
}

TEST_F(TweenTest, ACompletionThatCancelsAnotherArrivedTweenKeepsItsCompletionFromRunning) {
    auto* other = e_.scenes().CreateObject("Other");
    // Captured by reference and filled in after the lambda is made; the callback reads it in a
    // later frame, when the id is known.
    engine::TweenId second = 0;
    tween().MoveLocalY(*bar_, 10, 0.5f, [&] {
        ++completions_;
        tween().Cancel(*other, second);
    });
    second = tween().MoveLocalY(*other, 10, 0.5f, [&] { completions_ += 100; });
    // Both tweens last 0.5 s and arrive within this advance. The cancelled one has already put its
    // object at 10, so only its callback is dropped; had it run, completions_ would be 101.
    e_.AdvanceTime(0.6);
    EXPECT_EQ(completions_, 1);
    EXPECT_EQ(other->localPosition().y, 10.0f);
}

TEST_F(TweenTest, ACancelledTweenStopsWhereItWasWithoutItsCompletion) {
    e_.Step();
    bar_->SetLocalPosition({0, 150, 0});
    const engine::TweenId id = tween().MoveLocalY(*bar_, 0, 1.0f, [&] { ++completions_; });
    e_.AdvanceTime(0.5);
    // Half of the way from 150 to 0. Cancelling must neither jump to the target nor go back to the
    // start.
    const float stopped = bar_->localPosition().y;
    EXPECT_NEAR(stopped, 75.0f, 1e-3);
    tween().Cancel(*bar_, id);
    e_.AdvanceTime(1.0);
    EXPECT_EQ(bar_->localPosition().y, stopped);
    EXPECT_EQ(completions_, 0);
    EXPECT_EQ(tween().RunningCount(), 0u);
}

TEST_F(TweenTest, CancelNeedsTheTweensOwnObject) {
    auto* other = e_.scenes().CreateObject("Other");
    const engine::TweenId id = tween().MoveLocalY(*bar_, 10, 0.5f);
    // Neither call may stop the tween: the first pairs its id with the wrong object, the second
    // its object with an id that MoveLocalY did not return.
    tween().Cancel(*other, id);
    tween().Cancel(*bar_, id + 100);
    e_.AdvanceTime(0.6);
    EXPECT_EQ(bar_->localPosition().y, 10.0f);
}

TEST_F(TweenTest, AZeroTimeTweenArrivesAtTheNextFrame) {
    // A time of 0 is a case of its own, since a fraction of elapsed time over total time would
    // divide by zero.
    tween().MoveLocalY(*bar_, -150, 0.0f, [&] { ++completions_; });
    e_.Step();
    EXPECT_EQ(bar_->localPosition().y, -150.0f);
    EXPECT_EQ(completions_, 1);
}

TEST_F(TweenTest, ATweenOfADestroyedObjectEndsQuietly) {
    tween().MoveLocalY(*bar_, 100, 1.0f, [&] { ++completions_; });
    // One frame first, so that the tween is under way when its object goes.
    e_.Step();
    e_.scenes().Destroy(bar_);
    e_.Step(3);
    EXPECT_EQ(tween().RunningCount(), 0u);
    EXPECT_EQ(completions_, 0);
}

TEST_F(TweenTest, ACompletionMayStartTheNextTween) {
    // The second tween is started from inside the first one's completion, so Tween has to accept a
    // new tween while it finishes another. At 0.2 s each, both fit into the 0.5 s.
    tween().MoveLocalY(*bar_, 100, 0.2f,
                       [&] { tween().MoveLocalY(*bar_, 0, 0.2f, [&] { ++completions_; }); });
    e_.AdvanceTime(0.5);
    EXPECT_EQ(bar_->localPosition().y, 0.0f);
    EXPECT_EQ(completions_, 1);
}

}  // namespace
