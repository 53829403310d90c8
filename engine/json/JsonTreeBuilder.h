#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/JsonDocument.h"

namespace engine {

// Builds a JsonDocument from the events of nlohmann's SAX parser.
//
// The parser hands integers over as binary values, which loses how they were
// written ("-0" reads as 0). So the builder walks the source text alongside
// the events: each event stands for the next token of the source, and only
// white space, "," and ":" lie between tokens. For a number event the token
// under the cursor is the number as written.
class JsonTreeBuilder {
  public:
    using json = nlohmann::json;

    JsonTreeBuilder(std::string_view source, size_t maxDepth);

    // The finished document; call once, after a successful parse.
    std::shared_ptr<const JsonDocument> Finish();

    // The SAX interface (names as nlohmann wants them).
    bool null();
    bool boolean(bool value);
    bool number_integer(json::number_integer_t value);
    bool number_unsigned(json::number_unsigned_t value);
    bool number_float(json::number_float_t value, const json::string_t& text);
    bool string(json::string_t& value);
    bool binary(json::binary_t& value);
    bool start_object(size_t elements);
    bool key(json::string_t& key);
    bool end_object();
    bool start_array(size_t elements);
    bool end_array();
    bool parse_error(size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& error);

  private:
    struct Open {
        uint32_t node;
        size_t firstScratch;  // this container's members start here in scratch_
    };

    uint32_t AddText(std::string_view text);
    bool AddValue(JsonKind kind, std::string_view text);
    bool StartContainer(JsonKind kind);
    void EndContainer();
    void SkipSeparators();
    void SkipToken(size_t length);
    void SkipStringToken();
    std::string_view NumberToken();

    std::string_view source_;
    size_t cursor_ = 0;
    size_t maxDepth_;
    std::shared_ptr<JsonDocument> document_ = std::make_shared<JsonDocument>();
    std::vector<Open> open_;
    std::vector<JsonDocument::Member> scratch_;  // members of the open containers
    JsonDocument::Member pendingKey_;
};

}  // namespace engine
