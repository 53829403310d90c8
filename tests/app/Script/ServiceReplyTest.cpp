// The version and unit-list replies read on their own, without an engine or
// a server: what is usable, what is not and why, and which update addresses
// may reach the system's URL handler.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Script/UnitListReply.h"
#include "app/Script/VersionReply.h"

namespace app {
namespace {

// A reply text that must be refused, with the exact reason expected; both the version and the
// unit-list suites use it. The name becomes part of a test name, so gtest allows only letters,
// digits and underscores in it, and it must be unique within its suite.
struct UnusableCase {
    const char* name;
    std::string text;
    const char* why;
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter; without it a
// failure would show the bytes of the struct.
void PrintTo(const UnusableCase& c, std::ostream* os) {
    *os << c.name;
}

// Given as the last argument when the suites are instantiated, so that a test is named after its
// case and not after a running index.
std::string CaseName(const ::testing::TestParamInfo<UnusableCase>& info) {
    return info.param.name;
}

TEST(VersionReplyTest, ReadsTheVersionAsANumberOrAsText) {
    // Version may be a JSON number or a text that holds one. Blanks around the digits and a plus
    // sign are accepted, so " +7 " reads as 7, and further keys such as "other" do no harm.
    const struct {
        std::string text;
        int64_t version;
        std::string url;
    } cases[] = {
        {R"({"Version": 25, "upDataURL": "https://store.example/new"})", 25,
         "https://store.example/new"},
        {R"({"Version": "24", "upDataURL": "https://store.example/same"})", 24,
         "https://store.example/same"},
        {R"({"Version": " +7 ", "upDataURL": "u", "other": [1, 2]})", 7, "u"},
        {R"({"Version": -3, "upDataURL": "market://details?id=x"})", -3, "market://details?id=x"},
        // A non-text address is kept in its JSON form; the address check then refuses it.
        {R"({"Version": 1, "upDataURL": {"a": 1}})", 1, R"({"a":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto reply = VersionReply::Read(c.text, &why);
        // ASSERT and not EXPECT, since the lines below dereference the reply.
        ASSERT_TRUE(reply.has_value()) << why;
        EXPECT_EQ(reply->version, c.version);
        EXPECT_EQ(reply->upDataURL, c.url);
        // A successful read must not leave a reason behind.
        EXPECT_EQ(why, "");
    }
}

// Carries no state: it ties the parameter type to a suite name, which TEST_P and
// INSTANTIATE_TEST_SUITE_P must both use.
class VersionReplyUnusableTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(VersionReplyUnusableTest, IsRefusedWithItsReason) {
    const UnusableCase& c = GetParam();
    std::string why;
    EXPECT_FALSE(VersionReply::Read(c.text, &why).has_value());
    EXPECT_EQ(why, c.why);
    // The reason is optional.
    EXPECT_FALSE(VersionReply::Read(c.text).has_value());
}

// The reason quotes the value in its JSON form, so the text "24.5" shows its quotes and the number
// 24.5 has none. A null address counts as a missing one. The Version of twenty nines does not fit
// into int64 and is refused like any other text that is no whole number. The Version of 100
// letters is cut short and ends in three dots, without its closing quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionReplyUnusableTest,
    ::testing::Values(
        UnusableCase{"NoUpDataURL", R"({"Version": 25})", "the reply has no \"upDataURL\""},
        UnusableCase{"NullUpDataURL", R"({"Version": 24, "upDataURL": null})",
                     "the reply has no \"upDataURL\""},
        UnusableCase{"NoVersion", R"({"upDataURL": "https://store.example/x"})",
                     "the reply has no \"Version\""},
        UnusableCase{"VersionNotWhole", R"({"Version": "24.5", "upDataURL": "u"})",
                     "the reply's \"Version\" \"24.5\" is not a whole number"},
        UnusableCase{"VersionFraction", R"({"Version": 24.5, "upDataURL": "u"})",
                     "the reply's \"Version\" 24.5 is not a whole number"},
        UnusableCase{"VersionText", R"({"Version": "new", "upDataURL": "u"})",
                     "the reply's \"Version\" \"new\" is not a whole number"},
        UnusableCase{"VersionTooLarge", R"({"Version": "99999999999999999999", "upDataURL": "u"})",
                     "the reply's \"Version\" \"99999999999999999999\" is not a whole number"},
        UnusableCase{"VersionTrue", R"({"Version": true, "upDataURL": "u"})",
                     "the reply's \"Version\" true is not a whole number"},
        UnusableCase{
            "LongVersionIsClipped",
            R"({"Version": ")" + std::string(100, 'x') + R"(", "upDataURL": "u"})",
            "the reply's \"Version\" \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            "xxxxxxx... is not a whole number"},
        UnusableCase{"NotJson", R"({"Version": 25,)", "the reply is not JSON"},
        UnusableCase{"ArrayReply", R"([{"Version": 25, "upDataURL": "u"}])",
                     "the reply is not a JSON object"},
        UnusableCase{"TextReply", R"("25")", "the reply is not a JSON object"},
        UnusableCase{"EmptyReply", "", "the reply is empty"}),
    CaseName);

TEST(VersionReplyTest, StoreAddressesAreWebAndStorePagesOnly) {
    // The scheme decides, and its case does not matter, as HTTPS shows; the host and the rest of
    // the address are not held against a list.
    for (const char* ok :
         {"https://store.example/app", "http://store.example/app", "HTTPS://store.example",
          "market://details?id=kr.pomlaro.level3", "itms-apps://itunes.example/app/id1",
          "itms-appss://itunes.example/app/id1"}) {
        EXPECT_TRUE(VersionReply::IsStoreAddress(ok)) << ok;
    }
    // Besides foreign schemes this covers addresses without a usable one: ":" and "://x" have an
    // empty scheme and store.example/app has none. The last entry is the kind of JSON text that
    // Read keeps for an address that is no text.
    for (const char* bad : {"file:///etc/passwd", "intent://scan#Intent;end", "javascript:alert(1)",
                            "content://settings", "", ":", "://x", "store.example/app", "tel:123",
                            "data:text/html,x", R"({"a":1})"}) {
        EXPECT_FALSE(VersionReply::IsStoreAddress(bad)) << bad;
    }
}

// BookNum is not in the reply: it is the element's position counted from 1, so the record at index
// 0 has "1". The records and the use flags run in parallel, index by index.
TEST(UnitListReplyTest, OneRecordAndOneFlagPerElementInReplyOrder) {
    const auto reply = UnitListReply::Read(
        R"([{"Url": "http://h/content", "Path": "/unit01/", "use": true},
            {"Url": "http://h/content", "Path": "/unit02/", "use": "false"},
            {"Url": "http://h/content", "Path": "/unit03/", "use": "true", "extra": 1}])");
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->records.size(), 3u);
    EXPECT_EQ(reply->use, (std::vector<int32_t>{1, 0, 1}));
    const char* use[] = {"true", "false", "true"};
    for (size_t i = 0; i < 3; ++i) {
        const BookRecord& r = reply->records[i];
        // The four keys are BookNum, Url, Path and use; "extra" in the third element is not taken
        // over.
        EXPECT_EQ(r.size(), 4u);
        EXPECT_EQ(r.at("BookNum"), std::to_string(i + 1));
        EXPECT_EQ(r.at("Url"), "http://h/content");
        EXPECT_EQ(r.at("Path"), "/unit0" + std::to_string(i + 1) + "/");
        // The record holds use as text without quotes, so the boolean true and the text "true"
        // both end up as "true".
        EXPECT_EQ(r.at("use"), use[i]);
    }
}

TEST(UnitListReplyTest, UseFlagsAndMissingKeys) {
    const auto reply = UnitListReply::Read(
        R"([{"Url": "u", "Path": "p", "use": " true "}, {"use": "TRUE"},
            {"use": true}, {"use": 1}, {"Url": null}, {"Url": 5, "Path": ["a"]}, "text"])");
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->records.size(), 7u);
    // Trimmed, the first element's " true " counts, and so does the boolean in the third. "TRUE"
    // and the number 1 do not, nor does a missing use.
    EXPECT_EQ(reply->use, (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0}));
    // Trimming serves the flag alone; the record keeps the blanks.
    EXPECT_EQ(reply->records[0].at("use"), " true ");
    EXPECT_EQ(reply->records[1].at("Url"), std::nullopt);
    EXPECT_EQ(reply->records[3].at("use"), "1");
    // The reply has Url as null here, which reads the same as a key that is absent.
    EXPECT_EQ(reply->records[4].at("Url"), std::nullopt);
    EXPECT_EQ(reply->records[4].at("use"), std::nullopt);
    // Values that are no text are kept in their JSON form: the number 5 becomes "5" and the array
    // stays an array in writing.
    EXPECT_EQ(reply->records[5].at("Url"), "5");
    EXPECT_EQ(reply->records[5].at("Path"), R"(["a"])");
    // An element that is no object has no keys, but keeps its place.
    EXPECT_EQ(reply->records[6].at("BookNum"), "7");
    EXPECT_EQ(reply->records[6].at("Url"), std::nullopt);
}

TEST(UnitListReplyTest, MoreElementsThanUnitsAreAllKept) {
    // Builds an array of twelve equal objects, with a comma before each one but the first.
    std::string list = "[";
    for (int i = 0; i < 12; ++i)
        list += std::string(i ? "," : "") + R"({"use": true})";
    const auto reply = UnitListReply::Read(list + "]");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->records.size(), 12u);
    EXPECT_EQ(reply->records.back().at("BookNum"), "12");
}

TEST(UnitListReplyTest, TheUseFlagIsTheQuotelessTrimmedTextTrue) {
    // UseFlag takes the JSON text of the value. Quotes are dropped at the two ends, even doubled
    // ones, but not in the middle, so ""true"" gives 1 and "tr"ue" gives 0. These are raw
    // literals, so the \n is a backslash and an n, which remain after trimming and make that case
    // 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"true", 1},      {R"("true")", 1},   {R"(" true ")", 1}, {R"("	true\n")", 0},
        {R"("True")", 0}, {R"("TRUE")", 0},   {"false", 0},       {"1", 0},
        {"", 0},          {R"(""true"")", 1}, {"null", 0},        {R"("tr"ue")", 0},
    };
    for (const auto& [json, flag] : cases) {
        EXPECT_EQ(UnitListReply::UseFlag(json), flag) << json;
    }
}

// A fixture of its own keeps these cases apart from the version cases, although the parameter type
// is the same.
class UnitListReplyUnusableTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnitListReplyUnusableTest, IsRefusedWithItsReason) {
    const UnusableCase& c = GetParam();
    std::string why;
    EXPECT_FALSE(UnitListReply::Read(c.text, &why).has_value());
    EXPECT_EQ(why, c.why);
}

// Broken JSON and valid JSON of the wrong kind have different reasons. An empty array is refused
// as well, so a caller that gets a reply can count on at least one record.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitListReplyUnusableTest,
    ::testing::Values(UnusableCase{"EmptyArray", "[]", "the reply's array has no elements"},
                      UnusableCase{"EmptyReply", "", "the reply is empty"},
                      UnusableCase{"NotJson", "[{", "the reply is not JSON"},
                      UnusableCase{"ObjectReply", R"({"use": true})",
                                   "the reply is not a JSON array"},
                      UnusableCase{"NumberReply", "3", "the reply is not a JSON array"}),
    CaseName);

}  // namespace
}  // namespace app
