#include "platform/present/screen.hpp"

#include "platform/engine.hpp"

namespace qt {

Screen& screen(Engine& engine) { return engine.service<Screen>(); }

}  // namespace qt
