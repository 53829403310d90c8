/*
 * Reads the version service's JSON reply into a number and an address, and judges whether an
 * address has an accepted scheme. Read and ReadVersion share WholeNumber, so both accept the same
 * spellings of "Version"; Read also demands "upDataURL" and gives a reason for a refusal.
 * IsStoreAddress is separate: Read does not call it, so a successful Read says nothing about the
 * scheme.
 */
#include "app/Script/VersionReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/Script/ScreenCommon.h"
#include "app/Script/ServiceReply.h"
#include "engine/json/JsonNode.h"

namespace app {

namespace {

std::optional<int64_t> WholeNumber(const engine::JsonNode& node) {
    if (!node.IsNumber() && !node.IsString())
        return std::nullopt;
    const std::string text = node.Value();
    std::string_view t = screen::TrimBlanks(text);
    // from_chars does not accept a leading plus, so one is removed first: " +12 " gives 12, while
    // "++12" gives nothing.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty() || t.front() == '+')
        return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The number must fill the whole text. For "3.0" parsing stops at the dot and the result is
    // refused, as is a value too large for int64_t.
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return v;
}

// A value quoted in a reason: a reply may be long, a log line should not be.
std::string Clipped(std::string text) {
    size_t shown = 60;
    if (text.size() <= shown)
        return text;
    // Cut before a character, not inside one.
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
        --shown;
    return text.substr(0, shown) + "...";
}

}  // namespace

std::optional<int64_t> VersionReply::ReadVersion(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    auto json = engine::JsonNode::Parse(text);
    if (!json || !json->IsObject())
        return std::nullopt;
    return WholeNumber((*json)["Version"]);
}

std::optional<VersionReply> VersionReply::Read(std::string_view text, std::string* whyNot) {
    const auto fail = [whyNot](std::string why) {
        return reply::Unusable<VersionReply>(whyNot, std::move(why));
    };
    const auto json = reply::Json(text, whyNot);
    if (!json)
        return std::nullopt;
    if (!json->IsObject())
        return fail("the reply is not a JSON object");
    const engine::JsonNode url = (*json)["upDataURL"];
    if (url.IsMissing() || url.IsNull())
        return fail("the reply has no \"upDataURL\"");
    const engine::JsonNode versionNode = (*json)["Version"];
    // A null "Version" is not missing: it goes on to WholeNumber and is refused there with its
    // text quoted.
    if (versionNode.IsMissing())
        return fail("the reply has no \"Version\"");
    auto version = WholeNumber(versionNode);
    if (!version)
        return fail("the reply's \"Version\" " + Clipped(versionNode.ToJson()) +
                    " is not a whole number");
    VersionReply reply;
    reply.version = *version;
    reply.upDataURL = url.IsArray() || url.IsObject() ? url.ToJson() : url.Value();
    return reply;
}

bool VersionReply::IsStoreAddress(std::string_view url) {
    const auto colon = url.find(':');
    // Without a colon, or with nothing before it, there is no scheme to check.
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string scheme(url.substr(0, colon));
    // tolower is undefined for negative values, hence the unsigned char parameter. "HTTPS" passes
    // like "https".
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* allowed : {"http", "https", "market", "itms-apps", "itms-appss"}) {
        if (scheme == allowed)
            return true;
    }
    return false;
}

}  // namespace app
