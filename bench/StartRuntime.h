#pragma once

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "engine/runtime/Runtime.h"

// A bench cannot go on without its run: a start that fails ends the bench,
// saying why (the benches keep the log off standard error).
inline std::unique_ptr<engine::Runtime> StartRuntimeOrExit(engine::RuntimeOptions options) {
    engine::Result<std::unique_ptr<engine::Runtime>> started =
        engine::Runtime::Start(std::move(options));
    if (!started) {
        std::cerr << "the bench cannot start the app: " << started.error().Text() << "\n";
        std::exit(1);
    }
    return std::move(started).value();
}
