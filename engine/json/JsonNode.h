#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct JsonDocument;

// What a JsonNode holds. Missing is the result of a lookup that found
// nothing: a key an object lacks, an index past an array's end, or any
// lookup on something that is not an object or an array.
enum class JsonKind { Missing, Null, Bool, Number, String, Array, Object };

// A read-only node of a parsed JSON text. Nodes share the parsed tree, so a
// copy costs one reference count. Lookups never fail: they give a Missing
// node, and lookups on a Missing node give Missing again, so chains like
// reply["units"][2]["Url"] need no checks in between.
//
// Numbers keep the text they were written with ("24", "2.50", "1e3", "-0"):
// the app compares and converts them itself.
//
// An object that repeats a key keeps the member at the place of its first
// occurrence with the value of its last (as JavaScript does): the last
// value wins and Count() counts the key once.
class JsonNode {
  public:
    // A Missing node.
    JsonNode() = default;

    // The tree of a JSON text, or nullopt when the text is not one JSON value
    // (empty text, white space only, trailing text after the value, bad
    // syntax, invalid UTF-8 in a string, a zero byte, nesting deeper than
    // kMaxDepth). Never throws for bad input. A UTF-8 byte-order mark at the
    // start is skipped. One limit of the parser underneath: a number beyond
    // the range of a double (1e400) makes the text unreadable, although its
    // text would be kept as written.
    static std::optional<JsonNode> Parse(std::string_view text);

    static constexpr size_t kMaxDepth = 512;

    JsonKind Kind() const;
    bool IsMissing() const { return Kind() == JsonKind::Missing; }
    bool IsNull() const { return Kind() == JsonKind::Null; }
    bool IsNumber() const { return Kind() == JsonKind::Number; }
    bool IsString() const { return Kind() == JsonKind::String; }
    bool IsArray() const { return Kind() == JsonKind::Array; }
    bool IsObject() const { return Kind() == JsonKind::Object; }

    // The member of an object; Missing otherwise. Members are searched in
    // order, which is fine for the small objects the services send.
    JsonNode operator[](std::string_view key) const;
    // The element of an array; Missing otherwise.
    JsonNode operator[](size_t index) const;
    bool HasKey(std::string_view key) const;
    // Elements of an array or members of an object; 0 for anything else.
    size_t Count() const;

    // The value as text: a string's content (unescaped UTF-8, no quotes), a
    // number as written, "true", "false", "null"; "" for Missing, arrays and
    // objects.
    std::string Value() const;
    // The JSON text of the node: strings quoted and escaped, numbers as
    // written, arrays and objects compact ({"a":[1,2]}); "" for Missing.
    std::string ToJson() const;

  private:
    JsonNode(std::shared_ptr<const JsonDocument> document, uint32_t index)
        : document_(std::move(document)), index_(index) {}
    void AppendJson(uint32_t index, std::string& out) const;

    std::shared_ptr<const JsonDocument> document_;  // null for Missing
    uint32_t index_ = 0;
};

}  // namespace engine
