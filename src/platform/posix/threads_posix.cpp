/*
 * Starts detached pthreads that each run a heap-held body, which runBody frees after it returns;
 * identifiers come from a process-wide counter starting at 1, not from the system.
 */
#include <pthread.h>

#include <atomic>
#include <memory>

#include "platform/threads.hpp"

namespace n4 {

namespace {

std::atomic<std::uint32_t> nextThreadId{1};

void* runBody(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

class PosixThreads final : public Threads {
public:
    bool start(std::function<void()> body, std::uint32_t& threadId) override {
        auto owned = std::make_unique<std::function<void()>>(std::move(body));
        pthread_t thread;
        if (pthread_create(&thread, nullptr, runBody, owned.get()) != 0) return false;
        // Only after creation succeeds does the thread own the body; on failure owned frees it
        // here.
        owned.release();
        pthread_detach(thread);
        threadId = nextThreadId.fetch_add(1);
        return true;
    }
};

}  // namespace

Threads& systemThreads() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* threads = new PosixThreads;
    return *threads;
}

}  // namespace n4
