#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Script/ScreenCommon.h"
#include "app/Script/UnitDownload.h"
#include "engine/core/Ref.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"

namespace app {

class DataManager;
class TextFileReader;

// Newer content of the units on the device. The main screen asks the
// content host again for the info file of each unit it holds, in the
// background and conditionally: the last info file fetched and its ETag are
// kept in the unit's update folder ("updates/UU" in the data folder, beside
// the unit folders, which hold only their unit's files), so an unchanged
// unit costs a 304. A unit whose fetched info file has a higher content
// version than the one saved is pending: its tile shows a mark, and a press
// fetches the files that changed into the update folder and moves them into
// the unit folder once all have come.
namespace update {

// The unit's folder of what an update fetched, and its two kept files.
std::string UpdateFolder(int unit);
inline constexpr const char* kInfoFile = "BundleInfo.txt";
inline constexpr const char* kTagFile = "tag";

// The "Sha256" records of an info file (file name to digest), which
// content-pack writes beside "Files"; empty without them.
std::map<std::string, std::string> Digests(const TextFileReader& info);

// The files of `next` to fetch: those whose digest differs from the one the
// unit's current info file gives, those either file gives no digest for,
// and those not in the unit folder (`present` says).
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& current,
                                      const std::map<std::string, std::string>& next,
                                      const std::vector<std::string>& files,
                                      const std::function<bool(const std::string&)>& present);

// What is known of one unit's newer content.
struct Pending {
    download::BundleContents contents;
    std::vector<std::string> changed;
};

class UnitUpdates {
  public:
    // Asks for the info file of every unit in use that is on the device
    // with a complete folder, all at once, and calls `onPending` with the index of each unit found
    // to have newer content. Failures are logged and change nothing.
    // Holds the data manager as a Ref: it waits across frames.
    engine::Routine Check(engine::Ref<DataManager> dm, std::function<void(int index)> onPending);

    const Pending* Find(int index) const;
    // The unit's files, once every changed one is in the update folder: moves them
    // into the unit folder, the info file last, and removes the files it no
    // longer lists. An error names the first step that failed.
    engine::Result<void> Apply(int index) const;
    void Forget(int index) { pending_[static_cast<size_t>(index)].reset(); }

  private:
    // Reads a fetched (or kept) info file; the pending update when its
    // version is above `saved`.
    std::optional<Pending> Read(int unit, int32_t saved) const;

    std::array<std::optional<Pending>, screen::kUnitCount> pending_;
};

}  // namespace update
}  // namespace app
