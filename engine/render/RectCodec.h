/*
 * Reads a rectangle from a JSON array of four numbers, reporting other shapes through the load
 * context; [10, 20, 300, 40] gives x 10, y 20, width 300, height 40.
 */
#pragma once

#include "engine/core/FieldCodec.h"
#include "engine/core/Math.h"

namespace engine {

// Scene form of a rectangle: [x, y, width, height].
template <>
struct FieldCodec<Rect> {
    static void Read(const nlohmann::json& j, Rect& out, SceneLoadContext& ctx) {
        if (!j.is_array() || j.size() != 4)
            ctx.Fail("expected [x, y, width, height]");
        for (auto& e : j) {
            if (!e.is_number())
                ctx.Fail("expected [x, y, width, height]");
        }
        out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
    }
};

}  // namespace engine
