#pragma once

// The app run headless for the download benchmarks, and the long unit they
// fetch.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Engine;
class Runtime;
}  // namespace engine

namespace bench {

// The three chapter videos of unit 1, "PL_03_01_Chapter_0C.mp4", in
// ROOT/content/units/01, each about `mib` MiB. They are made by content-gen
// (the program at `contentGen`) unless they are there already. Empty when
// content-gen failed.
std::vector<std::string> LongUnitOne(const std::string& contentGen, const std::string& root,
                                     double mib);

// Runs frames until `done`, letting transfers move in between; false when
// `limitSeconds` of real time pass first.
bool RunUntil(engine::Engine& e, const std::function<bool()>& done, double limitSeconds);

// The app, headless and online, on `dataDir` against the services at `host`,
// run from its start scene until it leaves for "Intro"; null (with a message
// on standard error) when it does not get there.
std::unique_ptr<engine::Runtime> StartApp(const std::string& dataDir, const std::string& host);

}  // namespace bench
