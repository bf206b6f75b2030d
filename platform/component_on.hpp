#pragma once
// The component of type T on the object a handle names: nullptr when the object is gone (a
// completion that arrives after its object was destroyed) or carries none.

#include "platform/object.hpp"

namespace qt {

template <class T>
T* component_on(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<T>() : nullptr;
}

}  // namespace qt
