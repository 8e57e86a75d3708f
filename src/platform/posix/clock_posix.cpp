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
    static PosixClock clock;
    return clock;
}

}  // namespace n4
