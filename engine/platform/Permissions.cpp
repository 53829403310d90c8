/*
 * Decides permission requests and reports the answers to the callback that came with them. On the
 * desktop, Request only queues; the next BeginFrame asks Decide, which goes by the mode, then by
 * remembered answers, then by the answers given in the settings, and what is still open may go to
 * a prompt. Answers from both ways meet in Resolve, which remembers, logs and calls back. In Ask
 * mode the remembered answers are read from a JSON file at construction, rewritten when one
 * changes, and also used by IsGranted.
 */
#include "engine/platform/Permissions.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/platform/NativeDialog.h"
#include "engine/storage/Storage.h"

namespace engine {

namespace {

// The names of the answers and the modes as flags write them, the
// callback's event of each answer, and its button on the desktop's prompt.
struct AnswerName {
    PermissionAnswer value;
    // The state file uses the same words, so renaming one makes files that contain the old word
    // unreadable to LoadState.
    std::string_view name;
    const char* event;
    const char* button;
};
// The prompt adds its buttons in this order.
constexpr AnswerName kAnswers[] = {
    {PermissionAnswer::Grant, "grant", kPermissionGrantedEvent, "허용"},
    {PermissionAnswer::Deny, "deny", kPermissionDeniedEvent, "거부"},
    {PermissionAnswer::Never, "never", kPermissionNeverEvent, "다시 묻지 않음"},
};

struct ModeName {
    PermissionMode value;
    std::string_view name;
};
constexpr ModeName kModes[] = {
    {PermissionMode::Granted, "granted"},
    {PermissionMode::Ask, "ask"},
    {PermissionMode::Denied, "denied"},
};

// Serves both tables, since their entries share the field names value and name. A value without an
// entry gives "?".
template <class Table, class E>
std::string_view NameOf(const Table& table, E value) {
    for (const auto& entry : table) {
        if (entry.value == value)
            return entry.name;
    }
    return "?";
}

// The match is exact, including case. The return type follows the table's value field, so one
// function yields either enum.
template <class Table>
auto ValueNamed(const Table& table, std::string_view name)
    -> std::optional<decltype(std::begin(table)->value)> {
    for (const auto& entry : table) {
        if (entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view PermissionAnswerName(PermissionAnswer answer) {
    return NameOf(kAnswers, answer);
}

std::optional<PermissionAnswer> PermissionAnswerNamed(std::string_view name) {
    return ValueNamed(kAnswers, name);
}

Result<std::vector<PermissionAnswer>> ParsePermissionAnswers(std::string_view list) {
    std::vector<PermissionAnswer> answers;
    size_t start = 0;
    // For "grant,never" the first pass takes "grant" and moves start to 6; the second finds no
    // comma, takes "never" and ends. Spaces are not trimmed, and an empty list or a trailing comma
    // gives an empty word, so all of these are errors. One bad word rejects the whole list.
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string_view word =
            list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        auto answer = PermissionAnswerNamed(word);
        if (!answer) {
            return Error{ErrorKind::Usage,
                         "unknown permission answer \"" + std::string(word) +
                             "\" (answers are grant, deny and never, separated by commas)"};
        }
        answers.push_back(*answer);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return answers;
}

const char* PermissionEventFor(PermissionAnswer answer) {
    for (const auto& a : kAnswers) {
        if (a.value == answer)
            return a.event;
    }
    // A value missing from the table is reported as a refusal, not as a grant.
    return kPermissionDeniedEvent;
}

std::string_view PermissionModeName(PermissionMode mode) {
    return NameOf(kModes, mode);
}

std::optional<PermissionMode> PermissionModeNamed(std::string_view name) {
    return ValueNamed(kModes, name);
}

void PermissionBridge::Answer(JavaProxy& callback, const std::string& permission,
                              PermissionAnswer answer) {
    const char* event = PermissionEventFor(answer);
    try {
        // The permission's name is the sole argument. Invoke gives false when the callback defines
        // no method for this event, which is reported instead of being lost.
        if (!callback.Invoke(event, {permission})) {
            Engine::ReportFailure(std::string("the permission callback (") +
                                  callback.javaInterface() + ") has no " + event);
        }
    } catch (const std::exception& e) {
        Engine::ReportFailure(std::string("exception in ") + event + " of " + permission + ": " +
                              e.what());
    }
}

PermissionBridge& permissions() {
    return Engine::Current().Require<PermissionBridge>();
}

// --- the desktop ---

DesktopPermissionBridge::DesktopPermissionBridge(DesktopPermissionSettings settings)
    : settings_(std::move(settings)) {
    // The other modes answer before they look at state_, so they need no file.
    if (settings_.mode == PermissionMode::Ask)
        LoadState();
}

bool DesktopPermissionBridge::IsGranted(const std::string& permission) {
    switch (settings_.mode) {
        case PermissionMode::Granted:
            return true;
        case PermissionMode::Denied:
            return false;
        case PermissionMode::Ask:
            break;
    }
    // A permission with no entry and one refused for good both count as not granted.
    auto it = state_.find(permission);
    return it != state_.end() && it->second == PermissionAnswer::Grant;
}

void DesktopPermissionBridge::Request(const std::vector<std::string>& permissions,
                                      std::shared_ptr<JavaProxy> callback) {
    // Each permission becomes a request of its own, so a callback shared by three permissions is
    // called once for each answer.
    for (const auto& p : permissions) {
        log::Info("permission request: " + p);
        asks_.push_back({p, callback});
    }
}

void DesktopPermissionBridge::RequestUserPermission(const std::string& permission) {
    log::Info("system permission request for " + permission +
              ": a desktop has no such prompt, no answer follows");
}

void DesktopPermissionBridge::BeginFrame() {
    // Requests made while these answers run wait for the next frame.
    auto asks = std::move(asks_);
    // A moved-from vector is valid but its content is unspecified, so it is cleared before
    // callbacks add new requests to it.
    asks_.clear();
    for (auto& ask : asks) {
        if (auto answer = Decide(ask.permission)) {
            Resolve(ask, *answer);
        } else if (!settings_.prompt || !Prompt(ask)) {
            log::Warning("no answer is left for the permission request of " + ask.permission +
                         " (--permission-answers): it stays unanswered");
            unanswered_.push_back(std::move(ask));
        }
    }
}

// Gives the title and purpose shown in the prompt. The two storage permissions share a title and
// differ in the purpose, saving or reading videos.
PermissionWording WordingOf(std::string_view permission) {
    static const struct {
        std::string_view permission;
        const char* title;
        const char* description;
    } kKnown[] = {
        {"android.permission.WRITE_EXTERNAL_STORAGE", "저장공간",
         "기기의 사진, 미디어, 파일에 접근해요. 받은 단원 영상을 저장하는 데 쓰여요."},
        {"android.permission.READ_EXTERNAL_STORAGE", "저장공간",
         "기기의 사진, 미디어, 파일에 접근해요. 받은 단원 영상을 읽는 데 쓰여요."},
        {"android.permission.CAMERA", "카메라", "사진을 찍고 동영상을 녹화해요."},
        {"android.permission.RECORD_AUDIO", "마이크", "소리를 녹음해요."},
    };
    for (const auto& k : kKnown) {
        if (k.permission == permission)
            return {k.title, k.description};
    }
    // An unknown permission is named as the platform names it.
    return {std::string(permission), ""};
}

bool DesktopPermissionBridge::Prompt(const Ask& ask) {
    // Without a running engine or a presenter nothing can be shown, and false lets BeginFrame file
    // the request as unanswered.
    auto* engine = Engine::TryCurrent();
    if (!engine || !engine->Get<DialogPresenter>())
        return false;
    // As a phone asks: the permission by its title and what it is for, in
    // the engine's own panel (a system box in a window is small, dark and
    // shows the platform's name of the permission).
    const PermissionWording wording = WordingOf(ask.permission);
    NativeDialog dialog;
    dialog.SetTitle(wording.title)
        .SetMessage(settings_.appName + " 앱이 <b>" + wording.title + "</b> 권한을 요청해요.\n" +
                    wording.description)
        .SetLook(DialogLook::Drawn);
    for (const auto& a : kAnswers) {
        // The action may run after BeginFrame has dropped its requests, so it holds a copy of the
        // ask. The watch on life_ turns a press after this bridge is gone into nothing, as this
        // would dangle.
        dialog.AddButton(a.button, [this, alive = life_.Watch(), ask, answer = a.value] {
            if (!alive.expired())
                Resolve(ask, answer);
        });
    }
    dialog.Show();
    return true;
}

void DesktopPermissionBridge::Resolve(const Ask& ask, PermissionAnswer answer) {
    // Remembering comes before the callback, so that a callback which calls IsGranted already sees
    // a new grant.
    Remember(ask.permission, answer);
    log::Info("permission " + ask.permission + ": " + std::string(PermissionAnswerName(answer)));
    if (ask.callback)
        Answer(*ask.callback, ask.permission, answer);
}

std::optional<PermissionAnswer> DesktopPermissionBridge::Decide(const std::string& permission) {
    switch (settings_.mode) {
        case PermissionMode::Granted:
            return PermissionAnswer::Grant;
        case PermissionMode::Denied:
            return PermissionAnswer::Deny;
        case PermissionMode::Ask:
            break;
    }
    // A remembered answer wins over the list in the settings and uses up none of it.
    if (auto it = state_.find(permission); it != state_.end())
        return it->second;
    // The listed answers are taken in order across all permissions. With deny and grant listed, a
    // first camera request is denied and not remembered, a second takes the grant, and a third
    // finds that grant in state_.
    if (nextAnswer_ < settings_.answers.size())
        return settings_.answers[nextAnswer_++];
    return std::nullopt;
}

void DesktopPermissionBridge::Remember(const std::string& permission, PermissionAnswer answer) {
    // A plain refusal is not stored, so the permission is asked again next time. Outside Ask mode
    // the answer comes from the mode itself and must not reach the state file.
    if (settings_.mode != PermissionMode::Ask || answer == PermissionAnswer::Deny)
        return;
    auto it = state_.find(permission);
    // Answers that Decide took from state_ come back through here; stopping saves a needless
    // write.
    if (it != state_.end() && it->second == answer)
        return;
    state_[permission] = answer;
    SaveState();
}

void DesktopPermissionBridge::LoadState() {
    // No storage, no file name or no file yet is a normal start with nothing remembered, not an
    // error.
    if (!settings_.storage || settings_.stateFile.empty() ||
        !settings_.storage->FileExists(settings_.stateFile)) {
        return;
    }
    // Only what was granted or refused for good is lost: it is asked again.
    const auto lost = [this](const std::string& why) {
        // Entries read before the bad one go too, so a broken file is never half applied.
        state_.clear();
        log::Error("cannot read the permission state " + settings_.stateFile +
                   ", every permission is asked again: " + why);
    };
    const Result<std::string> text =
        settings_.storage->ReadAllText(settings_.stateFile, kPermissionStateLimitBytes);
    if (!text) {
        lost(text.error().Text());
        return;
    }
    size_t unknown = 0;
    try {
        // parse throws on malformed text, so syntax errors and the shape errors thrown below end
        // in the same handler.
        auto j = nlohmann::json::parse(*text);
        if (!j.is_object())
            throw std::runtime_error("expected an object of permission names");
        for (auto& [name, value] : j.items()) {
            // The name is checked before the value, so an odd value under an unknown name does not
            // cost the other entries.
            if (!IsKnown(name)) {
                ++unknown;
                continue;
            }
            // The type is tested first because get would throw its own error on a number or null;
            // this way such values get the message below.
            auto answer =
                value.is_string() ? PermissionAnswerNamed(value.get<std::string>()) : std::nullopt;
            // Remember does not store "deny", so finding it means the file was not written by
            // SaveState.
            if (!answer || *answer == PermissionAnswer::Deny)
                throw std::runtime_error("\"" + name + "\" must be \"grant\" or \"never\"");
            state_[name] = *answer;
        }
    } catch (const std::exception& e) {
        lost(e.what());
        return;
    }
    if (unknown > 0) {
        // Not kept, so the next save writes the known answers only.
        log::Warning("the permission state " + settings_.stateFile + " names " +
                     std::to_string(unknown) + " unknown permissions: they are dropped");
    }
}

bool DesktopPermissionBridge::IsKnown(std::string_view permission) const {
    // A list in the settings is the full authority: names outside it are unknown, even well-formed
    // ones.
    if (!settings_.knownPermissions.empty()) {
        return std::find(settings_.knownPermissions.begin(), settings_.knownPermissions.end(),
                         permission) != settings_.knownPermissions.end();
    }
    constexpr std::string_view kPrefix = "android.permission.";
    // Without a list the form decides: the prefix, then at least one capital, digit or underscore,
    // at most 128 characters in all. "android.permission.CAMERA" passes;
    // "android.permission.camera" and the bare prefix do not.
    if (!permission.starts_with(kPrefix) || permission.size() == kPrefix.size() ||
        permission.size() > 128) {
        return false;
    }
    return std::all_of(permission.begin() + kPrefix.size(), permission.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

void DesktopPermissionBridge::SaveState() {
    if (!settings_.storage || settings_.stateFile.empty())
        return;
    // The file is rebuilt from state_ as a whole, not patched, so entries that LoadState dropped
    // disappear from it here.
    nlohmann::json j = nlohmann::json::object();
    for (auto& [name, answer] : state_)
        j[name] = PermissionAnswerName(answer);
    // On a failure the answer still counts for this run.
    std::string text;
    try {
        // dump throws when a string is not valid UTF-8, and permission names reach state_ from
        // requests without such a check.
        text = j.dump(2) + "\n";
    } catch (const std::exception& e) {
        log::Error(std::string("cannot keep the permission state: ") + e.what());
        return;
    }
    if (auto written = settings_.storage->WriteAllText(settings_.stateFile, text); !written)
        log::Error("cannot keep the permission state: " + written.error().Text());
}

}  // namespace engine
