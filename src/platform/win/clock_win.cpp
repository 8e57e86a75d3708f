#include <windows.h>

#include "platform/clock.hpp"

namespace n4 {

namespace {

class WinClock final : public Clock {
public:
    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }
};

}  // namespace

Clock& systemClock() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* clock = new WinClock;
    return *clock;
}

}  // namespace n4
