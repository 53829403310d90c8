/*
 * Checks that ProgressBar holds its whole-number value inside its range, derives the fill from it,
 * and holds a fill set directly between 0 and 1. A new bar runs from 0 to 100, which the tests
 * rely on until they call SetRange.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ui/ProgressBar.h"

namespace {

TEST(ProgressBarTest, TheCurrentValueStaysInItsRangeAndSetsTheFill) {
    engine::ProgressBar bar;
    struct Case {
        int set;
        int current;
        float fill;
    };
    for (auto c : {Case{0, 0, 0.0f}, Case{42, 42, 0.42f}, Case{100, 100, 1.0f},
                   Case{120, 100, 1.0f}, Case{-5, 0, 0.0f}}) {
        bar.SetCurrentValue(c.set);
        EXPECT_EQ(bar.currentValue(), c.current) << c.set;
        EXPECT_FLOAT_EQ(bar.fillAmount(), c.fill) << c.set;
    }
}

TEST(ProgressBarTest, ChangesByWholeStepsHeldInRange) {
    // Progress 0.2, 0.4 and 0.6 as whole percentages: 20 + 40 + 60 stops at 100.
    engine::ProgressBar bar;
    for (float p : {0.2f, 0.4f, 0.6f})
        bar.ChangeValue(static_cast<int>(p * 100));
    EXPECT_EQ(bar.currentValue(), 100);
    // The largest steps an int can hold must still stop at the ends of the range.
    bar.ChangeValue(std::numeric_limits<int>::min());
    EXPECT_EQ(bar.currentValue(), 0);
    bar.ChangeValue(std::numeric_limits<int>::max());
    EXPECT_EQ(bar.currentValue(), 100);
}

TEST(ProgressBarTest, TheFillIsAFractionOnItsOwn) {
    engine::ProgressBar bar;
    bar.SetCurrentValue(0);
    // The fill does not write back: the value stays 0.
    bar.SetFillAmount(0.5f);
    EXPECT_EQ(bar.fillAmount(), 0.5f);
    EXPECT_EQ(bar.currentValue(), 0);
    bar.SetFillAmount(1.5f);
    EXPECT_EQ(bar.fillAmount(), 1.0f);
    bar.SetFillAmount(-0.1f);
    EXPECT_EQ(bar.fillAmount(), 0.0f);
    // NaN compares false with every number, so a clamp made of plain comparisons could let it
    // through.
    bar.SetFillAmount(std::nanf(""));
    EXPECT_EQ(bar.fillAmount(), 0.0f);
}

TEST(ProgressBarTest, ARangeChangeKeepsTheValueInside) {
    engine::ProgressBar bar;
    bar.SetCurrentValue(80);
    // 80 is cut to the new maximum, and (50 - 10) / (50 - 10) fills the bar.
    bar.SetRange(10, 50);
    EXPECT_EQ(bar.currentValue(), 50);
    EXPECT_FLOAT_EQ(bar.fillAmount(), 1.0f);
    bar.SetRange(60, 20);  // inverted: an empty range at 60
    EXPECT_EQ(bar.maximum(), 60);
    EXPECT_EQ(bar.currentValue(), 60);
    // With minimum and maximum equal the fraction would be 0 / 0, so the fill has to be 0 by rule.
    EXPECT_EQ(bar.fillAmount(), 0.0f);
}

}  // namespace
