#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/json/JsonNode.h"

namespace app {

// What the readers of replies share (the services' and the content host's
// info file): refusing a reply with its reason, and the first two reasons.
namespace reply {

// Nothing; `why` goes to `whyNot` when it is given.
template <class T>
std::optional<T> Unusable(std::string* whyNot, std::string why) {
    if (whyNot)
        *whyNot = std::move(why);
    return std::nullopt;
}

// The JSON of a reply's text; nothing for an empty text or one that is not
// JSON, `whyNot` saying which.
inline std::optional<engine::JsonNode> Json(std::string_view text, std::string* whyNot) {
    if (text.empty())
        return Unusable<engine::JsonNode>(whyNot, "the reply is empty");
    auto json = engine::JsonNode::Parse(text);
    if (!json)
        return Unusable<engine::JsonNode>(whyNot, "the reply is not JSON");
    return json;
}

}  // namespace reply
}  // namespace app
