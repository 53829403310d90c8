#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Result.h"
#include "engine/core/Service.h"
#include "engine/platform/JavaInterop.h"

namespace engine {

// A permission as a person is asked for it: its title ("저장공간") and what
// granting it lets the app do.
struct PermissionWording {
    std::string title;
    std::string description;
};
PermissionWording WordingOf(std::string_view permission);

class Storage;

// How a person answered a permission prompt.
enum class PermissionAnswer { Grant, Deny, Never };

// "grant", "deny", "never".
std::string_view PermissionAnswerName(PermissionAnswer answer);
std::optional<PermissionAnswer> PermissionAnswerNamed(std::string_view name);
// Answers as a comma-separated list ("grant,deny,never"); a failure names
// the first bad entry.
Result<std::vector<PermissionAnswer>> ParsePermissionAnswers(std::string_view list);

// The Java result interface of a request's callback and the names of its
// three events, each called with the permission's name.
inline constexpr const char* kPermissionCallbackInterface = "engine.permissions.PermissionCallback";
inline constexpr const char* kPermissionGrantedEvent = "OnPermissionGranted";
inline constexpr const char* kPermissionDeniedEvent = "OnPermissionDenied";
inline constexpr const char* kPermissionNeverEvent = "OnPermissionDeniedAndDontAskAgain";
const char* PermissionEventFor(PermissionAnswer answer);

// The runtime-permission bridge: whether the app holds a permission, and a
// request that asks the person. A request's answer comes on the main thread
// in a later frame, one event of the callback per permission, called by
// name. The bridge keeps the callback until it has answered; a request
// that is never answered keeps it until the bridge goes.
//
// It also carries the engine's own one-permission request, which asks the
// system and gives no answer.
class PermissionBridge : public Service {
  public:
    virtual bool IsGranted(const std::string& permission) = 0;
    virtual void Request(const std::vector<std::string>& permissions,
                         std::shared_ptr<JavaProxy> callback) = 0;
    virtual void RequestUserPermission(const std::string& permission) = 0;

  protected:
    // Calls the answer's event on the callback. A callback without that
    // event is reported as an engine failure; so is an exception from it.
    static void Answer(JavaProxy& callback, const std::string& permission, PermissionAnswer answer);
};

// The running engine's permission bridge.
PermissionBridge& permissions();

// What the desktop answers: every permission held (a desktop has no
// runtime permissions), asked for real, or always refused.
enum class PermissionMode { Granted, Ask, Denied };

std::string_view PermissionModeName(PermissionMode mode);
std::optional<PermissionMode> PermissionModeNamed(std::string_view name);

struct DesktopPermissionSettings {
    PermissionMode mode = PermissionMode::Granted;
    // Ask mode: answers taken in order before any prompt; once they run out
    // each request is a dialog titled `appName` with the buttons "허용",
    // "거부" and "다시 묻지 않음" (a message box in a window, drawn
    // headless), unless `prompt` is off: then it stays unanswered.
    std::vector<PermissionAnswer> answers;
    bool prompt = true;
    std::string appName = "pomlaro";
    // Ask mode: what was granted or refused for good, kept across runs
    // (written atomically through `storage`).
    std::string stateFile;
    Storage* storage = nullptr;
    // The permission names that a kept answer may name; others in the file
    // are dropped. Empty: any name of the Android form
    // ("android.permission." and capitals, digits and "_").
    std::vector<std::string> knownPermissions;
};

// The state file is read only up to this size; a longer one is logged and
// every permission is asked again.
inline constexpr uint64_t kPermissionStateLimitBytes = 16 * 1024;

// The desktop's bridge. In ask mode a granted permission stays granted and
// one refused for good is answered "never" at once, without a prompt, as a
// phone does; a plain refusal is not kept.
class DesktopPermissionBridge : public PermissionBridge {
  public:
    explicit DesktopPermissionBridge(DesktopPermissionSettings settings);

    bool IsGranted(const std::string& permission) override;
    void Request(const std::vector<std::string>& permissions,
                 std::shared_ptr<JavaProxy> callback) override;
    void RequestUserPermission(const std::string& permission) override;

    // Answers the requests made before this frame.
    void BeginFrame() override;
    double SecondsUntilDue() const override { return asks_.empty() ? kNothingDue : 0.0; }

  private:
    struct Ask {
        std::string permission;
        std::shared_ptr<JavaProxy> callback;
    };

    std::optional<PermissionAnswer> Decide(const std::string& permission);
    // Shows the prompt; its buttons resolve the request. False when there
    // is nothing to show it with.
    bool Prompt(const Ask& ask);
    void Resolve(const Ask& ask, PermissionAnswer answer);
    void Remember(const std::string& permission, PermissionAnswer answer);
    void LoadState();
    void SaveState();
    bool IsKnown(std::string_view permission) const;

    DesktopPermissionSettings settings_;
    size_t nextAnswer_ = 0;
    std::map<std::string, PermissionAnswer> state_;  // Grant or Never
    std::vector<Ask> asks_;
    std::vector<Ask> unanswered_;
    LifeToken life_;  // the prompt's buttons act only while the bridge lives
};

}  // namespace engine
