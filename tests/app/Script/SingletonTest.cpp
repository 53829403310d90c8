/*
 * Checks how Singleton finds and remembers the one object of a type: Instance() searches the scene
 * for an active one, keeps what it found, and searches again when that object is destroyed. The
 * fixture adds Keepers to an engine of its own and counts the logged errors about a second one.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/Script/Singleton.h"
#include "tests/harness/TestEngine.h"

namespace {

// Each class passes itself as the template argument and so gets a base, and a cache, of its own: a
// cached Keeper does not show up in Other::Instance().
class Keeper : public app::Singleton<Keeper> {};
class Other : public app::Singleton<Other> {};

// The words are joined by no-break spaces (U+00A0); the same sentence with plain blanks would not
// be equal.
const std::string kTwoKeepers =
    "There\u00A0is\u00A0more\u00A0than\u00A0one\u00A0Keeper\u00A0in\u00A0the\u00A0scene.";

class SingletonTest : public ::testing::Test {
  protected:
    Keeper* AddKeeper(const std::string& name) {
        return e_.scenes().CreateObject(name)->AddComponent<Keeper>();
    }
    size_t TwoKeeperErrors() {
        size_t n = 0;
        for (const auto& l : e_.log().Lines()) {
            if (l.level == engine::LogLevel::Error && l.text == kTwoKeepers)
                ++n;
        }
        return n;
    }
    engine::test::TestEngine e_;
};

TEST_F(SingletonTest, NoneGivesNothingAndSearchesAgain) {
    EXPECT_EQ(Keeper::Instance(), nullptr);
    EXPECT_EQ(Keeper::Instance(), nullptr);
    Keeper* k = AddKeeper("k");
    // The two empty results before were not remembered.
    EXPECT_EQ(Keeper::Instance(), k);
    EXPECT_EQ(TwoKeeperErrors(), 0u);
}

TEST_F(SingletonTest, OneIsFoundOnceAndThenCached) {
    Keeper* k = AddKeeper("k");
    EXPECT_EQ(Keeper::Instance(), k);
    // Cached: no new search, so an inactive object is still returned.
    k->object().SetActive(false);
    EXPECT_EQ(Keeper::Instance(), k);
    EXPECT_EQ(Other::Instance(), nullptr);
}

TEST_F(SingletonTest, TwoLogOneErrorWithNoBreakSpacesAndKeepTheFirst) {
    Keeper* a = AddKeeper("a");
    Keeper* b = AddKeeper("b");
    Keeper* first = Keeper::Instance();
    // Which of the two is found first is left open; later calls must stay with it.
    EXPECT_TRUE(first == a || first == b);
    EXPECT_EQ(TwoKeeperErrors(), 1u);
    EXPECT_EQ(Keeper::Instance(), first);
    // The second call answered from the cache, so the error was not logged again.
    EXPECT_EQ(TwoKeeperErrors(), 1u);
}

TEST_F(SingletonTest, DestroyedCacheFindsTheNewObject) {
    Keeper* old = AddKeeper("old");
    ASSERT_EQ(Keeper::Instance(), old);
    e_.scenes().Destroy(&old->object());
    e_.Step();
    Keeper* fresh = AddKeeper("fresh");
    EXPECT_EQ(Keeper::Instance(), fresh);
}

TEST_F(SingletonTest, InactiveObjectIsNotFound) {
    Keeper* k = AddKeeper("k");
    k->object().SetActive(false);
    EXPECT_EQ(Keeper::Instance(), nullptr);
    k->object().SetActive(true);
    EXPECT_EQ(Keeper::Instance(), k);
}

}  // namespace
