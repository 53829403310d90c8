#include <gtest/gtest.h>

#include "engine/net/FileUrl.h"
#include "tests/engine/net/HttpTestFixture.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {
namespace {

TEST(FileUrlTest, PlainPathsStayAsTheyAre) {
    EXPECT_EQ(FileUrl("/data/05/PL_03_05_Chapter_02.mp4"),
              "file:///data/05/PL_03_05_Chapter_02.mp4");
    EXPECT_EQ(FileUrl("/a/b-c~d.e"), "file:///a/b-c~d.e");
}

TEST(FileUrlTest, OtherBytesArePercentEncoded) {
    EXPECT_EQ(FileUrl("/my clip%#?.mp4"), "file:///my%20clip%25%23%3F.mp4");
    // Each UTF-8 byte is encoded by itself: the first letter is the three bytes EC 98 81.
    EXPECT_EQ(FileUrl("/영상"), "file:///%EC%98%81%EC%83%81");
}

using FileUrlReadTest = HttpTestFixture;

TEST_F(FileUrlReadTest, TheClientReadsTheFileThatTheUrlNames) {
    // A raw # would start the URL's fragment and cut the name short.
    const std::string path = folder.Sub("a clip 100% #1?.bin");
    WriteFile(path, "the file's bytes");
    // The fixture's own FileUrl does not encode.
    auto request = client->Get(engine::FileUrl(path));
    ASSERT_TRUE(Finish(request));
    EXPECT_EQ(TextOf(request->error()), "");
    EXPECT_EQ(request->text(), "the file's bytes");
}

}  // namespace
}  // namespace engine::test
