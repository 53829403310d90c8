/*
 * Checks how integer arrays become text joined with underscores, are kept in the preference store
 * under a key, and are parsed back. The tests save through SaveArray and then read the store
 * directly, so the stored text is pinned as well as the round trip. Split is tried by itself on
 * texts that a save would not produce.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/Script/PrefArray.h"
#include "engine/storage/PreferenceStore.h"
#include "tests/harness/Must.h"
#include "tests/harness/TestEngine.h"

namespace {

using app::PrefArray;
using engine::test::Must;

TEST(PrefArrayTest, AFailedSaveIsLoggedAndReturned) {
    engine::test::TestEngine e;
    PrefArray pa;
    // This first value shows later that the refused save left the stored text as it was.
    Must(pa.SaveArray("Use", {1, 0}));
    // Another connection holds the write lock: the save cannot happen.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(engine::prefs().path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const engine::Result<void> refused = pa.SaveArray("Use", {0, 1});
    // The lock must be gone before the checks below, since the last save in this test has to
    // succeed on the same key.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    size_t errors = 0;
    for (const auto& line : e.log().Lines()) {
        // Matching at position 0 pins the start of the line and leaves the rest open; the
        // condition adds 1 or 0 to the count.
        errors +=
            line.level == engine::LogLevel::Error &&
            line.text.rfind("cannot save \"Use\": cannot set \"Use\" in preference store", 0) == 0;
    }
    EXPECT_EQ(errors, 1u);
    ASSERT_FALSE(refused);
    // A store locked by another connection is the file refusing a write.
    EXPECT_EQ(refused.error().kind, engine::ErrorKind::Io);
    EXPECT_EQ(refused.error().Text().rfind("cannot set \"Use\" in preference store", 0), 0u)
        << refused.error().Text();
    EXPECT_EQ(Must(engine::prefs().GetString("Use")), "1_0");
    Must(pa.SaveArray("Use", {0, 1}));
    EXPECT_EQ(Must(engine::prefs().GetString("Use")), "0_1");
}

TEST(PrefArrayTest, SavesAndLoadsThroughTheStore) {
    engine::test::TestEngine e;
    struct Case {
        std::vector<int32_t> data;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0}, "1_0_0"},
        {{-2, 5}, "-2_5"},
        {std::vector<int32_t>(11, 1), "1_1_1_1_1_1_1_1_1_1_1"},
        {{INT32_MIN, INT32_MAX}, "-2147483648_2147483647"},
    };
    PrefArray pa;
    for (const auto& c : cases) {
        Must(pa.SaveArray("Key", c.data));
        EXPECT_EQ(Must(engine::prefs().GetString("Key")), c.text);
        EXPECT_TRUE(Must(pa.KeyState("Key")));
        EXPECT_EQ(Must(pa.LoadArray("Key")), c.data) << c.text;
    }
    EXPECT_FALSE(Must(pa.KeyState("Other")));
    EXPECT_THROW(Must(pa.LoadArray("Other")), PrefArray::FormatError);
    // An empty array saves as empty text, which then fails to load: it does not come back as an
    // empty vector.
    Must(pa.SaveArray("Empty", {}));
    EXPECT_EQ(Must(engine::prefs().GetString("Empty")), "");
    EXPECT_THROW(Must(pa.LoadArray("Empty")), PrefArray::FormatError);
}

TEST(PrefArrayTest, ReadsStoredTexts) {
    struct Case {
        std::string text;
        std::vector<int32_t> data;
    };
    // Blanks around a number, a plus sign and leading zeros are accepted, so " 3 _\t4" gives {3,
    // 4}.
    const std::vector<Case> cases = {
        {"7", {7}},
        {"1_2_3_4_5_6_7_8_9_10_11_12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {" 3 _\t4", {3, 4}},
        {"+5_-0", {5, 0}},
        {"007", {7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrefArray::Split(c.text), c.data) << c.text;
}

TEST(PrefArrayTest, RejectsTextsThatAreNoArray) {
    // 2147483648 and -2147483649 lie one past either end of int32_t. "1 2" fails because its blank
    // is inside a part, not around it.
    for (const char* text : {"3__4", "3_", "_3", "x_1", "", " ", "2147483648", "-2147483649",
                             "1_99999999999", "1.5", "1 2", "+-1", "0x10", "1e3"}) {
        EXPECT_THROW(PrefArray::Split(text), PrefArray::FormatError) << '"' << text << '"';
    }
}

}  // namespace
