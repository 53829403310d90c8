#pragma once

// The app's engine offscreen, as the chapter video screen benches run it.

#include <memory>
#include <string>

namespace engine {
class Engine;
}  // namespace engine

namespace bench {

// The engine as the app assembles it, with the real clock and the offscreen
// renderer at 1920 x 1080, and the packaged assets of the build. The app's,
// the UI's and the animation's component types are registered by the caller.
std::unique_ptr<engine::Engine> MakeOffscreenEngine(const std::string& dataDir);

// A data folder at `dataDir`, made afresh, that holds `file` as unit 5's
// chapter 2.
void PlaceChapterFile(const std::string& dataDir, const std::string& file);

// The data manager kept across loads as the start scene leaves it (its start
// sequence off: it is not what is measured), with unit 5's chapter 2 chosen,
// so that "Media" opens as the unit screen opens it.
void KeepDataManagerOnChapter(engine::Engine& e);

}  // namespace bench
