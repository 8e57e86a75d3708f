// The arrival filter and the queue that carries N4 arrivals from the control
// handler to the upgrade worker.
#include "common/text.hpp"
#include "service/service_context.hpp"

namespace n4 {

void ArrivalQueue::push(const ArrivalEvent& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    added_.notify_one();
}

std::size_t ArrivalQueue::size() {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::shared_ptr<ArrivalEvent> popArrivalEvent(ArrivalQueue& queue) {
    std::unique_lock lock(queue.mutex_);
    queue.added_.wait(lock, [&queue] { return !queue.events_.empty(); });
    auto event = std::make_shared<ArrivalEvent>(queue.events_.front());
    queue.events_.pop_front();
    return event;
}

std::int32_t onDeviceArrival(const DeviceInterfaceBroadcast& broadcast, ServiceContext& context) {
    EventSource& log = context.platform.log;
    reportEvent(log, EventType::kInformation, u"device event: device arrival");
    const Guid& g = broadcast.classGuid;
    reportEvent(log, EventType::kInformation,
                u"Guid = {%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX}",
                g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);

    // A path that does not fit the buffer with its terminating zero is cut to
    // the buffer: the product identifiers sit early in a device path, and the
    // search must run on a terminated text that is this arrival's alone.
    auto& buffer = context.devicePathBuffer;
    const std::u16string_view name = std::u16string_view(broadcast.name);
    const std::u16string_view path = name.substr(0, std::min(name.find(u'\0'), buffer.size() - 1));
    std::copy(path.begin(), path.end(), buffer.begin());
    buffer[path.size()] = u'\0';

    const std::u16string_view copied(buffer.data(), path.size());
    if (!containsText(copied, u"PID_7150") && !containsText(copied, u"PID_7151")) {
        reportEvent(log, EventType::kError, u"arrival device is not Vexa N4.");
        return 1;
    }
    reportEvent(log, EventType::kWarning, u"arrival device is Vexa N4.");
    context.queue.push({buffer.data(), false, kDeviceInterfaceClass, &context});
    return 0;
}

}  // namespace n4
