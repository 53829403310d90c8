#include "engine/anim/Animation.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/render/WorldPicture.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// Both overloads stand above AnimationTrack::Sample, whose call with floats finds only what is
// declared before the template.
float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}
Vec3 Lerp(const Vec3& a, const Vec3& b, float f) {
    return {Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f)};
}

}  // namespace

template <class T>
T AnimationTrack<T>::Sample(double t) const {
    // front() needs a key, so Animation::Sample tests empty() first. The two end checks leave at
    // least one key on each side of t for the search below.
    if (t <= keys.front().time)
        return keys.front().value;
    if (t >= keys.back().time)
        return keys.back().value;
    // The last key at or before t; the one after it lies beyond t.
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](double v, const AnimationKey<T>& k) { return v < k.time; });
    const AnimationKey<T>& b = *next;
    // With keys at 0 and 2 seconds holding 0 and 10, t = 0.5 gives f = 0.25 and the value 2.5.
    const AnimationKey<T>& a = *(next - 1);
    const double span = static_cast<double>(b.time) - a.time;
    const float f = span > 0 ? static_cast<float>((t - a.time) / span) : 1.0f;
    return Lerp(a.value, b.value, f);
}

// The body of Sample is in this source file, so a new value type needs its own instantiation here
// to link.
template struct AnimationTrack<Vec3>;
template struct AnimationTrack<float>;

// The scene form of a track: a list of {"time": SECONDS, "value": VALUE}.
template <class T>
struct FieldCodec<AnimationTrack<T>> {
    static void Read(const nlohmann::json& j, AnimationTrack<T>& out, SceneLoadContext& ctx) {
        if (!j.is_array())
            ctx.Fail("expected a list of keys {\"time\": SECONDS, \"value\": VALUE}");
        // Filled aside, so `out` changes only once every key has been read.
        AnimationTrack<T> track;
        for (const auto& k : j) {
            // Checked before the reads below, since operator[] on a const json object requires the
            // key to exist.
            if (!k.is_object() || !k.contains("time") || !k.contains("value"))
                ctx.Fail("a key needs \"time\" and \"value\"");
            AnimationKey<T> key;
            FieldCodec<float>::Read(k["time"], key.time, ctx);
            if (key.time < 0)
                ctx.Fail("a key's time must not be negative");
            // Equal times pass; they make a jump.
            if (!track.keys.empty() && key.time < track.keys.back().time)
                ctx.Fail("keys must be in rising time");
            FieldCodec<T>::Read(k["value"], key.value, ctx);
            track.keys.push_back(key);
        }
        out = std::move(track);
    }
};

void Animation::Reflect(TypeBuilder<Animation>& t) {
    t.Field("position", &Animation::position)
        .Field("scale", &Animation::scale)
        .Field("alpha", &Animation::alpha)
        .Field("start", &Animation::start)
        .Operation("Play", &Animation::Play)
        .Operation("Stop", &Animation::Stop);
}

// The longest track decides: with position ending at 2 s and alpha at 3 s this is 3, and position
// holds its last value for the final second.
float Animation::Length() const {
    return std::max({position.Length(), scale.Length(), alpha.Length()});
}

// A call while already playing starts over, because startTime_ is replaced.
void Animation::Play() {
    startTime_ = Engine::Current().time().time;
    playing_ = true;
    Sample(0);
}

void Animation::OnShown() {
    if (start == StartMode::OnShown)
        Play();
}

void Animation::Update() {
    if (!playing_)
        return;
    const double t = Engine::Current().time().time - startTime_;
    // Sampled before the end check, so a frame at 1.03 s of a 1 s animation still sets the final
    // pose.
    Sample(t);
    if (t >= Length())
        playing_ = false;
}

void Animation::Sample(double t) {
    SceneObject& o = object();
    if (!position.empty())
        o.SetLocalPosition(position.Sample(t));
    if (!scale.empty())
        o.SetLocalScale(scale.Sample(t));
    if (!alpha.empty())
        SetAlpha(alpha.Sample(t));
}

void Animation::SetAlpha(float a) {
    const SceneObject& o = object();
    for (auto* c : o.FindComponents<Image>())
        c->color.a = a;
    for (auto* c : o.FindComponents<RawImage>())
        c->color.a = a;
    for (auto* c : o.FindComponents<Text>())
        c->color.a = a;
    for (auto* c : o.FindComponents<WorldPicture>())
        c->color.a = a;
}

void RegisterAnimationComponents() {
    auto& r = TypeRegistry::Global();
    r.AddEnum<Animation::StartMode>(
        {{"OnShown", Animation::StartMode::OnShown}, {"ByCall", Animation::StartMode::ByCall}});
    r.Add<Animation>("Animation");
}

}  // namespace engine
