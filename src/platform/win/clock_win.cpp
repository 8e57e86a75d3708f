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
    static WinClock clock;
    return clock;
}

}  // namespace n4
