/*
 * Checks the two parts of deciding whether a write fits: plain arithmetic on given byte counts,
 * and the free space read for a real folder. The first runs from a table without touching the
 * disk; the second uses a temporary folder and a path in it that was never made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/storage/FreeSpace.h"
#include "tests/engine/storage/TempFolder.h"

namespace engine {
namespace {

using testing_support::TempFolder;

TEST(FreeSpaceTest, RoomMeansTheBytesAndTheMarginFit) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t free, needed, margin;
        bool fits;
    };
    // Near 64 bits the sum matters: kMax + 1 would wrap to 0 and seem to fit, while (kMax - 5) + 5
    // is exactly kMax and does fit.
    const Case cases[] = {
        {100, 60, 40, true},     // exactly
        {100, 61, 40, false},    // one byte short
        {100, 0, 100, true},     // nothing to write, the margin alone
        {99, 0, 100, false},     // not even the margin
        {0, 0, 0, true},         // nothing asked of an empty disk
        {kMax, kMax, 1, false},  // a sum past 64 bits never fits
        {kMax, 1, kMax, false}, {kMax, kMax - 5, 5, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasRoomFor(c.free, c.needed, c.margin), c.fits)
            << c.free << " free, " << c.needed << " needed, margin " << c.margin;
    }
}

TEST(FreeSpaceTest, ReadsTheFreeSpaceOfAFolderAndFailsForAMissingOne) {
    TempFolder folder;
    const auto free = FreeBytes(folder.path());
    ASSERT_TRUE(free.ok()) << free.error().Text();
    EXPECT_GT(*free, 0u);
    const std::string missing = folder.path() + "/not-there";
    const auto none = FreeBytes(missing);
    ASSERT_FALSE(none.ok()) << "no error for a missing folder";
    EXPECT_EQ(none.error(),
              (Error{ErrorKind::NotFound, "cannot read the free space of \"" + missing +
                                              "\": No such file or directory"}));
}

}  // namespace
}  // namespace engine
