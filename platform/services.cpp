#include "platform/services.hpp"

#include "platform/log.hpp"

namespace qt {

void LoggedVibration::vibrate(int milliseconds) {
    pulses.push_back(milliseconds);
    log::debug("vibrate " + std::to_string(milliseconds) + " ms");
}

}  // namespace qt
