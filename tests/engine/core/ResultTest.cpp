/*
 * Exercises the result type, which carries either a value or an error, together with the error's
 * kind and its chained context text. A small helper that halves even numbers supplies both
 * outcomes for several tests. The death tests are built only when NDEBUG is not defined, as they
 * expect a broken invariant to abort the process.
 */
#include "engine/core/Result.h"

#include <gtest/gtest.h>

#include <memory>

namespace engine {
namespace {

Result<int> Half(int n) {
    if (n % 2 != 0)
        return Error{ErrorKind::BadData, std::to_string(n) + " is odd"};
    return n / 2;
}

TEST(Result, HoldsAValueOrAnErrorWithItsKindAndContext) {
    const Result<int> good = Half(8);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);

    const Result<int> bad = Half(3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::BadData);
    EXPECT_EQ(bad.error().Text(), "3 is odd");
}

TEST(Result, MovesAValueThatCannotBeCopied) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    // The result has to be moved from here: value() on a plain named result could not hand over
    // the pointer, since a unique_ptr has no copy.
    std::unique_ptr<int> taken = std::move(r).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);
}

TEST(Result, VoidResultsAreOkOrCarryTheError) {
    EXPECT_TRUE(Ok().ok());
    const Result<void> failed = Error{ErrorKind::Io, "cannot write x"};
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::Io);
}

TEST(Result, WithinPutsTheCallersContextInFrontAndKeepsTheKind) {
    const Error inner{ErrorKind::NotFound, "no such file"};
    const Error outer = inner.Within("cannot open /d/x");
    EXPECT_EQ(outer.kind, ErrorKind::NotFound);
    EXPECT_EQ(outer.Text(), "cannot open /d/x: no such file");
}

TEST(Result, EveryKindHasAName) {
    for (ErrorKind k : {ErrorKind::NotFound, ErrorKind::Io, ErrorKind::BadData,
                        ErrorKind::TooLarge, ErrorKind::Unsupported, ErrorKind::Network,
                        ErrorKind::Refused, ErrorKind::Usage})
        EXPECT_NE(ErrorKindName(k), "unknown");
}

#ifndef NDEBUG
TEST(AssertDeathTest, ABrokenInvariantAbortsNamingTheFileTheLineAndTheMessage) {
    // The pattern takes any line number, so edits above do not break it.
    EXPECT_DEATH(ENGINE_ASSERT(1 + 1 == 3, "arithmetic is broken"),
                 "ResultTest.cpp:[0-9]+: assertion failed: arithmetic is broken \\(1 \\+ 1 == 3\\)");
}

TEST(AssertDeathTest, ReadingTheValueOfAFailedResultAborts) {
    const Result<int> bad = Half(1);
    EXPECT_DEATH((void)bad.value(), "the value of a failed result was read");
}
#endif

}  // namespace
}  // namespace engine
