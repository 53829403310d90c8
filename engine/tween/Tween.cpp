#include "engine/tween/Tween.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"

namespace engine {

TweenId Tween::MoveLocalY(SceneObject& object, float targetY, float seconds,
                          std::function<void()> onComplete) {
    Item item{nextId_++,
              Ref<SceneObject>(&object),
              object.localPosition().y,
              targetY,
              Engine::Current().time().time,
              std::max(0.0, static_cast<double>(seconds)),
              std::move(onComplete)};
    tweens_.push_back(std::move(item));
    return tweens_.back().id;
}

void Tween::Cancel(SceneObject& object, TweenId id) {
    std::erase_if(tweens_, [&](const Item& t) { return t.id == id && t.object.Get() == &object; });
    // Also one that arrived this frame and whose completion has not run yet.
    std::erase_if(arrived_, [&](const Item& t) { return t.id == id && t.object.Get() == &object; });
}

bool Tween::IsRunning(TweenId id) const {
    return std::any_of(tweens_.begin(), tweens_.end(), [&](const Item& t) { return t.id == id; });
}

void Tween::Apply(Item& item, double now, bool& done) {
    SceneObject* o = item.object.Get();
    if (!o) {
        done = true;
        return;
    }
    const double elapsed = now - item.start;
    const double t = item.duration > 0 ? elapsed / item.duration : 1.0;
    Vec3 p = o->localPosition();
    // The clock is a sum of frame steps: a frame that lands on the end time
    // may fall a rounding short of it, and still ends the tween.
    if (t >= 1.0 || elapsed >= item.duration - kClockSlack) {
        p.y = item.toY;
        done = true;
    } else {
        p.y = item.fromY + (item.toY - item.fromY) * static_cast<float>(std::max(0.0, t));
    }
    o->SetLocalPosition(p);
}

void Tween::AfterUpdate() {
    if (tweens_.empty())
        return;
    const double now = Engine::Current().time().time;
    // Completions may start or cancel tweens: they run after the sweep, and
    // one cancelled by an earlier completion does not run.
    for (size_t i = 0; i < tweens_.size();) {
        bool done = false;
        Apply(tweens_[i], now, done);
        if (done) {
            if (tweens_[i].object && tweens_[i].onComplete)
                arrived_.push_back(std::move(tweens_[i]));
            tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    while (!arrived_.empty()) {
        std::function<void()> complete = std::move(arrived_.front().onComplete);
        arrived_.erase(arrived_.begin());
        complete();
    }
}

Tween& tween() {
    return Engine::Current().Require<Tween>();
}

}  // namespace engine
