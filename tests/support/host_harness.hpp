// The service host wired to recording fakes: one log with both sources, as
// in a real process.
#pragma once

#include "engine_harness.hpp"
#include "fake_service_manager.hpp"
#include "service/service_context.hpp"

namespace n4::test {

struct HostHarness : EngineHarness {
    EventSource hostSource{log.writerFor(kHostSourceName), kHostFirstEventId};
    FakeServiceManager scm;
    FakeThreads threads;
    HostPlatform host{hostSource, scm, threads, platform()};

    // Texts of the host source's records only.
    std::vector<std::u16string> hostTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& r : log.records()) {
            if (r.source == kHostSourceName) texts.push_back(r.text);
        }
        return texts;
    }
};

}  // namespace n4::test
