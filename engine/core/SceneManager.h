#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/PendingSceneLoad.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/Service.h"

namespace engine {

class Component;
class Engine;
class SceneObject;
class TypeRegistry;

// Open scenes and the lifecycle of their objects. Loads replace the open
// scenes at the end of a frame, except objects marked to survive loads.
// Destruction also waits for the end of the frame. The tree is never changed
// while it is walked: what the hooks of a walk (OnCreated, OnShown, OnHidden,
// OnDestroyed) ask of the tree - showing or hiding an object, a new object or
// child, keeping an object across loads, enabling or disabling a component, a
// component added - is queued and done, in the order asked, once the walk is
// over. (A component's enabled flag and an added component's place in its
// object's list change at once; only the hooks they run wait.)
class SceneManager {
  public:
    SceneManager(Engine& engine, std::vector<std::string> buildList);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Scene names by build index.
    const std::vector<std::string>& BuildList() const { return buildList_; }
    void SetBuildList(std::vector<std::string> buildList) { buildList_ = std::move(buildList); }
    int BuildIndexOf(std::string_view name) const;
    // A scene's file among the packaged assets: "scenes/NAME.json".
    static std::string SceneAsset(std::string_view name);
    // Whether the packaged assets hold the scene's file.
    bool HasScene(std::string_view name) const;

    // Takes effect at the end of the current frame; the caller goes on
    // against the old scene. Its objects start in the next frame.
    void LoadScene(std::string_view name);
    void LoadScene(int buildIndex);
    // Finishes at the end of a later frame; isDone then turns true.
    // A request for a scene that is already pending joins that request.
    std::shared_ptr<PendingSceneLoad> LoadSceneAsync(std::string_view name);
    std::shared_ptr<PendingSceneLoad> LoadSceneAsync(int buildIndex);
    // A scene that will be loaded soon: the engine's services are told the
    // texts of its file, so that they can prepare what it names (its clips
    // are decoded on threads of their own). Nothing else changes; a scene
    // that cannot be read is left to its load to report.
    void Prefetch(std::string_view name);
    // Loads at once, outside the frame loop (start-up, tests). False on error.
    bool LoadSceneNow(std::string_view name);

    // The scene loaded last, or an empty scene before any load.
    Scene& ActiveScene();
    // Every open scene, the kept-objects scene last.
    std::vector<Scene*> OpenScenes() const;
    size_t LoadCount() const { return loadCount_; }

    // A new, empty, active root object in the active scene. Asked for during
    // a walk, it joins the scene that is active when the walk ends.
    SceneObject* CreateObject(std::string name);
    // A tree built apart (a template's copy) as a new root of the active
    // scene; its objects wake at once (after the walk, during one) and start
    // with the next starts.
    SceneObject* AddRoot(std::unique_ptr<SceneObject> tree);
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    // Moves the object's root into the scene that survives loads.
    void KeepAcrossLoads(SceneObject* object);

    // An active object by name (or by a path from a root, "A/B").
    SceneObject* Find(std::string_view nameOrPath) const;
    template <class T>
    std::vector<T*> FindAllWithComponent() const;
    template <class T>
    T* FindFirstWithComponent() const;
    // Visits every component of every active object, scene by scene, parents first.
    void ForEachActiveComponent(const std::function<void(Component&)>& visit) const;

    // --- called by the frame loop ---
    void RunStarts();
    void RunUpdates();
    void ProcessEndOfFrame();
    void BroadcastFocus(bool hasFocus);
    // 0 while starts, loads, destructions or an Update that needs every
    // frame wait; kNothingDue otherwise.
    double SecondsUntilDue() const;
    // Changes whenever a component goes live or stops, or an object moves
    // between scenes: lists of live components by kind are made again then.
    uint64_t TreeVersion() const { return treeVersion_; }
    // Components visited by the last RunUpdates.
    size_t UpdatesVisited() const { return updatesVisited_; }
    // Disables and destroys every object, kept ones last. The engine calls it
    // at its end while the manager is still reachable from the hooks.
    void TeardownAll();

    // --- called by SceneObject and Component ---
    void OnActiveChanged(SceneObject& object, bool wasActiveInHierarchy);
    void OnComponentAdded(Component& component);
    void OnComponentEnabledChanged(Component& component);
    void OnChildAdded(SceneObject& child);
    // Whether a walk over the tree is running its hooks; tree changes then wait.
    bool Walking() const { return walkDepth_ > 0; }
    void DeferActive(SceneObject& object, bool active);
    void DeferChild(SceneObject& parent, std::unique_ptr<SceneObject> child);

  private:
    struct PendingLoad {
        std::string name;
        int buildIndex;
        uint64_t requestedFrame;
        bool async;
        std::shared_ptr<PendingSceneLoad> op;
    };

    // A change to the tree asked for during a walk.
    struct DeferredChange {
        enum class Kind { SetActive, AddChild, AddRoot, Keep, ComponentEnabled, ComponentAdded };
        Kind kind;
        Ref<SceneObject> target;
        bool active = false;
        std::unique_ptr<SceneObject> object;
        Ref<Component> component;
    };
    // Held for the length of a walk; the outermost one applies the changes
    // queued meanwhile.
    class WalkScope {
      public:
        explicit WalkScope(SceneManager& manager);
        ~WalkScope();
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;

      private:
        SceneManager& manager_;
    };
    void ApplyDeferredChanges();
    void Apply(DeferredChange& change);

    void QueueLoad(std::string name, bool async, std::shared_ptr<PendingSceneLoad> op);
    bool Activate(const PendingLoad& load);
    void RunCreatedHooks(SceneObject& root);
    // The one way a component comes alive: OnCreated once, then OnShown when
    // it is enabled on a shown object.
    void Wake(Component& c);
    void QueueStart(Component& c);
    void DeferEnabled(Component& component);
    void DeferComponentAdded(Component& component);
    void GoLive(Component& c);
    void GoDead(Component& c);
    void Teardown(SceneObject& object);
    void TeardownComponent(Component& c);
    void CallHook(Component& c, void (Component::*hook)(), const char* hookName);
    void CompactUpdates();

    Engine& engine_;
    std::vector<std::string> buildList_;
    std::vector<std::unique_ptr<Scene>> scenes_;  // open scenes; the kept-objects scene is last
    std::unique_ptr<Scene> persistent_;
    std::vector<Component*> updates_;  // live components that have an Update
    size_t updatesVisited_ = 0;
    uint64_t treeVersion_ = 0;
    bool updatesDirty_ = false;
    bool iteratingUpdates_ = false;
    std::vector<Ref<Component>> startQueue_;
    std::vector<Ref<SceneObject>> destroyObjects_;
    std::vector<Ref<Component>> destroyComponents_;
    std::vector<PendingLoad> pendingLoads_;
    size_t loadCount_ = 0;
    int walkDepth_ = 0;
    bool applyingDeferred_ = false;
    // At the engine's end nothing asked for by the hooks can happen any more.
    bool closing_ = false;
    std::vector<DeferredChange> deferred_;
};

}  // namespace engine

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace engine {

template <class T>
std::vector<T*> SceneManager::FindAllWithComponent() const {
    std::vector<T*> out;
    ForEachActiveComponent([&](Component& c) {
        if (auto* t = dynamic_cast<T*>(&c))
            out.push_back(t);
    });
    return out;
}

template <class T>
T* SceneManager::FindFirstWithComponent() const {
    auto all = FindAllWithComponent<T>();
    return all.empty() ? nullptr : all.front();
}

}  // namespace engine
