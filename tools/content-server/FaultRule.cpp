/*
 * Reads fault rules from JSON text and decides whether a request path fits a rule's path pattern.
 * ParseList checks the outer shape, then turns one array entry at a time into a FaultRule, keeping
 * the array's order; the first mistake throws, so a caller gets the full list or nothing.
 * PathMatches works on its own and keeps no state.
 */
#include "tools/content-server/FaultRule.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tools {

namespace {

// The key must exist in j, since [] on a const object cannot add it; ParseList passes keys it has
// just met. 5.0 counts as a float and is refused. A number from 2^63 to 2^64-1 turns negative as a
// long long and fails the minimum.
long long WholeAtLeast(const nlohmann::json& j, const char* key, long long min,
                       const std::string& where) {
    if (!j[key].is_number_integer() || j[key].get<long long>() < min) {
        throw std::runtime_error(where + ": \"" + key + "\" must be a whole number of at least " +
                                 std::to_string(min));
    }
    return j[key].get<long long>();
}

}  // namespace

std::vector<FaultRule> FaultRule::ParseList(std::string_view text, const std::string& source) {
    // With exceptions off, broken JSON comes back as a discarded value and ends in the same
    // std::runtime_error as a wrong shape.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("rules") || !j["rules"].is_array()) {
        throw std::runtime_error(source +
                                 ": the rules must be {\"rules\": [{\"path\": ...}, ...]}");
    }
    std::vector<FaultRule> rules;
    for (size_t i = 0; i < j["rules"].size(); ++i) {
        const auto& r = j["rules"][i];
        const std::string where = source + ": rule " + std::to_string(i + 1);
        // The order matters: the type is tested before get, and emptiness before [0].
        if (!r.is_object() || !r.contains("path") || !r["path"].is_string() ||
            r["path"].get<std::string>().empty() || r["path"].get<std::string>()[0] != '/') {
            throw std::runtime_error(where + ": \"path\" must be a text starting with \"/\"");
        }
        FaultRule rule;
        // The object iterates in key order, not in the text's: with both "times" and "status"
        // wrong, the error names "status".
        for (auto& [key, value] : r.items()) {
            if (key == "path") {
                rule.path = value.get<std::string>();
            } else if (key == "status") {
                const auto s = WholeAtLeast(r, "status", 100, where);
                if (s > 599)
                    throw std::runtime_error(where + ": \"status\" must be 100 to 599");
                rule.status = static_cast<int>(s);
            } else if (key == "emptyBody") {
                if (!value.is_boolean())
                    throw std::runtime_error(where + ": \"emptyBody\" must be true or false");
                rule.emptyBody = value.get<bool>();
            } else if (key == "body") {
                if (!value.is_string())
                    throw std::runtime_error(where + ": \"body\" must be a text");
                rule.body = value.get<std::string>();
            } else if (key == "delayMs") {
                rule.delay = std::chrono::milliseconds(WholeAtLeast(r, "delayMs", 0, where));
            } else if (key == "dropAfterBytes") {
                // 0 differs from a missing key: the optional then holds 0 instead of staying
                // empty.
                rule.dropAfterBytes =
                    static_cast<size_t>(WholeAtLeast(r, "dropAfterBytes", 0, where));
            } else if (key == "extraContentLength") {
                rule.extraContentLength =
                    static_cast<size_t>(WholeAtLeast(r, "extraContentLength", 0, where));
            } else if (key == "bytesPerSecond") {
                rule.bytesPerSecond =
                    static_cast<size_t>(WholeAtLeast(r, "bytesPerSecond", 0, where));
            } else if (key == "pauseAfterBytes") {
                rule.pauseAfterBytes =
                    static_cast<size_t>(WholeAtLeast(r, "pauseAfterBytes", 0, where));
            } else if (key == "ignoreRanges") {
                if (!value.is_boolean())
                    throw std::runtime_error(where + ": \"ignoreRanges\" must be true or false");
                rule.ignoreRanges = value.get<bool>();
            } else if (key == "headers") {
                if (!value.is_object())
                    throw std::runtime_error(where + ": \"headers\" must be an object of texts");
                for (auto& [name, text] : value.items()) {
                    if (!text.is_string())
                        throw std::runtime_error(where + ": header \"" + name +
                                                 "\" must be a text");
                    rule.headers[name] = text.get<std::string>();
                }
            } else if (key == "times") {
                rule.times = static_cast<int>(WholeAtLeast(r, "times", 0, where));
            } else {
                // A misspelled key such as "delayMS" stops the load here instead of leaving a rule
                // without its delay.
                throw std::runtime_error(where + ": unknown key \"" + key + "\"");
            }
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

bool FaultRule::PathMatches(std::string_view pattern, std::string_view requestPath) {
    while (true) {
        const size_t p = pattern.find('/'), r = requestPath.find('/');
        const std::string_view ps = pattern.substr(0, p), rs = requestPath.substr(0, r);
        if (ps != "*" ? ps != rs : rs.empty())
            return false;
        if (p == std::string_view::npos || r == std::string_view::npos)
            return p == r;
        pattern.remove_prefix(p + 1);
        requestPath.remove_prefix(r + 1);
    }
}

}  // namespace tools
