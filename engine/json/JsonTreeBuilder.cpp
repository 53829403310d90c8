/*
 * Turns parser events into the flat arrays of a JsonDocument. Values become nodes as their events
 * arrive, while the members of open containers wait in scratch_, used as a stack. When a container
 * closes, its members move to the document as one unbroken run, after those of the containers
 * inside it. A cursor over the source moves on by one token per event, so a handler must skip
 * exactly its own token or later number texts would be wrong.
 */
#include "engine/json/JsonTreeBuilder.h"

#include <unordered_map>

namespace engine {

JsonTreeBuilder::JsonTreeBuilder(std::string_view source, size_t maxDepth)
    : source_(source), maxDepth_(maxDepth) {
    // The parser skips a UTF-8 byte-order mark; so does the cursor.
    if (source_.substr(0, 3) == "\xEF\xBB\xBF")
        cursor_ = 3;
}

// Moves the document out and leaves document_ null, so no event may follow.
std::shared_ptr<const JsonDocument> JsonTreeBuilder::Finish() {
    return std::move(document_);
}

bool JsonTreeBuilder::null() {
    SkipToken(4);
    return AddValue(JsonKind::Null, "null");
}

bool JsonTreeBuilder::boolean(bool value) {
    SkipToken(value ? 4 : 5);
    return AddValue(JsonKind::Bool, value ? "true" : "false");
}

bool JsonTreeBuilder::number_integer(json::number_integer_t) {
    return AddValue(JsonKind::Number, NumberToken());
}

bool JsonTreeBuilder::number_unsigned(json::number_unsigned_t) {
    return AddValue(JsonKind::Number, NumberToken());
}

bool JsonTreeBuilder::number_float(json::number_float_t, const json::string_t&) {
    // The parser's text is the same token; taking it from the source keeps
    // the cursor in step.
    return AddValue(JsonKind::Number, NumberToken());
}

bool JsonTreeBuilder::string(json::string_t& value) {
    // The value arrives unescaped and can be shorter than its source token, so the cursor has to
    // scan the source itself.
    SkipStringToken();
    return AddValue(JsonKind::String, value);
}

bool JsonTreeBuilder::binary(json::binary_t&) {
    // Only binary formats produce these; JSON text never does.
    return false;
}

bool JsonTreeBuilder::start_object(size_t) {
    SkipToken(1);
    return StartContainer(JsonKind::Object);
}

bool JsonTreeBuilder::key(json::string_t& key) {
    SkipStringToken();
    pendingKey_.keyOffset = AddText(key);
    pendingKey_.keySize = static_cast<uint32_t>(key.size());
    return true;
}

bool JsonTreeBuilder::end_object() {
    SkipToken(1);
    EndContainer();
    return true;
}

bool JsonTreeBuilder::start_array(size_t) {
    SkipToken(1);
    return StartContainer(JsonKind::Array);
}

bool JsonTreeBuilder::end_array() {
    SkipToken(1);
    EndContainer();
    return true;
}

bool JsonTreeBuilder::parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
    // Not JSON: Parse reports that as no value, not as an exception.
    return false;
}

// The text is no longer than its source token, so the size limit in Parse keeps the offset within
// 32 bits.
uint32_t JsonTreeBuilder::AddText(std::string_view text) {
    auto offset = static_cast<uint32_t>(document_->text.size());
    document_->text.append(text);
    return offset;
}

bool JsonTreeBuilder::AddValue(JsonKind kind, std::string_view text) {
    auto index = static_cast<uint32_t>(document_->nodes.size());
    JsonDocument::Node node{kind};
    if (kind != JsonKind::Object && kind != JsonKind::Array) {
        node.textOffset = AddText(text);
        node.textSize = static_cast<uint32_t>(text.size());
    }
    document_->nodes.push_back(node);
    if (!open_.empty()) {
        JsonDocument::Member member;
        // pendingKey_ still holds the last key seen, so elements of an array must not take it.
        if (document_->nodes[open_.back().node].kind == JsonKind::Object)
            member = pendingKey_;
        member.node = index;
        scratch_.push_back(member);
    }
    return true;
}

bool JsonTreeBuilder::StartContainer(JsonKind kind) {
    if (open_.size() >= maxDepth_)
        return false;
    auto index = static_cast<uint32_t>(document_->nodes.size());
    // Adding the node before opening it files it under its parent; after the push it would become
    // its own member. It also uses up pendingKey_ before the keys inside overwrite it.
    AddValue(kind, {});
    open_.push_back({index, scratch_.size()});
    return true;
}

void JsonTreeBuilder::EndContainer() {
    Open open = open_.back();
    open_.pop_back();
    auto& members = document_->members;
    auto first = static_cast<uint32_t>(members.size());
    if (document_->nodes[open.node].kind == JsonKind::Object) {
        // A repeated key keeps its first place and takes the later value.
        std::unordered_map<std::string_view, size_t> seen;
        // For {"a":1,"b":2,"a":3} the third member finds a already there and only swaps its node,
        // leaving a with 3, b with 2 and a count of 2. The views in seen point into the document's
        // text, which must not grow during this loop.
        for (size_t i = open.firstScratch; i < scratch_.size(); ++i) {
            auto [it, added] = seen.emplace(document_->KeyOf(scratch_[i]), members.size());
            if (added) {
                members.push_back(scratch_[i]);
            } else {
                members[it->second].node = scratch_[i].node;
            }
        }
    } else {
        members.insert(members.end(), scratch_.begin() + static_cast<ptrdiff_t>(open.firstScratch),
                       scratch_.end());
    }
    // Drops this container's members and leaves those of the containers still open around it.
    scratch_.resize(open.firstScratch);
    JsonDocument::Node& node = document_->nodes[open.node];
    node.firstMember = first;
    node.memberCount = static_cast<uint32_t>(members.size() - first);
}

void JsonTreeBuilder::SkipSeparators() {
    while (cursor_ < source_.size()) {
        char c = source_[cursor_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':')
            break;
        ++cursor_;
    }
}

void JsonTreeBuilder::SkipToken(size_t length) {
    SkipSeparators();
    cursor_ += length;
}

void JsonTreeBuilder::SkipStringToken() {
    SkipSeparators();
    ++cursor_;  // the opening quote
    while (cursor_ < source_.size()) {
        char c = source_[cursor_++];
        // In "a\"b" the quote after the backslash is jumped over, so the last quote ends the
        // token.
        if (c == '\\') {
            ++cursor_;  // the escaped character; \uXXXX digits are plain characters
        } else if (c == '"') {
            return;
        }
    }
}

std::string_view JsonTreeBuilder::NumberToken() {
    SkipSeparators();
    size_t begin = cursor_;
    // The parser has already checked the number, so a run of number characters is enough: in
    // [1e3,2] the first token stops at the comma and gives 1e3.
    while (cursor_ < source_.size()) {
        char c = source_[cursor_];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
            break;
        }
        ++cursor_;
    }
    return source_.substr(begin, cursor_ - begin);
}

}  // namespace engine
