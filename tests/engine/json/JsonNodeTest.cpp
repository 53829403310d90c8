/*
 * Parses JSON text into nodes and checks what they report: kind, value, JSON text, number of
 * entries and presence of keys. The main table parses a text, walks from the root to one node with
 * Follow, and compares that node's three readings. Further tests cover text that must be refused,
 * including the exact nesting limit, and nodes used after their source text and root are gone.
 * Failed lookups give a Missing node rather than an error, so a walk can go on past them.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "engine/json/JsonNode.h"

namespace engine {
namespace {

using Step = std::variant<std::string, size_t>;

// Replaces its own copy of the node at each step: a string step looks up a key and a size_t step
// an index. An empty path returns the node it was given, which is how the table tests a root.
JsonNode Follow(JsonNode node, const std::vector<Step>& path) {
    for (const Step& step : path) {
        node = std::holds_alternative<std::string>(step) ? node[std::get<std::string>(step)]
                                                         : node[std::get<size_t>(step)];
    }
    return node;
}

struct NodeCase {
    const char* name;
    std::string text;
    std::vector<Step> path;
    JsonKind kind;
    // For text this is the decoded content without quotes, for numbers the spelling in the source,
    // and for arrays, objects and missing nodes it is empty.
    std::string value;
    // The node written back without blanks between tokens. It is empty for a missing node, while a
    // null gives "null".
    std::string json;
};

TEST(JsonNodeTest, ValueAndJsonTextOfNodes) {
    // Indexes are written as size_t{0} because a plain int literal is not one of the types a Step
    // can hold.
    const NodeCase cases[] = {
        // The two spellings of the unit list's "use" flag.
        {"text true", R"({"use":"true"})", {"use"}, JsonKind::String, "true", R"("true")"},
        {"literal true", R"({"use":true})", {"use"}, JsonKind::Bool, "true", "true"},
        {"literal false", R"({"use":false})", {"use"}, JsonKind::Bool, "false", "false"},
        {"null", R"({"Url":null})", {"Url"}, JsonKind::Null, "null", "null"},
        {"text with blanks",
         R"({"use":" true "})",
         {"use"},
         JsonKind::String,
         " true ",
         R"(" true ")"},

        {"integer", R"({"Version":24})", {"Version"}, JsonKind::Number, "24", "24"},
        {"numeric text", R"({"Version":"24"})", {"Version"}, JsonKind::String, "24", R"("24")"},
        {"trailing zero", "[2.50]", {size_t{0}}, JsonKind::Number, "2.50", "2.50"},
        {"exponent", "[1e3]", {size_t{0}}, JsonKind::Number, "1e3", "1e3"},
        {"signed exponent", "[-1.5E+07]", {size_t{0}}, JsonKind::Number, "-1.5E+07", "-1.5E+07"},
        {"minus zero", "[-0]", {size_t{0}}, JsonKind::Number, "-0", "-0"},
        {"negative", "[-12]", {size_t{0}}, JsonKind::Number, "-12", "-12"},
        {"past 64 bits",
         "[123456789012345678901234567890]",
         {size_t{0}},
         JsonKind::Number,
         "123456789012345678901234567890",
         "123456789012345678901234567890"},
        {"number root", " 41 ", {}, JsonKind::Number, "41", "41"},

        {"escapes",
         R"(["q\"b\\s\/n\nt\tu\u0041"])",
         {size_t{0}},
         JsonKind::String,
         "q\"b\\s/n\nt\tuA",
         R"("q\"b\\s/n\nt\tuA")"},
        {"control characters",
         R"(["\u0001\b\f\r"])",
         {size_t{0}},
         JsonKind::String,
         "\x01\b\f\r",
         R"("\u0001\b\f\r")"},
        {"Korean text",
         R"({"msg":"다운로드 하시겠습니까?"})",
         {"msg"},
         JsonKind::String,
         "다운로드 하시겠습니까?",
         R"("다운로드 하시겠습니까?")"},
        {"Korean escaped",
         R"(["\ud55c\uae00"])",
         {size_t{0}},
         JsonKind::String,
         "한글",
         R"("한글")"},
        {"surrogate pair escaped",
         R"(["\ud83d\ude00"])",
         {size_t{0}},
         JsonKind::String,
         "\xF0\x9F\x98\x80",
         "\"\xF0\x9F\x98\x80\""},
        {"Korean key", R"({"단원":3})", {"단원"}, JsonKind::Number, "3", "3"},

        {"nested lookup",
         R"({"a":{"b":[10,{"c":"deep"}]}})",
         {"a", "b", size_t{1}, "c"},
         JsonKind::String,
         "deep",
         R"("deep")"},
        {"compact array",
         R"([ 1 , "x" , true , null , { "k" : 2.50 } , [ ] ])",
         {},
         JsonKind::Array,
         "",
         R"([1,"x",true,null,{"k":2.50},[]])"},
        {"compact object",
         "{\n  \"Version\" : 24 ,\n  \"upDataURL\" : \"market://x\"\n}",
         {},
         JsonKind::Object,
         "",
         R"({"Version":24,"upDataURL":"market://x"})"},
        {"escaped key", R"({"a\"b":1})", {"a\"b"}, JsonKind::Number, "1", "1"},
        {"object keeps escapes", R"({"a\"b":"\n"})", {}, JsonKind::Object, "", R"({"a\"b":"\n"})"},
        {"byte-order mark", "\xEF\xBB\xBF[7]", {size_t{0}}, JsonKind::Number, "7", "7"},
        // Keys and numbers after strings full of quotes and backslashes.
        {"numbers after tricky strings",
         R"(["\\", "\"", "\\\"", -0.0, {"\\":1e-2}])",
         {size_t{4}, "\\"},
         JsonKind::Number,
         "1e-2",
         "1e-2"},
        {"minus zero after tricky strings",
         R"(["\\", "\"", "\\\"", -0.0, {"\\":1e-2}])",
         {size_t{3}},
         JsonKind::Number,
         "-0.0",
         "-0.0"},

        // Repeated keys: the last value wins, at the first key's place.
        {"repeated key value", R"({"a":1,"b":2,"a":3})", {"a"}, JsonKind::Number, "3", "3"},
        {"repeated key form",
         R"({"a":1,"b":2,"a":[3]})",
         {},
         JsonKind::Object,
         "",
         R"({"a":[3],"b":2})"},

        {"missing key", R"({"Url":"x"})", {"Path"}, JsonKind::Missing, "", ""},
        {"index past the end", "[1,2]", {size_t{2}}, JsonKind::Missing, "", ""},
        {"key on an array", "[1,2]", {"0"}, JsonKind::Missing, "", ""},
        {"index on an object", R"({"0":1})", {size_t{0}}, JsonKind::Missing, "", ""},
        {"lookup on a scalar", R"({"a":"text"})", {"a", "b"}, JsonKind::Missing, "", ""},
        {"lookups past missing", R"({})", {"a", size_t{3}, "b"}, JsonKind::Missing, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<JsonNode> root = JsonNode::Parse(c.text);
        // Ends the test if parsing fails, because the next line dereferences the optional.
        ASSERT_TRUE(root.has_value());
        JsonNode node = Follow(*root, c.path);
        EXPECT_EQ(node.Kind(), c.kind);
        EXPECT_EQ(node.Value(), c.value);
        EXPECT_EQ(node.ToJson(), c.json);
    }
}

// Count gives the number of elements or of distinct keys, and 0 for scalars. In {"a":1,"a":2} the
// repeated key counts once.
TEST(JsonNodeTest, CountAndHasKey) {
    struct CountCase {
        const char* text;
        size_t count;
    };
    const CountCase cases[] = {
        {"[]", 0},
        {"[1,[2,3],{}]", 3},
        {"{}", 0},
        {R"({"Url":"u","Path":"p","use":true})", 3},
        {R"({"a":1,"a":2})", 1},
        {R"("text")", 0},
        {"5", 0},
        {"null", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonNode::Parse(c.text)->Count(), c.count);
    }
    // A default-constructed node behaves like a missing one: it has no entries and no keys, and
    // asking is allowed.
    EXPECT_EQ(JsonNode().Count(), 0u);

    JsonNode reply = *JsonNode::Parse(R"({"Version":24,"upDataURL":null})");
    EXPECT_TRUE(reply.HasKey("Version"));
    EXPECT_TRUE(reply.HasKey("upDataURL"));  // present, with a null value
    // Keys are compared with their case, so "version" does not match "Version".
    EXPECT_FALSE(reply.HasKey("version"));
    // A key made of digits is not taken as an index into an array.
    EXPECT_FALSE(JsonNode::Parse("[1]")->HasKey("0"));
    EXPECT_FALSE(JsonNode().HasKey("Version"));
}

TEST(JsonNodeTest, TextThatIsNotJsonGivesNothing) {
    // The two texts with a NUL byte are built with an explicit length, 4 and 8, because a plain
    // literal would end at the NUL and leave the valid text [1]. The last entry is one level
    // deeper than kMaxDepth, with its brackets balanced, so depth is the sole reason to refuse it.
    const std::string cases[] = {
        "",
        " ",
        "\n\t\r ",
        "{",
        "[1,2",
        R"({"a":})",
        R"({"a" 1})",
        "tru",
        "True",
        "01",
        "1.",
        ".5",
        "+1",
        "NaN",
        "[1,]",
        R"({"a":1,})",
        "{} x",
        "1 2",
        "'text'",
        R"("unterminated)",
        "\"\xFF\"",
        "\"a\nb\"",
        "// comment\n1",
        "<html>502 Bad Gateway</html>",
        "[1e400]",  // the parser's limit: beyond a double's range
        std::string("[1]\0", 4),
        std::string("[1]\0junk", 8),
        std::string(JsonNode::kMaxDepth + 1, '[') + std::string(JsonNode::kMaxDepth + 1, ']'),
    };
    for (const auto& text : cases) {
        // Cut to 40 characters so that the deeply nested entry does not flood the failure output.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(JsonNode::Parse(text).has_value());
    }
    // Exactly kMaxDepth levels must still parse. Together with the entry one level deeper above,
    // this pins the limit from both sides.
    const std::string deepest =
        std::string(JsonNode::kMaxDepth, '[') + std::string(JsonNode::kMaxDepth, ']');
    EXPECT_TRUE(JsonNode::Parse(deepest).has_value());
}

TEST(JsonNodeTest, NodesOutliveTheTextAndTheRoot) {
    // Declared outside the block so that it is still there when the text and the root node have
    // been destroyed.
    JsonNode url;
    {
        std::string reply = R"([{"Url":"http://content.example/03","use":"true"}])";
        std::optional<JsonNode> root = JsonNode::Parse(reply);
        ASSERT_TRUE(root.has_value());
        url = (*root)[size_t{0}]["Url"];
        // Overwrites the text in place with the same number of characters. A node that merely
        // pointed into it would now read '#' instead of the URL.
        reply.assign(reply.size(), '#');
    }
    EXPECT_EQ(url.Value(), "http://content.example/03");
    // The copy is made after the root is gone, so copying must not depend on it either.
    JsonNode copy = url;
    EXPECT_EQ(copy.ToJson(), R"("http://content.example/03")");
}

}  // namespace
}  // namespace engine
