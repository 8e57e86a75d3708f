// A kernel handle owned by one object: closed with CloseHandle when the
// owner goes, never copied. Null and INVALID_HANDLE_VALUE own nothing.
#pragma once

#include <windows.h>

namespace n4::win {

class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() {
        if (valid()) CloseHandle(handle_);
    }

    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace n4::win
