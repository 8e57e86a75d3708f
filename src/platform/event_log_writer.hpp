// Contract: the operating system's event log, one writer per event source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace n4 {

// The event types of the Windows event log, with their Win32 values.
enum class EventType : std::uint16_t {
    kSuccess = 0x0000,
    kError = 0x0001,
    kWarning = 0x0002,
    kInformation = 0x0004,
};

// "success", "error", "warning" or "information".
constexpr const char* eventTypeName(EventType type) {
    switch (type) {
        case EventType::kSuccess:
            return "success";
        case EventType::kError:
            return "error";
        case EventType::kWarning:
            return "warning";
        case EventType::kInformation:
            return "information";
    }
    return "information";
}

// Writes records of one event source. Implementations are safe to call from
// any thread at once. A record that cannot be written is lost without notice:
// callers never learn of a full, missing or refused log.
class EventLogWriter {
public:
    virtual ~EventLogWriter() = default;

    // One record: its event ID, its type and its whole text as the one
    // insertion string.
    virtual void write(std::uint32_t eventId, EventType type, const std::u16string& text) = 0;
};

// Opens the system's event source `sourceName` for the life of the process
// (Windows: RegisterEventSourceW on the local computer, never deregistered;
// Linux: the systemd journal, the name as SYSLOG_IDENTIFIER). A source that
// cannot be opened still returns a writer, whose records are lost.
std::unique_ptr<EventLogWriter> openSystemEventSource(std::u16string_view sourceName);

}  // namespace n4
