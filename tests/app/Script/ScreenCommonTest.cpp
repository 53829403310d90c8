/*
 * Checks helpers for screens: writing and reading the numbers in names, the folder of a unit, the
 * lookup of the data manager, and work put off until a click has played. The number helpers are
 * tested without an engine; the others use a TestEngine for its log, data directory, scenes and
 * clock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Script/AudioList.h"
#include "app/Script/ScreenCommon.h"
#include "engine/core/Engine.h"
#include "tests/harness/TestEngine.h"

namespace {

using namespace app::screen;

TEST(ScreenCommonTest, WritesNumbersWithTwoDigits) {
    EXPECT_EQ(TwoDigits(1), "01");
    EXPECT_EQ(TwoDigits(5), "05");
    EXPECT_EQ(TwoDigits(11), "11");
    EXPECT_EQ(TwoDigits(123), "123");
}

TEST(ScreenCommonTest, ReadsTheNumberInAPartOfAName) {
    struct Case {
        std::string name;
        size_t part;
        std::optional<int32_t> number;
    };
    // Parts are counted from 0 between underscores. Apart from blanks around it, the whole part
    // must be a number that fits int32_t: "3a", an empty part and a part past the end give
    // nullopt.
    const std::vector<Case> cases = {
        {"Unit_3", 1, 3},
        {"Unit_11_x", 1, 11},
        {"Chapter_Button_2", 2, 2},
        {"Chapter_Button_2_extra", 2, 2},
        {"Chapter_ 2 ", 1, 2},
        {"Unit_+4", 1, 4},
        {"Unit_-4", 1, -4},
        {"Unit", 1, std::nullopt},
        {"Unit_", 1, std::nullopt},
        {"Unit_x", 1, std::nullopt},
        {"Unit_3a", 1, std::nullopt},
        {"Chapter_2", 2, std::nullopt},
        {"Unit_99999999999", 1, std::nullopt},
        {"A_B_C", 0, std::nullopt},
        {"7_B", 0, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberInName(c.name, c.part), c.number) << c.name << " part " << c.part;
}

TEST(ScreenCommonTest, TheUnitFolderLiesInTheDataFolder) {
    engine::test::TestEngine e;
    EXPECT_EQ(UnitFolder(7), e.dataDir() + "/07");
}

TEST(ScreenCommonTest, AMissingDataManagerIsOneErrorNamingTheScreen) {
    engine::test::TestEngine e;
    EXPECT_EQ(FindDataManager("Init_Unit"), nullptr);
    EXPECT_TRUE(e.LogContains("Init_Unit: no active object \"DataManager\""));
}

TEST(ScreenCommonTest, TheWorkRunsOnceTheClickHasPlayedOutAndNotAfterItsOwnerIsGone) {
    engine::test::TestEngine e;
    ASSERT_TRUE(e.LoadScene("Main"));
    auto* list = e.scenes().FindFirstWithComponent<app::AudioList>();
    ASSERT_NE(list, nullptr);
    int runs = 0;
    PlayClickThen(*list, list, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    e.AdvanceTime(1.0);
    EXPECT_EQ(runs, 1);

    PlayClickThen(*list, list, [&] { ++runs; });
    // The owner goes while the click is still pending, so the same second that ran the work before
    // must now leave the count at 1.
    e.scenes().Destroy(&list->object());
    e.AdvanceTime(1.0);
    EXPECT_EQ(runs, 1);
}

}  // namespace
