#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <string>

#include "common/utf.hpp"
#include "platform/event_log_writer.hpp"

namespace n4 {

namespace {

// syslog priorities for the event types.
int journalPriority(EventType type) {
    switch (type) {
        case EventType::kError:
            return 3;
        case EventType::kWarning:
            return 4;
        case EventType::kSuccess:
            return 5;
        case EventType::kInformation:
            return 6;
    }
    return 6;
}

class JournalWriter final : public EventLogWriter {
public:
    explicit JournalWriter(std::u16string_view sourceName)
        : identifierField_("SYSLOG_IDENTIFIER=" + toUtf8(sourceName)) {}

    void write(std::uint32_t eventId, EventType type, const std::u16string& text) override {
        // sd_journal_sendv takes the fields as they are: a text holding a
        // zero or a percent sign reaches the journal unchanged.
        std::string fields[] = {
            "MESSAGE=" + toUtf8(text),
            "PRIORITY=" + std::to_string(journalPriority(type)),
            identifierField_,
            "N4_EVENT_ID=" + std::to_string(eventId),
            std::string("N4_EVENT_TYPE=") + eventTypeName(type),
        };
        iovec iov[std::size(fields)];
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            iov[i].iov_base = fields[i].data();
            iov[i].iov_len = fields[i].size();
        }
        // No journal (a container, a build machine) is not an error: the
        // record is lost like any other that cannot be written.
        (void)sd_journal_sendv(iov, static_cast<int>(std::size(fields)));
    }

private:
    std::string identifierField_;
};

}  // namespace

std::unique_ptr<EventLogWriter> openSystemEventSource(std::u16string_view sourceName) {
    return std::make_unique<JournalWriter>(sourceName);
}

}  // namespace n4
