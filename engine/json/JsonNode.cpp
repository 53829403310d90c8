/*
 * Parses JSON text into a shared, flat document and reads it through light nodes, each a document
 * pointer and an index. Parse turns away input that the 32-bit offsets or the parser can't handle,
 * then lets JsonTreeBuilder fill the document. Lookups follow a node's member range to a child
 * index and hand out a new node on the same document, so a child stays valid after its parent is
 * gone. ToJson walks the same ranges to write the text back.
 */
#include "engine/json/JsonNode.h"

#include <limits>

#include "engine/json/JsonDocument.h"
#include "engine/json/JsonTreeBuilder.h"

namespace engine {

namespace {

void AppendQuoted(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;  // UTF-8 stays as it is
                }
        }
    }
    out += '"';
}

}  // namespace

std::optional<JsonNode> JsonNode::Parse(std::string_view text) {
    // Offsets in the tree are 32-bit.
    if (text.size() >= std::numeric_limits<uint32_t>::max() / 2)
        return std::nullopt;
    // The parser takes a zero byte for the end of the input and would accept
    // "[1]\0junk". JSON has no place for one: inside strings it must be
    // escaped, outside it is garbage.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    JsonTreeBuilder builder(text, kMaxDepth);
    bool parsed = false;
    try {
        // sax_parse also gives false when a builder event does, which is how too deep nesting ends
        // the parse.
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (!parsed)
        return std::nullopt;
    // The root's event comes first, so the root is node 0.
    return JsonNode(builder.Finish(), 0);
}

JsonKind JsonNode::Kind() const {
    return document_ ? document_->nodes[index_].kind : JsonKind::Missing;
}

JsonNode JsonNode::operator[](std::string_view key) const {
    if (!IsObject())
        return {};
    const auto& node = document_->nodes[index_];
    // The builder has merged repeated keys, so the first match is the only one.
    for (uint32_t i = 0; i < node.memberCount; ++i) {
        const auto& member = document_->members[node.firstMember + i];
        if (document_->KeyOf(member) == key)
            return JsonNode(document_, member.node);
    }
    return {};
}

JsonNode JsonNode::operator[](size_t index) const {
    if (!IsArray())
        return {};
    const auto& node = document_->nodes[index_];
    if (index >= node.memberCount)
        return {};
    return JsonNode(document_, document_->members[node.firstMember + index].node);
}

// A member whose value is null counts as present, since its kind is Null and not Missing.
bool JsonNode::HasKey(std::string_view key) const {
    return !(*this)[key].IsMissing();
}

size_t JsonNode::Count() const {
    if (!IsObject() && !IsArray())
        return 0;
    return document_->nodes[index_].memberCount;
}

// Containers keep a text size of 0, so they give an empty string here.
std::string JsonNode::Value() const {
    if (!document_)
        return {};
    return std::string(document_->TextOf(document_->nodes[index_]));
}

std::string JsonNode::ToJson() const {
    std::string out;
    if (document_)
        AppendJson(index_, out);
    return out;
}

void JsonNode::AppendJson(uint32_t index, std::string& out) const {
    // Depth is bounded by kMaxDepth, so the recursion is too.
    const auto& node = document_->nodes[index];
    switch (node.kind) {
        case JsonKind::String:
            AppendQuoted(document_->TextOf(node), out);
            return;
        case JsonKind::Array:
        case JsonKind::Object: {
            const bool isObject = node.kind == JsonKind::Object;
            out += isObject ? '{' : '[';
            for (uint32_t i = 0; i < node.memberCount; ++i) {
                const auto& member = document_->members[node.firstMember + i];
                if (i > 0)
                    out += ',';
                if (isObject) {
                    AppendQuoted(document_->KeyOf(member), out);
                    out += ':';
                }
                AppendJson(member.node, out);
            }
            out += isObject ? '}' : ']';
            return;
        }
        // Numbers, booleans and null were stored as JSON text and need no quotes.
        default:
            out += document_->TextOf(node);
    }
}

}  // namespace engine
