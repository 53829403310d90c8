/*
 * Converts the stored argument to the type an operation or routine asks for, testing the held
 * alternatives in turn and falling back to zero, null or an empty text.
 */
#include "engine/core/Value.h"

#include "engine/core/SceneObject.h"

namespace engine {

SceneObject* Value::AsObject() const {
    if (auto* r = std::get_if<Ref<SceneObject>>(&v_))
        return r->Get();
    return nullptr;
}

// A double loses its fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
int64_t Value::AsInt() const {
    if (auto* i = std::get_if<int64_t>(&v_))
        return *i;
    if (auto* d = std::get_if<double>(&v_))
        return static_cast<int64_t>(*d);
    if (auto* b = std::get_if<bool>(&v_))
        return *b ? 1 : 0;
    return 0;
}

double Value::AsDouble() const {
    if (auto* d = std::get_if<double>(&v_))
        return *d;
    if (auto* i = std::get_if<int64_t>(&v_))
        return static_cast<double>(*i);
    return 0;
}

// Numbers go through AsInt, so 0.5 becomes 0 and reads as false.
bool Value::AsBool() const {
    if (auto* b = std::get_if<bool>(&v_))
        return *b;
    return AsInt() != 0;
}

std::string Value::AsText() const {
    if (auto* s = std::get_if<std::string>(&v_))
        return *s;
    return {};
}

}  // namespace engine
