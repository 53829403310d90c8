#include <gtest/gtest.h>

#include "engine/core/PercentEncoding.h"

namespace engine {
namespace {

TEST(PercentDecode, TurnsEachEscapeBackIntoItsByte) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"plain/path.mp4", "plain/path.mp4"},
        {"my%20clip%25%23%3F.mp4", "my clip%#?.mp4"},
        {"%ec%98%81%EC%83%81", "영상"},  // either case of hex digits
        {"%2F", "/"},
        {"100%", "100%"},      // a "%" at the end stays
        {"%4", "%4"},          // so does one with a single digit
        {"%zz%4g", "%zz%4g"},  // and one without hex digits
        {"%%41", "%A"},        // the first "%" stays, the escape after it decodes
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentDecode(c.text), c.decoded) << c.text;
    EXPECT_EQ(PercentDecode(std::string_view("%00x")), std::string("\0x", 2));
}

TEST(PercentDecode, UndoesPercentEncodeForEveryByte) {
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    for (Slashes slashes : {Slashes::Keep, Slashes::Encode})
        EXPECT_EQ(PercentDecode(PercentEncode(every, slashes)), every);
}

}  // namespace
}  // namespace engine
