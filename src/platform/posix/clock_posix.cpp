#include <time.h>

#include <cerrno>

#include "platform/clock.hpp"

namespace n4 {

namespace {

class PosixClock final : public Clock {
public:
    void sleep(std::uint32_t milliseconds) override {
        timespec remaining{static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }
};

}  // namespace

Clock& systemClock() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* clock = new PosixClock;
    return *clock;
}

}  // namespace n4
