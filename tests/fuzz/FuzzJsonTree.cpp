// The JSON tree the app reads service replies and popup texts with: any text
// parses or is refused, and every node of a parsed tree can be walked, read
// and written back.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/json/JsonNode.h"

namespace {

void Walk(const engine::JsonNode& node, int depth) {
    (void)node.Value();
    (void)node.ToJson();
    (void)node["Version"];
    if (depth > 64)
        return;
    for (size_t i = 0; i < node.Count() && i < 64; ++i) {
        Walk(node[i], depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tree = engine::JsonNode::Parse(text);
    if (!tree)
        return 0;
    Walk(*tree, 0);
    // What a tree writes reads back as the same tree.
    const std::string again = tree->ToJson();
    const auto reread = engine::JsonNode::Parse(again);
    if (!reread || reread->ToJson() != again)
        __builtin_trap();
    return 0;
}
