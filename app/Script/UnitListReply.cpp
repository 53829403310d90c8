/*
 * Reads the unit-list service's JSON array into two parallel vectors, so that records[i] and
 * use[i] describe the same element. Read checks the shape of the reply first, then copies each
 * element's entries as text through TextOf and gets its flag from UseFlag.
 */
#include "app/Script/UnitListReply.h"

#include <algorithm>
#include <string>

#include "app/Script/ScreenCommon.h"
#include "app/Script/ServiceReply.h"
#include "engine/json/JsonNode.h"

namespace app {

namespace {

std::optional<std::string> TextOf(const engine::JsonNode& node) {
    if (node.IsMissing() || node.IsNull())
        return std::nullopt;
    // Nested values are kept as their JSON text.
    if (node.IsArray() || node.IsObject())
        return node.ToJson();
    return node.Value();
}

}  // namespace

int32_t UnitListReply::UseFlag(std::string_view jsonText) {
    std::string t(jsonText);
    // Makes the literal true and the text "true" equal after trimming. The comparison is
    // case-sensitive, so "True" gives 0.
    std::replace(t.begin(), t.end(), '"', ' ');
    return screen::TrimBlanks(t) == "true" ? 1 : 0;
}

std::optional<UnitListReply> UnitListReply::Read(std::string_view text, std::string* whyNot) {
    const auto fail = [whyNot](std::string why) {
        return reply::Unusable<UnitListReply>(whyNot, std::move(why));
    };
    const auto json = reply::Json(text, whyNot);
    if (!json)
        return std::nullopt;
    if (!json->IsArray())
        return fail("the reply is not a JSON array");
    if (json->Count() == 0)
        return fail("the reply's array has no elements");
    UnitListReply reply;
    for (size_t i = 0; i < json->Count(); ++i) {
        const engine::JsonNode element = (*json)[i];
        BookRecord record;
        // Numbered by position from 1, not by anything in the element.
        record["BookNum"] = std::to_string(i + 1);
        record["Url"] = TextOf(element["Url"]);
        record["Path"] = TextOf(element["Path"]);
        record["use"] = TextOf(element["use"]);
        reply.use.push_back(UseFlag(element["use"].ToJson()));
        reply.records.push_back(std::move(record));
    }
    return reply;
}

}  // namespace app
