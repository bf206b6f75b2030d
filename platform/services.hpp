#pragma once
// Small platform services the game calls: vibration, opening web addresses. Each is an
// interface with a desktop implementation; an Android build would add its own.

#include <string>
#include <string_view>
#include <vector>

namespace qt {

class Vibration {
public:
    virtual ~Vibration() = default;
    virtual void vibrate(int milliseconds) = 0;
};

// Desktop stand-in: notes each pulse in the debug log and keeps a count (tests read it).
class LoggedVibration : public Vibration {
public:
    void vibrate(int milliseconds) override;
    std::vector<int> pulses;
};

}  // namespace qt
