#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/JsonNode.h"

namespace engine {

// The storage behind JsonNode: every node of one parsed text in flat arrays,
// with all texts (strings, number texts, literals, keys) in one buffer.
// Immutable once built.
struct JsonDocument {
    struct Node {
        JsonKind kind;
        uint32_t textOffset = 0;  // scalars: the value text in `text`
        uint32_t textSize = 0;
        uint32_t firstMember = 0;  // containers: their members in `members`
        uint32_t memberCount = 0;
    };
    struct Member {
        uint32_t keyOffset = 0;  // empty key for array elements
        uint32_t keySize = 0;
        uint32_t node = 0;
    };

    std::string_view TextOf(const Node& node) const {
        return std::string_view(text).substr(node.textOffset, node.textSize);
    }
    std::string_view KeyOf(const Member& member) const {
        return std::string_view(text).substr(member.keyOffset, member.keySize);
    }

    std::vector<Node> nodes;  // nodes[0] is the root
    std::vector<Member> members;
    std::string text;
};

}  // namespace engine
