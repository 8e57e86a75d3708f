// Event sources and reportEvent: every message of the system becomes one
// event-log record with a per-source sequence number as its event ID.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/format.hpp"
#include "platform/event_log_writer.hpp"

namespace n4 {

inline constexpr std::u16string_view kHostSourceName = u"VexaN4WindowsUpdateService";
inline constexpr std::u16string_view kEngineSourceName = u"N4UpgradeProcess";
inline constexpr std::uint32_t kHostFirstEventId = 1;
inline constexpr std::uint32_t kEngineFirstEventId = 21;

// A source: its writer and the counter whose value becomes the next record's
// event ID. Reports through one source may come from several threads.
class EventSource {
public:
    EventSource(std::unique_ptr<EventLogWriter> writer, std::uint32_t firstEventId)
        : writer_(std::move(writer)), nextEventId_(firstEventId) {}

    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    // Takes the next event ID (one atomic step) and writes the record.
    void write(EventType type, const std::u16string& text) {
        const std::uint32_t id = nextEventId_.fetch_add(1, std::memory_order_relaxed);
        writer_->write(id, type, text);
    }

private:
    std::unique_ptr<EventLogWriter> writer_;
    std::atomic<std::uint32_t> nextEventId_;
};

// Formats one message (cut to 255 code units) and writes it through `source`.
template <typename... Args>
void reportEvent(EventSource& source, EventType type, std::u16string_view format,
                 const Args&... args) {
    source.write(type, formatMessage(format, {FormatArg(args)...}));
}

}  // namespace n4
