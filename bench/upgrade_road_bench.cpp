// One complete two-arrival upgrade (listing and detach, then listing and
// download) against the stand-in tool with a clock that returns at once,
// beside the same four tool commands run directly. The difference is the
// engine's own share.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "dfusim/dfu_suffix.hpp"
#include "dfusim/sim_state.hpp"
#include "fake_output.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

namespace fs = std::filesystem;

class DiscardingWriter final : public EventLogWriter {
public:
    void write(std::uint32_t, EventType, const std::u16string&) override {}
};

class DiscardingOutput final : public StandardOutput {
public:
    void write(std::u16string_view) override {}
};

// Every engine pause returns at once, so the time measured is the tool runs and the engine's own
// work, not its waits.
class ImmediateClock final : public Clock {
public:
    void sleep(std::uint32_t) override {}
};

// A temporary folder holding a copy of the simulator under the tool's file name and one package.
// The destructor removes the folder and everything in it.
struct Road {
    Road() {
        std::random_device random;
        // create_directory returns false when the name already exists, so a folder taken by
        // another run gets a fresh random suffix.
        do {
            folder = fs::temp_directory_path() / ("n4-bench-" + std::to_string(random()));
        } while (!fs::create_directory(folder));
        tool = folder / fs::path(std::u16string(toolFileName()));
        fs::copy_file(N4_BENCH_DFU_SIM, tool);
        // The package body is 4009 'f' bytes with a DFU suffix carrying 0x0103, the same version
        // as its name n4-0103.dfu, with 0x7151 and 0x6a3c.
        const std::string package =
            dfusim::withDfuSuffix(std::string(4009, 'f'), 0x0103, 0x7151, 0x6a3c);
        std::ofstream(folder / "n4-0103.dfu", std::ios::binary) << package;
    }
    ~Road() { fs::remove_all(folder); }

    // Rewrites the simulator's state file and drops its journal, so every iteration starts from
    // the same device.
    void resetDevice() const {
        dfusim::SimState state;  // one N4 at 0102 in runtime mode
        state.save(folder / dfusim::kStateFileName);
        fs::remove(folder / dfusim::kJournalFileName);
    }

    // Wraps the path in double quotes so blanks in the temporary folder's path do not split it on
    // the command line.
    std::u16string quoted(const fs::path& p) const { return u"\"" + p.u16string() + u"\""; }

    fs::path folder;
    fs::path tool;
};

void BM_TwoArrivalUpgrade(benchmark::State& state) {
    Road road;
    EventSource source(std::make_unique<DiscardingWriter>(), kEngineFirstEventId);
    DiscardingOutput out;
    ImmediateClock clock;
    EnginePlatform platform{source, out, clock, systemPackageFiles(), systemToolProcesses()};
    for (auto _ : state) {
        // Pausing keeps the file writes of the reset out of the measured time.
        state.PauseTiming();
        road.resetDevice();
        state.ResumeTiming();
        for (int arrival = 0; arrival < 2; ++arrival) {
            // Each arrival builds a fresh engine. Appending an empty path element gives the folder
            // with a trailing separator. doUpgrade runs only when the listing reports
            // kResultListed.
            N4UpgradeProcess engine(platform, false, (road.folder / "").u16string());
            if (engine.initDfuDevList() == kResultListed)
                benchmark::DoNotOptimize(engine.doUpgrade());
        }
    }
}
BENCHMARK(BM_TwoArrivalUpgrade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameFourCommandsDirectly(benchmark::State& state) {
    Road road;
    ToolProcesses& tools = systemToolProcesses();
    const std::u16string tool = road.quoted(road.tool);
    // The listing, a detach by serial, the listing again, and the download of the package, in the
    // order the two arrivals need.
    const std::u16string commands[] = {
        tool + u" -l",
        tool + u" -d 6a3c:7150,6a3c:7151 -S \"N4-0001A7\" -c 1 -e",
        tool + u" -l",
        tool + u" -d 6a3c:7150,6a3c:7151 -D " + road.quoted(road.folder / "n4-0103.dfu"),
    };
    char buffer[4096];
    for (auto _ : state) {
        state.PauseTiming();
        road.resetDevice();
        state.ResumeTiming();
        for (const auto& command : commands) {
            auto pipe = tools.createPipe();
            tools.startHidden(command, *pipe->write);
            // Dropping this process's writer end lets the read loop end once the tool closes its
            // own copy.
            pipe->write.reset();
            // Draining the output until the read yields nothing keeps each command's run inside
            // the timing before the next starts.
            while (auto n = pipe->read->read(std::span<char>(buffer, sizeof buffer - 1))) {
                benchmark::DoNotOptimize(*n);
            }
        }
    }
}
BENCHMARK(BM_SameFourCommandsDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace n4
