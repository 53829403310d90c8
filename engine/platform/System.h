#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Service.h"

namespace engine {

enum class UrlOpening { System, RecordOnly };

// Calls into the operating system: opening a URL, quitting, ending the
// process, and requests for a full memory collection.
class System : public Service {
  public:
    explicit System(UrlOpening urls) : urls_(urls) {}

    // Opens the URL with the system's handler; headless runs only record
    // and log it.
    void OpenURL(const std::string& url);
    const std::vector<std::string>& OpenedUrls() const { return opened_; }

    // Asks the engine to stop after the current frame.
    void Quit();
    int QuitCount() const { return quits_; }

    // Ends the process at once. Tests replace the ending with a recorder;
    // when it returns, ExitProcess throws to unwind its caller, as it never
    // returns.
    [[noreturn]] void ExitProcess(int code);
    void SetProcessExit(std::function<void(int)> exit) { exit_ = std::move(exit); }

    // A full collection of unused memory: counted, and every trim hook runs
    // so caches can let go of what they hold.
    void CollectMemory();
    int CollectCount() const { return collects_; }
    void AddTrimHook(std::function<void()> hook) { trimHooks_.push_back(std::move(hook)); }

  private:
    UrlOpening urls_;
    std::vector<std::string> opened_;
    int quits_ = 0;
    int collects_ = 0;
    std::function<void(int)> exit_;
    std::vector<std::function<void()>> trimHooks_;
};

System& system();

}  // namespace engine
