/*
 * Reads a colour from its text or its array form, checking the form before converting. Alpha is 1
 * when left out.
 */
#include "engine/core/FieldCodec.h"

#include <cstdlib>

namespace engine {

void FieldCodec<Color>::Read(const nlohmann::json& j, Color& out, SceneLoadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // The length is tested first, so s[0] is read only from a text that has characters.
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
            ctx.Fail("expected \"#RRGGBB\" or \"#RRGGBBAA\"");
        for (size_t i = 1; i < s.size(); ++i) {
            // strtol would stop quietly at a wrong digit, so each one is checked beforehand.
            if (!std::isxdigit(static_cast<unsigned char>(s[i])))
                ctx.Fail("expected hexadecimal digits");
        }
        // Turns the two digits at an offset into 0 to 1: "#FF8000" gives 255/255 = 1, 128/255 =
        // about 0.502 and 0.
        auto channel = [&](size_t at) {
            return std::strtol(s.substr(at, 2).c_str(), nullptr, 16) / 255.0f;
        };
        out = {channel(1), channel(3), channel(5), s.size() == 9 ? channel(7) : 1.0f};
        return;
    }
    if (!j.is_array() || (j.size() != 3 && j.size() != 4))
        ctx.Fail("expected [r, g, b, a]");
    for (auto& e : j) {
        if (!e.is_number())
            ctx.Fail("expected [r, g, b, a]");
    }
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
           j.size() == 4 ? j[3].get<float>() : 1.0f};
}

}  // namespace engine
