// An event log that keeps every record, for tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/event_log.hpp"

namespace n4::test {

// One write as the log received it: the writer's source name, event id, event type and text.
struct EventRecord {
    std::u16string source;
    std::uint32_t id = 0;
    EventType type = EventType::kInformation;
    std::u16string text;
};

// Every writer handed out appends to the same records_ vector under one mutex, so records from all
// sources stay in the order they were written.
class RecordingEventLog {
public:
    // A writer that files its records under `source`.
    std::unique_ptr<EventLogWriter> writerFor(std::u16string_view source) {
        return std::make_unique<Writer>(*this, std::u16string(source));
    }

    // Returns a copy made under the lock, so callers can walk it while writers keep appending.
    std::vector<EventRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> result;
        for (const auto& r : records()) result.push_back(r.text);
        return result;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    // Keeps a reference to its log, so the log has to outlive every writer that writerFor
    // returned.
    class Writer final : public EventLogWriter {
    public:
        Writer(RecordingEventLog& log, std::u16string source)
            : log_(log), source_(std::move(source)) {}
        void write(std::uint32_t id, EventType type, const std::u16string& text) override {
            std::lock_guard lock(log_.mutex_);
            log_.records_.push_back({source_, id, type, text});
        }

    private:
        RecordingEventLog& log_;
        std::u16string source_;
    };

    mutable std::mutex mutex_;
    std::vector<EventRecord> records_;
};

}  // namespace n4::test
