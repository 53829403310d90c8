/*
 * Owns the open scenes and runs the life of their objects: creation, start, update, hiding,
 * teardown and scene changes. While a walk over the tree runs hooks, tree changes go into one
 * queue, which is applied in order when the outermost WalkScope ends. Components are woken parents
 * first, then queued for Start children first, and have Update called only once started and live.
 * Destruction and scene loads are also queued, and ProcessEndOfFrame carries them out: components,
 * then objects, then the loads that are due. Kept objects live in a separate persistent scene that
 * loads leave alone.
 */
#include "engine/core/SceneManager.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneLoader.h"

namespace engine {

namespace {
// The children as they are now: walks visit this copy, so hooks that add or
// remove objects do not disturb the walk in progress.
std::vector<Ref<SceneObject>> ChildrenSnapshot(const SceneObject& o) {
    // Holds Refs rather than plain pointers, so a walk can ask with Get() whether a child is still
    // there before it steps into it.
    std::vector<Ref<SceneObject>> children;
    children.reserve(o.childCount());
    for (size_t i = 0; i < o.childCount(); ++i)
        children.emplace_back(o.GetChild(i));
    return children;
}

// Pre-order walk over the shown objects.
void WalkShown(SceneObject& o, const std::function<void(SceneObject&)>& visit) {
    if (!o.isShown())
        return;
    visit(o);
    // The copy is made after visit(o), so children that the visit attached directly are walked
    // too. If the visit hid o, each child's own isShown() check ends the walk there.
    for (auto& c : ChildrenSnapshot(o)) {
        if (auto* child = c.Get())
            WalkShown(*child, visit);
    }
}

void WalkShownPostOrder(SceneObject& o, const std::function<void(SceneObject&)>& visit) {
    if (!o.isShown())
        return;
    for (auto& c : ChildrenSnapshot(o)) {
        if (auto* child = c.Get())
            WalkShownPostOrder(*child, visit);
    }
    visit(o);
}

std::vector<Ref<Component>> ComponentsOf(const SceneObject& o) {
    std::vector<Ref<Component>> out;
    for (size_t i = 0; i < o.componentCount(); ++i)
        out.emplace_back(o.ComponentAt(i));
    return out;
}
}  // namespace

SceneManager::SceneManager(Engine& engine, std::vector<std::string> buildList)
    : engine_(engine), buildList_(std::move(buildList)) {
    // An empty, unnamed scene is open from the start, so ActiveScene(), which takes the back of
    // scenes_, has one to return before the first load.
    auto initial = std::make_unique<Scene>("", -1);
    initial->manager_ = this;
    scenes_.push_back(std::move(initial));
    // Kept apart from scenes_, so Activate, which tears down what is in scenes_, does not touch
    // it. OpenScenes still lists it, last.
    persistent_ = std::make_unique<Scene>("Kept", -1);
    persistent_->persistent_ = true;
    persistent_->manager_ = this;
}

// Hooks run first, while the scenes and the kept objects all still exist; only then is the memory
// released, the kept objects last.
SceneManager::~SceneManager() {
    TeardownAll();
    scenes_.clear();
    persistent_.reset();
}

// Scopes nest: Activate holds one while RunCreatedHooks and Teardown open their own. Only the
// outermost one, at depth zero, applies the queue, so no inner walk changes a tree that an outer
// one is still visiting.
SceneManager::WalkScope::WalkScope(SceneManager& manager) : manager_(manager) {
    ++manager_.walkDepth_;
}

SceneManager::WalkScope::~WalkScope() {
    ENGINE_ASSERT(manager_.walkDepth_ > 0, "a walk ended that had not begun");
    if (--manager_.walkDepth_ == 0)
        manager_.ApplyDeferredChanges();
}

// The wanted value is stored with the request, so several requests for one object are replayed in
// the order they were made.
void SceneManager::DeferActive(SceneObject& object, bool active) {
    DeferredChange change{
        DeferredChange::Kind::SetActive, Ref<SceneObject>(&object), active, {}, {}};
    deferred_.push_back(std::move(change));
}

void SceneManager::DeferChild(SceneObject& parent, std::unique_ptr<SceneObject> child) {
    DeferredChange change{
        DeferredChange::Kind::AddChild, Ref<SceneObject>(&parent), false, std::move(child), {}};
    deferred_.push_back(std::move(change));
}

// No value is stored, since Apply reads the flag as it is by then. A live component disabled and
// enabled again within one walk leaves two entries that both find it enabled and live, so neither
// OnHidden nor OnShown runs.
void SceneManager::DeferEnabled(Component& component) {
    deferred_.push_back(DeferredChange{
        DeferredChange::Kind::ComponentEnabled, {}, false, {}, Ref<Component>(&component)});
}

void SceneManager::DeferComponentAdded(Component& component) {
    deferred_.push_back(DeferredChange{
        DeferredChange::Kind::ComponentAdded, {}, false, {}, Ref<Component>(&component)});
}

void SceneManager::ApplyDeferredChanges() {
    ENGINE_ASSERT(walkDepth_ == 0, "tree changes were applied inside a walk");
    // Changes asked for by the walks these changes start join the end of the queue.
    if (applyingDeferred_)
        return;
    applyingDeferred_ = true;
    // Each round takes the whole queue, because applying a change can start walks whose hooks
    // queue more; the nested call returns early and this loop picks those up. Once closing_ is
    // set, what remains is dropped, along with any detached objects it owns.
    while (!deferred_.empty() && !closing_) {
        auto changes = std::move(deferred_);
        deferred_.clear();
        for (auto& change : changes)
            Apply(change);
    }
    deferred_.clear();
    applyingDeferred_ = false;
}

void SceneManager::Apply(DeferredChange& change) {
    using Kind = DeferredChange::Kind;
    SceneObject* target = change.target.Get();
    switch (change.kind) {
        case Kind::SetActive:
            if (target && !target->tearingDown_)
                target->SetActive(change.active);
            break;
        case Kind::AddChild:
            // A parent that went meanwhile takes its new child with it.
            if (target && !target->tearingDown_)
                target->AddChild(std::move(change.object));
            break;
        case Kind::AddRoot: {
            // The active scene is looked up now, not when the object was asked for. An object
            // created by a teardown hook during a load therefore lands in the new scene.
            SceneObject* root = ActiveScene().AddRoot(std::move(change.object));
            if (root->isShown())
                RunCreatedHooks(*root);
            break;
        }
        case Kind::Keep:
            if (target && !target->tearingDown_)
                KeepAcrossLoads(target);
            break;
        case Kind::ComponentEnabled:
            // The flag changed when asked; the hooks follow its value now.
            if (Component* c = change.component.Get())
                OnComponentEnabledChanged(*c);
            break;
        case Kind::ComponentAdded:
            if (Component* c = change.component.Get())
                OnComponentAdded(*c);
            break;
    }
}

void SceneManager::TeardownAll() {
    // Declared before anything is torn down, so tree changes asked for by hooks are queued. When
    // this scope is the outermost, its end finds closing_ set and discards them.
    WalkScope walk(*this);
    closing_ = true;
    // The kept objects were created before the scenes now open; they go last.
    for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
        auto roots = (*it)->Roots();
        for (auto r = roots.rbegin(); r != roots.rend(); ++r)
            Teardown(**r);
    }
    auto kept = persistent_->Roots();
    for (auto r = kept.rbegin(); r != kept.rend(); ++r)
        Teardown(**r);
    engine_.routines().Collect();
    // What the teardown hooks asked for has no frame left to happen in.
    pendingLoads_.clear();
    destroyObjects_.clear();
    destroyComponents_.clear();
    startQueue_.clear();
}

// Returns the first match, or -1 for a scene outside the build list. Such a scene can still be
// loaded by name; -1 is then simply its build index.
int SceneManager::BuildIndexOf(std::string_view name) const {
    for (size_t i = 0; i < buildList_.size(); ++i) {
        if (buildList_[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::string SceneManager::SceneAsset(std::string_view name) {
    return "scenes/" + std::string(name) + ".json";
}

bool SceneManager::HasScene(std::string_view name) const {
    const AssetSource* assets = engine_.config().assets.get();
    return assets && assets->Contains(SceneAsset(name));
}

void SceneManager::LoadScene(std::string_view name) {
    QueueLoad(std::string(name), false, nullptr);
}

void SceneManager::LoadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildList_.size())) {
        Engine::ReportFailure("no scene with build index " + std::to_string(buildIndex));
        return;
    }
    LoadScene(buildList_[buildIndex]);
}

namespace {

// Gathers string values at any depth, but not the keys: {"type": "Image", "tags": ["a"]} gives
// "Image" and "a".
void CollectTexts(const nlohmann::json& j, std::vector<std::string>& out) {
    if (j.is_string()) {
        out.push_back(j.get<std::string>());
    } else if (j.is_object() || j.is_array()) {
        for (const auto& item : j)
            CollectTexts(item, out);
    }
}

}  // namespace

// Hands the scene's texts to the services without building anything. It is best effort: missing
// assets, an unreadable file or malformed JSON end it silently, and a later load reports the
// problem itself. The parse is told not to throw, hence the is_discarded() check.
void SceneManager::Prefetch(std::string_view name) {
    const auto& assets = engine_.config().assets;
    if (!assets)
        return;
    const Result<std::string> text = assets->ReadText(SceneAsset(name));
    if (!text)
        return;
    const auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded())
        return;
    std::vector<std::string> texts;
    CollectTexts(j, texts);
    engine_.PrefetchForServices(texts);
}

// Asking again for a scene whose asynchronous load is still pending returns the same operation, so
// it is loaded once. Synchronous requests are not matched, as they carry no operation.
std::shared_ptr<PendingSceneLoad> SceneManager::LoadSceneAsync(std::string_view name) {
    for (auto& p : pendingLoads_) {
        if (p.async && p.name == name)
            return p.op;
    }
    auto op = std::make_shared<PendingSceneLoad>();
    op->sceneName_ = std::string(name);
    QueueLoad(std::string(name), true, op);
    return op;
}

std::shared_ptr<PendingSceneLoad> SceneManager::LoadSceneAsync(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildList_.size())) {
        Engine::ReportFailure("no scene with build index " + std::to_string(buildIndex));
        // The caller still gets an operation, already done, so code that waits on it neither meets
        // a null pointer nor waits forever.
        auto op = std::make_shared<PendingSceneLoad>();
        op->done_ = true;
        return op;
    }
    return LoadSceneAsync(buildList_[buildIndex]);
}

void SceneManager::QueueLoad(std::string name, bool async, std::shared_ptr<PendingSceneLoad> op) {
    PendingLoad load;
    // Must come before the name is moved into the load on the next line.
    load.buildIndex = BuildIndexOf(name);
    load.name = std::move(name);
    load.requestedFrame = engine_.time().frameCount;
    load.async = async;
    load.op = std::move(op);
    if (load.op)
        load.op->progress_ = 0.1f;
    // An asynchronous load is made at the end of the next frame, which
    // need not wait for its paced time.
    pendingLoads_.push_back(std::move(load));
    if (async)
        engine_.wakeSignal()->Raise(WakeUrgency::Urgent);
}

// Loads within the call instead of queuing for the end of the frame, so the old scenes and their
// objects are gone when it returns true. On false the open scenes are as they were.
bool SceneManager::LoadSceneNow(std::string_view name) {
    PendingLoad load{std::string(name), BuildIndexOf(name), engine_.time().frameCount, false,
                     nullptr};
    return Activate(load);
}

Scene& SceneManager::ActiveScene() {
    return *scenes_.back();
}

std::vector<Scene*> SceneManager::OpenScenes() const {
    std::vector<Scene*> out;
    for (auto& s : scenes_)
        out.push_back(s.get());
    out.push_back(persistent_.get());
    return out;
}

// Builds the new scene completely before touching the open ones, so a failed load reports, marks
// its operation done without success and leaves the current scene running. Only after a successful
// build are the old scenes torn down and the new one installed and woken.
bool SceneManager::Activate(const PendingLoad& load) {
    const auto& assets = engine_.config().assets;
    const auto templates = assets ? AssetSource::Within(assets, "templates") : nullptr;
    Result<std::unique_ptr<Scene>> loaded =
        assets ? SceneLoader::LoadAsset(*assets, SceneAsset(load.name), load.name, load.buildIndex,
                                        engine_.types(), templates.get())
               : Result<std::unique_ptr<Scene>>(
                     Error{ErrorKind::NotFound, "there are no packaged assets to load it from"});
    if (!loaded) {
        Engine::ReportFailure("cannot load scene \"" + load.name + "\": " + loaded.error().Text());
        if (load.op) {
            load.op->done_ = true;
            load.op->succeeded_ = false;
        }
        return false;
    }
    std::unique_ptr<Scene> scene = std::move(loaded).value();

    // The open scenes go, in reverse of their creation; kept objects stay.
    // What their hooks ask of the tree waits for the new scene.
    WalkScope walk(*this);
    // scenes_ stays empty while the old hooks run, so Find called from them sees only kept
    // objects. The walk scope matters here: CreateObject and AddRoot queue instead of asking for
    // an active scene.
    auto old = std::move(scenes_);
    scenes_.clear();
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        auto roots = (*it)->Roots();
        for (auto r = roots.rbegin(); r != roots.rend(); ++r)
            Teardown(**r);
    }
    engine_.routines().Collect();
    // Teardown ran the hooks but freed nothing; the objects go here. Collect() comes after their
    // routines were stopped and before their memory is released, the same order as in
    // ProcessEndOfFrame.
    old.clear();

    scene->manager_ = this;
    Scene* raw = scene.get();
    scenes_.push_back(std::move(scene));
    ++loadCount_;
    engine_.log().Info("Loaded scene \"" + load.name + "\" (build index " +
                       std::to_string(load.buildIndex) + ")");
    for (auto* root : raw->Roots())
        RunCreatedHooks(*root);
    if (load.op) {
        load.op->done_ = true;
        load.op->succeeded_ = true;
    }
    // The new scene starts in the next frame: a step that need not wait
    // for the frame's paced time.
    engine_.wakeSignal()->Raise(WakeUrgency::Urgent);
    return true;
}

// Wakes a whole tree in two passes. For a parent P with a child C, OnCreated and OnShown run for
// P, then for C, while the Start queue receives C, then P. Components already created, live or
// started are skipped by the flags, so it can run again each time the tree is shown.
void SceneManager::RunCreatedHooks(SceneObject& top) {
    WalkScope walk(*this);
    // Creation runs parents first: OnCreated, then OnShown, per component.
    WalkShown(top, [this](SceneObject& o) {
        for (auto& ref : ComponentsOf(o)) {
            if (Component* c = ref.Get(); c && o.isShown())
                Wake(*c);
        }
    });
    // Start runs children first.
    WalkShownPostOrder(top, [this](SceneObject& o) {
        for (auto& ref : ComponentsOf(o)) {
            if (Component* c = ref.Get(); c && c->live_)
                QueueStart(*c);
        }
    });
}

// OnCreated runs once in a component's life, even if the component is disabled; OnShown waits
// until it is enabled.
void SceneManager::Wake(Component& c) {
    if (!c.created_) {
        c.created_ = true;
        CallHook(c, &Component::OnCreated, "OnCreated");
    }
    // Checked after OnCreated because that hook may have disabled the component.
    if (c.Alive() && c.enabled_ && c.object().isShown() && !c.live_)
        GoLive(c);
}

// Only queues; RunStarts makes the call. The two flags keep a component from being queued twice or
// started twice, however often it is hidden and shown.
void SceneManager::QueueStart(Component& c) {
    if (c.started_ || c.startQueued_)
        return;
    c.startQueued_ = true;
    startQueue_.emplace_back(&c);
}

void SceneManager::GoLive(Component& c) {
    if (c.live_)
        return;
    c.live_ = true;
    ++treeVersion_;
    // Only what has per-frame work is visited every frame.
    if (c.hasUpdate_) {
        // The slot remembers the place in updates_, so GoDead can clear it without a search.
        // Appending is allowed during RunUpdates, which goes by index up to a count taken
        // beforehand.
        c.updateSlot_ = updates_.size();
        updates_.push_back(&c);
    }
    CallHook(c, &Component::OnShown, "OnShown");
}

void SceneManager::GoDead(Component& c) {
    if (!c.live_)
        return;
    // Cleared before OnHidden runs, so a hook that leads back here returns at once and the
    // component is not hidden twice.
    c.live_ = false;
    ++treeVersion_;
    if (c.updateSlot_ < updates_.size() && updates_[c.updateSlot_] == &c) {
        // The entry is nulled, not erased: erasing would shift the later components under a
        // running RunUpdates and make their slots wrong. CompactUpdates closes the gaps
        // afterwards.
        updates_[c.updateSlot_] = nullptr;
        updatesDirty_ = true;
    }
    c.updateSlot_ = static_cast<size_t>(-1);
    CallHook(c, &Component::OnHidden, "OnHidden");
}

// Runs the hooks and ends the lives but frees nothing; the caller removes the object from its
// owner afterwards. tearingDown_ is set first, so changes to activity, components or enabled flags
// made by the hooks no longer wake or hide anything on this object.
void SceneManager::Teardown(SceneObject& o) {
    WalkScope walk(*this);
    // Reverse of creation: children before their parent, last first.
    o.tearingDown_ = true;
    auto children = ChildrenSnapshot(o);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* child = it->Get())
            Teardown(*child);
    }
    auto components = ComponentsOf(o);
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        if (auto* c = it->Get())
            TeardownComponent(*c);
    }
    o.life_.Expire();
}

// OnHidden comes before OnDestroyed, and each runs only if its counterpart did: a component that
// was never shown gets neither. The life expires last, so the component still counts as alive
// inside its own hooks.
void SceneManager::TeardownComponent(Component& c) {
    GoDead(c);
    engine_.routines().StopAll(&c);
    if (c.created_)
        CallHook(c, &Component::OnDestroyed, "OnDestroyed");
    c.life_.Expire();
}

// An exception ends here, so one failing hook does not break the walk or the frame for the others.
// Callers set created_, live_ or started_ before calling, so a hook that threw is not tried again.
void SceneManager::CallHook(Component& c, void (Component::*hook)(), const char* hookName) {
    try {
        (c.*hook)();
    } catch (const std::exception& e) {
        Engine::ReportFailure("exception in " + c.TypeName() + "." + hookName + ": " + e.what());
    } catch (...) {
        Engine::ReportFailure("exception in " + c.TypeName() + "." + hookName);
    }
}

// Outside a walk the object joins the active scene at once. It has no components yet, so there are
// no hooks to run; those added later wake through OnComponentAdded. During a walk the queue owns
// the object, and the returned pointer refers to it there.
SceneObject* SceneManager::CreateObject(std::string name) {
    auto object = std::make_unique<SceneObject>(std::move(name));
    if (!Walking())
        return ActiveScene().AddRoot(std::move(object));
    // Detached until the walk ends: its components wake when it joins.
    SceneObject* raw = object.get();
    deferred_.push_back(
        DeferredChange{DeferredChange::Kind::AddRoot, {}, false, std::move(object), {}});
    return raw;
}

SceneObject* SceneManager::AddRoot(std::unique_ptr<SceneObject> tree) {
    if (Walking()) {
        SceneObject* raw = tree.get();
        deferred_.push_back(
            DeferredChange{DeferredChange::Kind::AddRoot, {}, false, std::move(tree), {}});
        return raw;
    }
    // Unlike a fresh object from CreateObject, this tree may already hold components, so it is
    // woken as soon as it is in the scene.
    SceneObject* root = ActiveScene().AddRoot(std::move(tree));
    if (root->isShown())
        RunCreatedHooks(*root);
    return root;
}

// Only marks and queues; the object stays in the tree, hooks and all, until ProcessEndOfFrame. The
// flag makes repeated calls harmless.
void SceneManager::Destroy(SceneObject* object) {
    if (!object || !object->Alive() || object->destroyQueued_)
        return;
    object->destroyQueued_ = true;
    destroyObjects_.emplace_back(object);
}

void SceneManager::Destroy(Component* component) {
    if (!component || !component->Alive() || component->destroyQueued_)
        return;
    component->destroyQueued_ = true;
    destroyComponents_.emplace_back(component);
}

void SceneManager::KeepAcrossLoads(SceneObject* object) {
    if (!object || !object->Alive())
        return;
    // Queue order makes this work for new objects: if a hook calls CreateObject and then
    // KeepAcrossLoads, the AddRoot entry is applied first, so the object has a scene when it is
    // its turn to be kept.
    if (Walking()) {
        deferred_.push_back(
            DeferredChange{DeferredChange::Kind::Keep, Ref<SceneObject>(object), false, {}, {}});
        return;
    }
    SceneObject* root = object->Root();
    if (root != object) {
        engine_.log().Warning("KeepAcrossLoads applies to root objects; keeping the root of \"" +
                              object->name() + "\"");
    }
    Scene* from = root->scene();
    if (!from || from == persistent_.get())
        return;
    // Ownership passes straight from one scene to the other. No hooks run, since the object stays
    // shown or hidden as it was.
    persistent_->AddRoot(from->TakeRoot(root));
    ++treeVersion_;
}

// With a slash, the first part must name a root and the rest is looked up below it:
// "Menu/Panel/Title" looks for "Panel/Title" under each shown root called "Menu" until one has it.
// Without a slash, the whole tree is searched, parents before children. Hidden objects are not
// found, and kept objects come last.
SceneObject* SceneManager::Find(std::string_view nameOrPath) const {
    auto scenes = OpenScenes();
    auto slash = nameOrPath.find('/');
    if (slash != std::string_view::npos) {
        std::string_view head = nameOrPath.substr(0, slash);
        for (auto* s : scenes) {
            for (auto* r : s->Roots()) {
                if (r->name() != head || !r->isShown())
                    continue;
                if (auto* o = r->Find(nameOrPath.substr(slash + 1)); o && o->isShown())
                    return o;
            }
        }
        return nullptr;
    }
    SceneObject* found = nullptr;
    std::function<bool(SceneObject&)> search = [&](SceneObject& o) {
        if (!o.isShown() || o.tearingDown_)
            return false;
        if (o.name() == nameOrPath) {
            found = &o;
            return true;
        }
        for (size_t i = 0; i < o.childCount(); ++i) {
            if (search(*o.GetChild(i)))
                return true;
        }
        return false;
    };
    for (auto* s : scenes) {
        for (auto* r : s->Roots()) {
            if (search(*r))
                return found;
        }
    }
    return nullptr;
}

// Visits components of shown objects, including disabled ones; callers that want live ones must
// check live_. It walks the real lists, not copies, so visit must not add or remove objects or
// components.
void SceneManager::ForEachActiveComponent(const std::function<void(Component&)>& visit) const {
    std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
        if (!o.isShown() || o.tearingDown_)
            return;
        for (size_t i = 0; i < o.componentCount(); ++i) {
            Component* c = o.ComponentAt(i);
            if (c->Alive())
                visit(*c);
        }
        for (size_t i = 0; i < o.childCount(); ++i)
            walk(*o.GetChild(i));
    };
    for (auto* s : OpenScenes()) {
        for (auto* r : s->Roots())
            walk(*r);
    }
}

// Repeats until the queue is empty, so components woken by a Start hook are started in the same
// call.
void SceneManager::RunStarts() {
    while (!startQueue_.empty()) {
        auto queue = std::move(startQueue_);
        startQueue_.clear();
        for (auto& ref : queue) {
            Component* c = ref.Get();
            if (!c)
                continue;
            // Cleared before the live check, so that a component hidden in the meantime can be
            // queued again when it is next shown.
            c->startQueued_ = false;
            if (c->started_ || !c->live_)
                continue;  // queued again when it goes live
            c->started_ = true;
            CallHook(*c, &Component::Start, "Start");
        }
    }
}

void SceneManager::RunUpdates() {
    iteratingUpdates_ = true;
    // Fixed before the loop: components that go live during an update are appended beyond it and
    // wait for the next call.
    const size_t count = updates_.size();
    updatesVisited_ = count;
    for (size_t i = 0; i < count; ++i) {
        Component* c = updates_[i];
        if (!c || !c->started_ || !c->live_)
            continue;
        CallHook(*c, &Component::Update, "Update");
    }
    iteratingUpdates_ = false;
    if (updatesDirty_)
        CompactUpdates();
}

// Keeps the order and renumbers the slots: with [A, null, C], C moves from slot 2 to slot 1. Must
// not run while RunUpdates is iterating.
void SceneManager::CompactUpdates() {
    updates_.erase(std::remove(updates_.begin(), updates_.end(), nullptr), updates_.end());
    for (size_t i = 0; i < updates_.size(); ++i)
        updates_[i]->updateSlot_ = i;
    updatesDirty_ = false;
}

void SceneManager::ProcessEndOfFrame() {
    // Components first, then objects, each in the order asked for.
    auto components = std::move(destroyComponents_);
    // Emptied before any hook runs, so a component destroyed by one of these hooks waits for the
    // next end of frame. Objects they destroy still go in this pass, as that list is taken only
    // afterwards.
    destroyComponents_.clear();
    for (auto& ref : components) {
        Component* c = ref.Get();
        if (!c)
            continue;
        SceneObject* o = &c->object();
        TeardownComponent(*c);
        engine_.routines().Collect();
        auto& list = o->components_;
        list.erase(std::remove_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; }),
                   list.end());
    }
    auto objects = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& ref : objects) {
        // Null if it went with an earlier entry, such as a child queued after its parent.
        SceneObject* o = ref.Get();
        if (!o)
            continue;
        Teardown(*o);
        engine_.routines().Collect();
        if (SceneObject* parent = o->parent()) {
            auto& list = parent->children_;
            list.erase(
                std::remove_if(list.begin(), list.end(), [o](auto& p) { return p.get() == o; }),
                list.end());
        } else if (Scene* s = o->scene()) {
            s->TakeRoot(o);  // dropped here
        }
    }
    if (updatesDirty_ && !iteratingUpdates_)
        CompactUpdates();

    // Loads due now: synchronous ones at once, asynchronous ones a frame later.
    const uint64_t frame = engine_.time().frameCount;
    std::vector<PendingLoad> due;
    std::vector<PendingLoad> later;
    for (auto& p : pendingLoads_) {
        // An asynchronous load requested in frame 10 fails this test at the end of frame 10 and
        // passes it at the end of frame 11. A synchronous one is made at the end of frame 10.
        if (!p.async || p.requestedFrame < frame) {
            due.push_back(std::move(p));
        } else {
            if (p.op)
                p.op->progress_ = 0.9f;
            later.push_back(std::move(p));
        }
    }
    // Replaced before the loads run, so a load requested by a hook of the new scene joins this
    // list and waits for the next end of frame. When several are due, they are made in order and
    // the last to succeed stays open.
    pendingLoads_ = std::move(later);
    for (auto& p : due)
        Activate(p);
}

// Zero as long as something is queued or a live component wants each frame, otherwise kNothingDue.
// Null slots left by GoDead are skipped.
double SceneManager::SecondsUntilDue() const {
    if (!startQueue_.empty() || !pendingLoads_.empty() || !destroyObjects_.empty() ||
        !destroyComponents_.empty() || !deferred_.empty())
        return 0;
    for (const Component* c : updates_) {
        if (c && c->live_ && c->FramesNeeded() == UpdateNeed::EveryFrame)
            return 0;
    }
    return kNothingDue;
}

void SceneManager::BroadcastFocus(bool hasFocus) {
    // Collected first because the handlers may change the tree, which ForEachActiveComponent does
    // not allow. Each component is checked again before its turn, as an earlier handler may have
    // hidden or destroyed it.
    std::vector<Ref<Component>> live;
    ForEachActiveComponent([&](Component& c) {
        if (c.live_)
            live.emplace_back(&c);
    });
    for (auto& ref : live) {
        Component* c = ref.Get();
        if (!c || !c->live_)
            continue;
        try {
            c->OnFocusChanged(hasFocus);
        } catch (const std::exception& e) {
            Engine::ReportFailure("exception in " + c->TypeName() + ".OnFocusChanged: " + e.what());
        } catch (...) {
            Engine::ReportFailure("exception in " + c->TypeName() + ".OnFocusChanged");
        }
    }
}

// Compares whether the object is shown now with whether it was before. Activating an object under
// an inactive parent changes nothing yet: it was hidden and still is, so its hooks wait until the
// parent is shown.
void SceneManager::OnActiveChanged(SceneObject& object, bool wasActiveInHierarchy) {
    if (object.tearingDown_)
        return;
    const bool now = object.isShown();
    if (now == wasActiveInHierarchy)
        return;
    if (now) {
        RunCreatedHooks(object);
        return;
    }
    // Deactivation: the subtree's live components stop, with their routines.
    WalkScope walking(*this);
    // isShown() is already false for the whole subtree here, so the walk goes by each child's own
    // flag. The top is exempt, because its own flag may be the one just turned off.
    std::function<void(SceneObject&, bool)> walk = [&](SceneObject& o, bool top) {
        if (!top && !o.isActive())
            return;  // was inactive already
        for (auto& ref : ComponentsOf(o)) {
            if (Component* c = ref.Get()) {
                GoDead(*c);
                engine_.routines().StopAll(c);
            }
        }
        for (auto& ch : ChildrenSnapshot(o)) {
            if (auto* child = ch.Get())
                walk(*child, false);
        }
    };
    walk(object, true);
}

// On a hidden object nothing runs yet; RunCreatedHooks wakes the component when the object is
// shown. If a walk reaches the new component before its deferred entry is applied, the flags in
// Wake and QueueStart turn that entry into a no-op.
void SceneManager::OnComponentAdded(Component& c) {
    SceneObject& o = c.object();
    if (!o.isShown() || o.tearingDown_)
        return;
    if (Walking()) {
        DeferComponentAdded(c);
        return;
    }
    Wake(c);
    if (c.live_)
        QueueStart(c);
}

void SceneManager::OnComponentEnabledChanged(Component& c) {
    SceneObject& o = c.object();
    if (!o.isShown() || o.tearingDown_)
        return;
    if (Walking()) {
        DeferEnabled(c);
        return;
    }
    if (c.enabled_) {
        Wake(c);
        if (c.live_)
            QueueStart(c);
    } else {
        // Unlike hiding the object, this does not stop the component's routines.
        GoDead(c);
    }
}

// A child attached under a hidden parent is left alone here; OnActiveChanged wakes it once the
// tree is shown.
void SceneManager::OnChildAdded(SceneObject& child) {
    if (child.isShown())
        RunCreatedHooks(child);
}

}  // namespace engine
