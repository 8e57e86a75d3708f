// Contract: the one way the system waits. Every pause it takes goes through
// here so tests can record it instead of waiting.
#pragma once

#include <cstdint>

namespace n4 {

class Clock {
public:
    virtual ~Clock() = default;

    // Blocks the calling thread for `milliseconds` (Windows: Sleep).
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

Clock& systemClock();

}  // namespace n4
