#include <windows.h>

#include <memory>

#include "platform/threads.hpp"

namespace n4 {

namespace {

DWORD WINAPI runBody(LPVOID arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return 0;
}

class WinThreads final : public Threads {
public:
    bool start(std::function<void()> body, std::uint32_t& threadId) override {
        auto owned = std::make_unique<std::function<void()>>(std::move(body));
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, runBody, owned.get(), 0, &id);
        if (thread == nullptr) return false;
        owned.release();
        // The thread is known by its identifier only; its handle is not needed.
        CloseHandle(thread);
        threadId = id;
        return true;
    }
};

}  // namespace

Threads& systemThreads() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* threads = new WinThreads;
    return *threads;
}

}  // namespace n4
