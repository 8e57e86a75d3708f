// How analyseBuffer scales with the size of the tool's output: the time per
// byte must stay flat from 1 KB to 10 MB.
#include <benchmark/benchmark.h>

#include "fake_output.hpp"
#include "fake_package_files.hpp"
#include "fake_tool_processes.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

class DiscardingWriter final : public EventLogWriter {
public:
    void write(std::uint32_t, EventType, const std::u16string& text) override {
        benchmark::DoNotOptimize(text.data());
    }
};

class DiscardingOutput final : public StandardOutput {
public:
    void write(std::u16string_view) override {}
};

// A listing as dfu-util prints it: the banner, then device lines of other
// devices, with the N4's line last.
std::u16string listingOfSize(std::size_t bytes) {
    std::u16string out =
        u"dfu-util 0.11\n\nCopyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n";
    const std::u16string other =
        u"Found DFU: [0483:df11] ver=2200, devnum=7, cfg=1, intf=0, path=\"1-2\", alt=1, "
        u"name=\"@Option Bytes  /0x1FFFF800/01*016 e\", serial=\"FFFFFFFEFFFF\"\n";
    const std::u16string n4 =
        u"Found Runtime: [6a3c:7150] ver=0102, devnum=5, cfg=1, intf=0, path=\"1-1\", alt=0, "
        u"name=\"N4 Runtime\", serial=\"N4-0001A7\"\n";
    while (out.size() + n4.size() < bytes) out += other;
    out += n4;
    return out;
}

void BM_AnalyseListing(benchmark::State& state) {
    const std::u16string output = listingOfSize(static_cast<std::size_t>(state.range(0)));
    EventSource source(std::make_unique<DiscardingWriter>(), kEngineFirstEventId);
    DiscardingOutput out;
    test::RecordingClock clock;
    test::FakePackageFiles packages;
    test::FakeToolProcesses tools;
    for (auto _ : state) {
        N4UpgradeProcess engine({source, out, clock, packages, tools});
        engine.targetVersion = u"0103";
        engine.analyseBuffer(output, kAnalyseListing);
        benchmark::DoNotOptimize(engine.updev.mode);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(output.size()));
}
BENCHMARK(BM_AnalyseListing)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace n4
