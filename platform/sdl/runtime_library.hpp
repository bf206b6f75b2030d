#pragma once
// A library loaded when it is first needed instead of linked: the sound and image libraries
// bring a score of codec and synthesiser libraries that the loader would map and relocate at
// every start, though a start with no sound device and a filled sprite cache uses none of them.
// Loaded once and kept for the run; its functions are bound by name.

#include <SDL.h>

#include <initializer_list>
#include <string>

namespace qt {

class RuntimeLibrary {
public:
    // Loads the first of `names` that loads; none loaded leaves the library empty, with SDL's
    // reason in error().
    RuntimeLibrary(std::initializer_list<const char*> names) {
        for (const char* name : names)
            if ((handle_ = SDL_LoadObject(name))) return;
        error_ = SDL_GetError();
    }
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // The function named `name`, or null (noted in error()) when it is missing.
    template <class F>
    F bind(const char* name) {
        F f = handle_ ? reinterpret_cast<F>(SDL_LoadFunction(handle_, name)) : nullptr;
        if (handle_ && !f) {
            complete_ = false;
            error_ = "no function ";
            error_ += name;
        }
        return f;
    }
    // Loaded, with every function asked for bound.
    bool complete() const { return handle_ && complete_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    bool complete_ = true;
    std::string error_;
};

}  // namespace qt

// A member of a library's table: the function of that name, bound from the member `lib` declared
// before it.
#define QT_LIBRARY_FUNCTION(name) decltype(&::name) name = lib.bind<decltype(&::name)>(#name)
