// The upgrade worker: the one thread that runs the engine, one arrival at a
// time, each with a fresh engine object.
#include "service/service_context.hpp"

namespace n4 {

// Handles one queued arrival: the engine runs doUpgrade only when the listing step returns
// kResultListed. The closing record defaults to done and is replaced when the listing or a
// download fails.
void processNextArrival(ServiceContext& context) {
    HostPlatform& platform = context.platform;
    const std::shared_ptr<ArrivalEvent> event = popArrivalEvent(context.queue);
    // Read after the pop, so the count leaves out the event being handled.
    const auto waiting = static_cast<std::uint32_t>(context.queue.size());
    reportEvent(platform.log, EventType::kWarning,
                u"N4UpgradeProcess processing event.... queue size %u", waiting);

    // Each arrival gets a new engine, so updev, retry, needsUpgrade and N4UpdateResult start from
    // their defaults every time.
    N4UpgradeProcess engine(platform.engine, event->forceUpgrade, platform.installFolder);
    std::u16string_view closing = u"N4UpgradeProcess.initDfuDevList processing event.... done";
    if (engine.initDfuDevList() != kResultListed) {
        closing = u"N4UpgradeProcess.initDfuDevList failed!";
    } else {
        const std::int32_t result = engine.doUpgrade();
        if (result == kResultFailed) {
            closing = u"N4UpgradeProcess.doUpgrade failed!";
        } else if (result != kResultDetached) {
            reportEvent(platform.log, EventType::kWarning, u"arrival device handled completely.");
            reportEvent(platform.log, EventType::kWarning, u"Keep service running.");
        }
    }
    reportEvent(platform.log, EventType::kWarning, closing);
}

void upgradeWorker(ServiceContext& context) {
    reportEvent(context.platform.log, EventType::kWarning,
                u"N4UpgradeProcess start event processing");
    for (;;) processNextArrival(context);
}

}  // namespace n4
