/*
 * Finds units whose content host has a newer info file and puts the fetched files in place. Check
 * sends the conditional requests, keeps each answer on disk through KeepFetched, and has Read
 * compare the kept file with the unit folder; the result lands in pending_, where Find looks it
 * up. Apply works from that entry and expects the files in `changed` to be in the update folder
 * already, since nothing here downloads them. Methods take an index from 0, while folders and
 * addresses use the unit number, index + 1.
 */
#include "app/Script/UnitUpdate.h"

#include <algorithm>
#include <exception>

#include "app/AppSettings.h"
#include "app/Script/DataManager.h"
#include "app/Script/TextFileReader.h"
#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/storage/Storage.h"

namespace app::update {

namespace {

// An index outside the array reads as 0, so a list shorter than the unit count means "not
// downloaded", "not in use" or version 0.
int32_t Cell(const std::vector<int32_t>& a, int index) {
    return index >= 0 && static_cast<size_t>(index) < a.size() ? a[static_cast<size_t>(index)] : 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    return engine::Storage::Join(folder, name);
}

// Keeps a fetched info file and its ETag together in the unit's update
// folder: the tag stands for this copy. A 304 leaves the copy kept before.
engine::Result<void> KeepFetched(engine::Storage& files, const std::string& folder,
                                 const engine::HttpRequest& r) {
    if (r.status() == 304)
        return engine::Ok();
    if (auto made = files.CreateDirectory(folder); !made)
        return made;
    // The old tag goes before the copy is overwritten and the new one is written last. If a step
    // in between fails, the copy is left without a tag and the next check asks unconditionally; a
    // tag beside a half-written copy could earn a 304 and keep the bad copy in use.
    if (auto removed = files.RemoveFile(Join(folder, kTagFile)); !removed)
        return removed;
    if (auto written = files.WriteAllBytes(Join(folder, kInfoFile), r.bytes()); !written)
        return written;
    // A reply without an ETag leaves no tag file, so the next request for this unit is
    // unconditional.
    if (!r.entityTag().empty())
        return files.WriteAllText(Join(folder, kTagFile), r.entityTag());
    return engine::Ok();
}

// Releases the requests still out when the routine goes (the screen left).
struct Asks {
    struct Ask {
        int index;
        std::shared_ptr<engine::HttpRequest> request;
    };
    std::vector<Ask> list;
    ~Asks() {
        for (auto& a : list)
            a.request->Release();
    }
};

}  // namespace

std::string UpdateFolder(int unit) {
    return Join(Join(engine::storage().paths().dataDir, "updates"), screen::TwoDigits(unit));
}

std::map<std::string, std::string> Digests(const TextFileReader& info) {
    std::map<std::string, std::string> out;
    const auto it = info.ReturnData.find("Sha256");
    if (it == info.ReturnData.end())
        return out;
    // Values are taken as written, without the hex check and lower-casing of CheckInfoFile. A name
    // given twice keeps its last digest.
    for (const auto& record : it->second)
        out[TextFileReader::Trim(record.Key)] = record.Value;
    return out;
}

// Leaves out a file only on proof that it is unchanged. With files a, b, c, current a=1 b=2 and
// next a=1 b=3, the result is b and c: b differs and c has no digest. File a joins them if
// `present` says it is missing.
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& current,
                                      const std::map<std::string, std::string>& next,
                                      const std::vector<std::string>& files,
                                      const std::function<bool(const std::string&)>& present) {
    std::vector<std::string> out;
    for (const std::string& name : files) {
        const auto was = current.find(name);
        const auto now = next.find(name);
        const bool same = was != current.end() && now != next.end() && was->second == now->second;
        if (!same || !present(name))
            out.push_back(name);
    }
    return out;
}

// Null stands both for an index out of range and for a unit with nothing pending. The pointer
// leads into pending_, so it must not be used after Forget or after a new Check has replaced that
// entry.
const Pending* UnitUpdates::Find(int index) const {
    if (index < 0 || index >= screen::kUnitCount)
        return nullptr;
    const auto& p = pending_[static_cast<size_t>(index)];
    return p ? &*p : nullptr;
}

std::optional<Pending> UnitUpdates::Read(int unit, int32_t saved) const {
    auto& files = engine::storage();
    const std::string kept = Join(UpdateFolder(unit), kInfoFile);
    if (!files.FileExists(kept))
        return std::nullopt;
    std::string why;
    // Exceptions end here and count as nothing pending, so one unreadable info file cannot stop
    // Check from handling the other units.
    try {
        TextFileReader next(kept);
        auto contents = download::CheckInfoFile(next, &why);
        if (!contents) {
            engine::log::Info("새 내용 확인: unit " + std::to_string(unit) +
                              ": the info file is malformed: " + why);
            return std::nullopt;
        }
        // An equal version is not an update: saved 4 and fetched 4 give nothing, fetched 5 goes
        // on.
        if (contents->version <= saved)
            return std::nullopt;
        const std::string folder = screen::UnitFolder(unit);
        TextFileReader current(Join(folder, "BundleInfo.txt"));
        Pending p;
        p.changed = ChangedFiles(
            Digests(current), Digests(next), contents->files,
            [&](const std::string& name) { return files.FileExists(Join(folder, name)); });
        // Moved only now, because ChangedFiles above still reads contents->files. `changed` may be
        // empty, and the unit is pending all the same because its version rose.
        p.contents = std::move(*contents);
        return p;
    } catch (const std::exception& e) {
        engine::log::Info("새 내용 확인: unit " + std::to_string(unit) + ": " + e.what());
        return std::nullopt;
    }
}

// Sends all requests before the first wait, then looks at them once a frame and handles each as it
// finishes. The routine writes to pending_ after waiting, so this object must outlive it.
engine::Routine UnitUpdates::Check(engine::Ref<DataManager> dm,
                                   std::function<void(int index)> onPending) {
    if (!dm)
        co_return;
    auto& files = engine::storage();
    Asks asks;
    const int count = std::min<int>(screen::kUnitCount, static_cast<int>(dm->BookListData.size()));
    for (int i = 0; i < count; ++i) {
        // State and use flag must both be exactly 1; other units are not asked about.
        if (Cell(dm->DownLoadState, i) != 1 || Cell(dm->UseUnit, i) != 1)
            continue;
        const auto base = download::ContentBase(dm->BookListData[static_cast<size_t>(i)]);
        if (!base)
            continue;
        const int unit = i + 1;
        // An incomplete unit is fetched again whole at its next press.
        const std::string unitFolder = screen::UnitFolder(unit);
        if (!files.DirectoryExists(unitFolder))
            continue;
        const auto listed = files.ListFiles(unitFolder);
        if (!listed) {
            engine::log::Info("새 내용 확인: " + listed.error().Text());
            continue;
        }
        // The count must match exactly; a folder with surplus files is skipped just like one with
        // too few.
        if (listed->size() != screen::kCompleteUnitFileCount)
            continue;
        engine::HttpOptions o = settings().InfoFileOptions();
        const std::string folder = UpdateFolder(unit);
        // The tag is sent only when the copy it stands for is there too, since a 304 carries no
        // body and Read then needs that copy.
        if (files.FileExists(Join(folder, kTagFile)) && files.FileExists(Join(folder, kInfoFile))) {
            if (const auto tag = files.ReadAllText(Join(folder, kTagFile))) {
                o.ifNoneMatch = std::string(screen::TrimBlanks(*tag));
            } else {
                // An unreadable tag costs only the saving: the request still goes out, without the
                // condition.
                engine::log::Info("새 내용 확인: " + tag.error().Text());
            }
        }
        asks.list.push_back({i, engine::http().Get(download::InfoFileUrl(*base, unit), o)});
    }
    while (!asks.list.empty()) {
        co_await engine::WaitNextFrame{};
        for (auto it = asks.list.begin(); it != asks.list.end();) {
            engine::HttpRequest& r = *it->request;
            if (!r.isDone()) {
                ++it;
                continue;
            }
            const int index = it->index;
            const int unit = index + 1;
            if (const auto& failed = r.error()) {
                engine::log::Info("새 내용 확인: unit " + std::to_string(unit) + ": " +
                                  failed->Text());
            } else if (const auto kept = KeepFetched(files, UpdateFolder(unit), r); !kept) {
                engine::log::Info("새 내용 확인: unit " + std::to_string(unit) + ": " +
                                  kept.error().Text());
            } else {
                // Also runs after a 304, so an update found in an earlier run but never applied is
                // found again from the kept copy. An empty result clears an older entry.
                pending_[static_cast<size_t>(index)] = Read(unit, Cell(dm->UnitVer, index));
                if (const Pending* p = Find(index)) {
                    engine::log::Info("새 내용: unit " + std::to_string(unit) + " version " +
                                      std::to_string(p->contents.version) + " (saved " +
                                      std::to_string(Cell(dm->UnitVer, index)) + "), " +
                                      std::to_string(p->changed.size()) + " files changed");
                    // Called after the entry is stored, so the callback can already use
                    // Find(index).
                    if (onPending)
                        onPending(index);
                }
            }
            // Release comes before erase, because r refers to the request held by the list entry
            // that erase destroys.
            r.Release();
            it = asks.list.erase(it);
        }
    }
    engine::log::Info("새 내용 확인 끝");
}

// Stops at the first failure without undoing earlier steps. BundleInfo.txt is replaced last for
// that reason: while the old one stands, Read compares against the old digests and still lists the
// replaced files as changed. Written first, it would make files not yet moved look up to date. The
// pending entry stays until the caller uses Forget.
engine::Result<void> UnitUpdates::Apply(int index) const {
    const Pending* p = Find(index);
    if (!p)
        return engine::Ok();
    auto& files = engine::storage();
    const int unit = index + 1;
    const std::string folder = screen::UnitFolder(unit);
    const std::string staged = UpdateFolder(unit);
    for (const std::string& name : p->changed) {
        if (auto moved = files.MoveFile(Join(staged, name), Join(folder, name)); !moved)
            return moved;
    }
    const auto listed = files.ListFiles(folder);
    if (!listed)
        return listed.error();
    for (const std::string& path : *listed) {
        // Takes the part after the last slash. Without a slash, npos + 1 wraps to 0 and the whole
        // text is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        // The info file is not in its own "Files" list as far as this check knows, so it is spared
        // by name; removing it would lose the old digests before the new file is written.
        if (name != "BundleInfo.txt" &&
            std::find(p->contents.files.begin(), p->contents.files.end(), name) ==
                p->contents.files.end()) {
            if (auto removed = files.RemoveFile(path); !removed)
                return removed;
        }
    }
    // The kept copy stays with its tag, for the next check.
    const auto info = files.ReadAllBytes(Join(staged, kInfoFile));
    if (!info)
        return info.error();
    return files.WriteAllBytes(Join(folder, "BundleInfo.txt"), *info);
}

}  // namespace app::update
