// Contract: starting a thread the caller never joins.
#pragma once

#include <cstdint>
#include <functional>

namespace n4 {

class Threads {
public:
    virtual ~Threads() = default;

    // Starts `body` on a new thread at once and writes the thread's
    // identifier. The thread runs until `body` returns or the process ends;
    // nothing waits for it. false when no thread could be created.
    virtual bool start(std::function<void()> body, std::uint32_t& threadId) = 0;
};

Threads& systemThreads();

}  // namespace n4
