#include <windows.h>

#include "platform/event_log_writer.hpp"
#include "platform/win/wide.hpp"

namespace n4 {

namespace {

class WinEventLogWriter final : public EventLogWriter {
public:
    explicit WinEventLogWriter(std::u16string_view sourceName) {
        const std::u16string name(sourceName);
        // A failed registration leaves a null handle; ReportEventW then fails
        // on every record, which is ignored like any other failed write. The
        // handle stays open until the process ends.
        handle_ = RegisterEventSourceW(nullptr, win::wide(name));
    }

    void write(std::uint32_t eventId, EventType type, const std::u16string& text) override {
        LPCWSTR strings[1] = {win::wide(text)};
        (void)ReportEventW(handle_, static_cast<WORD>(type), 0, eventId, nullptr, 1, 0, strings,
                           nullptr);
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<EventLogWriter> openSystemEventSource(std::u16string_view sourceName) {
    return std::make_unique<WinEventLogWriter>(sourceName);
}

}  // namespace n4
