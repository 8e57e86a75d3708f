#include "road.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "common/format.hpp"
#include "common/utf.hpp"
#include "dfusim/dfu_suffix.hpp"
#include "dfusim/sim_state.hpp"
#include "platform/package_files.hpp"
#include "platform/threads.hpp"
#include "platform/tool_process.hpp"
#include "service/service_context.hpp"
#include "simulated_service_manager.hpp"

namespace n4::simulate {

namespace fs = std::filesystem;

namespace {

// These are the host records that print counts as the end of one arrival's handling.
bool isWorkerClosing(std::u16string_view text) {
    return text == u"N4UpgradeProcess.initDfuDevList processing event.... done" ||
           text == u"N4UpgradeProcess.initDfuDevList failed!" ||
           text == u"N4UpgradeProcess.doUpgrade failed!";
}

std::optional<std::uint16_t> parseHex16(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    char* end = nullptr;
    // The one-to-four-character limit keeps a valid result within 16 bits, and the check on end
    // rejects any trailing non-hex characters.
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

std::optional<Guid> parseGuid(std::string text) {
    // Braces are optional, and both "{...}" and the bare 36-character form are accepted.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    std::string hex;
    for (char c : text) {
        if (c != '-') hex.push_back(c);
    }
    // Checking every character first means the std::stoul calls below cannot fail on a non-hex
    // digit.
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    auto field = [&hex](std::size_t at, std::size_t len) {
        return std::stoul(hex.substr(at, len), nullptr, 16);
    };
    Guid g;
    g.data1 = static_cast<std::uint32_t>(field(0, 8));
    g.data2 = static_cast<std::uint16_t>(field(8, 4));
    g.data3 = static_cast<std::uint16_t>(field(12, 4));
    for (std::size_t i = 0; i < 8; ++i)
        g.data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
    return g;
}

std::u16string devicePath(std::u16string_view productId, const std::string& serial) {
    // The serial is converted from UTF-8. runSimulation passes 7150 for the runtime-mode arrival
    // and 7151 after re-enumeration, which are the two ids its deliver lambda counts as arrivals.
    return u"\\\\?\\USB#VID_6A3C&PID_" + std::u16string(productId) + u"#" + fromUtf8(serial) +
           u"#{5c2e91b7-0f4a-4d38-9e61-b83f27a4d05c}";
}

// Applies one "key" or "key=value" fault switch to the stand-in's state.
bool applyFault(dfusim::SimFaults& faults, const std::string& setting) {
    // Returns false for an unknown key, and for hang_ms without a value. parseOptions uses that
    // result on a throwaway SimFaults to check the text before storing it.
    const auto eq = setting.find('=');
    const std::string key = setting.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
    if (key == "dnload_error") return faults.dnloadError = true;
    if (key == "manifest_error") return faults.manifestError = true;
    if (key == "silent") return faults.silent = true;
    if (key == "crlf") return faults.crlf = true;
    if (key == "detach_ignored") return faults.detachIgnored = true;
    if (key == "padded") return faults.padded = true;
    if (key == "nul_byte") return faults.nulByte = true;
    if (key == "high_bytes") {
        faults.highBytes = value == "latin1" ? dfusim::HighBytes::Latin1 : dfusim::HighBytes::Utf8;
        return true;
    }
    if (key == "hang_ms" && !value.empty()) {
        faults.hangMs = std::atoi(value.c_str());
        return true;
    }
    return false;
}

// One step of a script: deliver a control, at once or once the worker is idle.
struct Step {
    // Set by a leading "idle": runSimulation then waits for every counted arrival to finish before
    // delivering.
    bool afterIdle = false;
    ControlRequest request;
    std::optional<DeviceInterfaceBroadcast> broadcast;
    // The script line as written, echoed before the step is delivered.
    std::string text;
};

std::optional<std::vector<Step>> readScript(const fs::path& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the script " + path.string();
        return std::nullopt;
    }
    std::vector<Step> steps;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Dropping a trailing '\r' lets scripts saved with CR LF endings parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        // Blank lines and lines whose first word starts with '#' are skipped, but they still count
        // in the line numbers used in error messages.
        if (!(words >> word) || word.front() == '#') continue;
        Step step;
        step.text = line;
        if (word == "idle") {
            step.afterIdle = true;
            // A bare "idle" clears the command word, so it is reported as an unknown command.
            if (!(words >> word)) word.clear();
        }
        std::string a, b;
        words >> a >> b;
        if (word == "arrival" || word == "removal") {
            if (a.empty()) {
                error = "line " + std::to_string(number) + ": a device path is missing";
                return std::nullopt;
            }
            // Without a GUID the step uses kDeviceInterfaceClass.
            const auto guid = b.empty() ? std::optional<Guid>(kDeviceInterfaceClass) : parseGuid(b);
            if (!guid) {
                error = "line " + std::to_string(number) + ": not a GUID: " + b;
                return std::nullopt;
            }
            step.request.control = scm::kControlDeviceEvent;
            step.request.eventType =
                word == "arrival" ? scm::kDeviceArrival : scm::kDeviceRemoveComplete;
            step.broadcast = DeviceInterfaceBroadcast{*guid, fromUtf8(a)};
        } else if (word == "control" && !a.empty()) {
            // Base 0 lets CODE and EVENTTYPE be given in decimal or as 0x-prefixed hex. A missing
            // EVENTTYPE is 0.
            step.request.control = static_cast<std::uint32_t>(std::strtoul(a.c_str(), nullptr, 0));
            step.request.eventType =
                b.empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(b.c_str(), nullptr, 0));
        } else if (word == "stop") {
            step.request.control = scm::kControlStop;
        } else {
            error =
                "line " + std::to_string(number) + ": expected arrival, removal, control or stop";
            return std::nullopt;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

fs::path makeTemporaryInstallFolder() {
    std::random_device random;
    // create_directory returns false when the name already exists, so up to 100 random names are
    // tried before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder =
            fs::temp_directory_path() / ("n4-simulate-" + std::to_string(random() % 1000000000u));
        if (fs::create_directory(folder)) return folder;
    }
    throw std::runtime_error("cannot create a temporary install folder");
}

// A payload the size of the transcripts' firmware, with a DFU suffix as
// dfu-suffix writes it.
void writePackage(const fs::path& path, std::uint16_t version) {
    std::string payload(4009, '\0');
    // A fixed byte pattern keeps the package the same on every run: byte i is i*7+3 modulo 256, so
    // byte 40 is 283 - 256 = 27.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
    const std::string package = dfusim::withDfuSuffix(payload, version, 0x7151, 0x6a3c);
    std::ofstream(path, std::ios::binary)
        .write(package.data(), static_cast<std::streamsize>(package.size()));
}

std::string describeDevices(const fs::path& stateFile) {
    // Checked first so that a missing state file is reported instead of loading as a default
    // state.
    if (!fs::exists(stateFile)) return "device: no stand-in state file in the install folder\n";
    const dfusim::SimState state = dfusim::SimState::load(stateFile);
    if (state.devices.empty()) return "device: none attached\n";
    std::string text;
    for (const auto& d : state.devices) {
        char line[200];
        // productId() follows the device's current mode, so the line shows the id the device has
        // now.
        std::snprintf(line, sizeof line, "device: [%04x:%04x] %s mode, version %04x, serial %s\n",
                      d.vendorId, d.productId(),
                      d.mode == dfusim::DeviceMode::Runtime ? "runtime" : "DFU", d.version,
                      d.serial.c_str());
        text += line;
    }
    return text;
}

}  // namespace

const char* usage() {
    return "usage: n4-simulate [options]\n"
           "  --install-folder DIR    use the tool and packages in DIR as they are\n"
           "  --device-version HEX    the simulated N4's firmware (default 0102)\n"
           "  --package-version HEX   the package's firmware (default 0103)\n"
           "  --fault NAME[=VALUE]    a fault of the stand-in tool: dnload_error, manifest_error,\n"
           "                          silent, crlf, detach_ignored, padded, nul_byte,\n"
           "                          high_bytes=latin1|utf8, hang_ms=N (repeatable)\n"
           "  --time-scale X          factor for the service's pauses (default 0.01; 1 is real "
           "time)\n"
           "  --script FILE           deliver these controls instead of the default road, one a "
           "line:\n"
           "                          [idle] arrival PATH [GUID] | [idle] removal PATH [GUID] |\n"
           "                          [idle] control CODE [EVENTTYPE] | [idle] stop\n"
           "                          (\"idle\": wait until the worker is idle first)\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    options.programPath = args.empty() ? fs::path() : fs::path(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (arg == "--help" || arg == "-h") {
            error = "";
            return std::nullopt;
        }
        // Every option except --help takes the next argument as its value, and this is checked
        // before the option name is matched. An unknown option in last place is therefore reported
        // as missing a value.
        if (!(v = value())) {
            error = "missing value after " + arg;
            return std::nullopt;
        }
        if (arg == "--install-folder") {
            options.installFolder = fs::path(*v);
        } else if (arg == "--device-version" || arg == "--package-version") {
            const auto hex = parseHex16(*v);
            if (!hex) {
                error = "not a 4-digit hexadecimal version: " + *v;
                return std::nullopt;
            }
            (arg == "--device-version" ? options.deviceVersion : options.packageVersion) = *hex;
        } else if (arg == "--fault") {
            dfusim::SimFaults probe;
            if (!applyFault(probe, *v)) {
                error = "unknown fault: " + *v;
                return std::nullopt;
            }
            // The text is stored rather than the probe, and runSimulation applies it again to the
            // real state.
            options.faults.push_back(*v);
        } else if (arg == "--time-scale") {
            char* end = nullptr;
            options.timeScale = std::strtod(v->c_str(), &end);
            // strtod must consume the whole value. A scale of 0 is allowed and turns every pause
            // into 0 ms.
            if (*end != '\0' || options.timeScale < 0) {
                error = "not a time scale: " + *v;
                return std::nullopt;
            }
        } else if (arg == "--script") {
            options.script = fs::path(*v);
        } else {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    return options;
}

class PrintedEventLog::Writer final : public EventLogWriter {
public:
    Writer(PrintedEventLog& log, std::u16string source) : log_(log), source_(std::move(source)) {}
    void write(std::uint32_t id, EventType type, const std::u16string& text) override {
        // Each writer tags its records with the source name it was created for, and all writers
        // share one log.
        log_.print(source_, id, type, text);
    }

private:
    PrintedEventLog& log_;
    std::u16string source_;
};

std::unique_ptr<EventLogWriter> PrintedEventLog::writerFor(std::u16string_view source) {
    return std::make_unique<Writer>(*this, std::u16string(source));
}

void PrintedEventLog::print(std::u16string_view source, std::uint32_t id, EventType type,
                            const std::u16string& text) {
    std::u16string line(source);
    // Each record becomes source, id, type name and text, separated by tabs.
    line += u"\t" + formatMessage(u"%u", {id}) + u"\t" + fromUtf8(eventTypeName(type)) + u"\t";
    // Keep one record on one line: the tool's carriage returns and line feeds
    // are shown as escapes.
    for (char16_t c : text) {
        if (c == u'\r') {
            line += u"\\r";
        } else if (c == u'\n') {
            line += u"\\n";
        } else {
            line.push_back(c);
        }
    }
    line.push_back(u'\n');
    // Writing and counting under one mutex keeps records from different threads from interleaving.
    // It also means a waiter cannot miss an increment that happens between its check and its wait.
    std::lock_guard lock(mutex_);
    out_.write(line);
    // Only host records count, and only the texts accepted by isWorkerClosing.
    if (source == kHostSourceName && isWorkerClosing(text)) {
        ++finishedArrivals_;
        finished_.notify_all();
    }
}

void PrintedEventLog::waitForFinishedArrivals(int arrivals) {
    std::unique_lock lock(mutex_);
    // The predicate makes spurious wakeups harmless and returns at once when the count is already
    // reached, for example when arrivals is 0.
    finished_.wait(lock, [&] { return finishedArrivals_ >= arrivals; });
}

void ScaledClock::sleep(std::uint32_t milliseconds) {
    // Rounds to the nearest millisecond. With scale 0.01, 1500 ms becomes 15 ms and 50 ms becomes
    // 1 ms, since 0.5 + 0.5 = 1.0.
    real_.sleep(static_cast<std::uint32_t>(milliseconds * scale_ + 0.5));
}

int runSimulation(const Options& options) {
    StandardOutput& out = processStandardOutput();
    auto say = [&out](const std::string& text) {
        out.write(fromUtf8("n4-simulate: " + text + "\n"));
    };

    fs::path folder;
    // A given install folder is used exactly as found; nothing is copied or written into it.
    if (options.installFolder) {
        folder = fs::absolute(*options.installFolder);
        say("using the install folder " + folder.string() + " as it is");
    } else {
        folder = makeTemporaryInstallFolder();
        const fs::path tool =
            options.programPath.parent_path() / fs::path(std::u16string(toolFileName()));
        if (!fs::exists(tool)) {
            say("the stand-in tool is not beside this program: " + tool.string());
            return 1;
        }
        fs::copy_file(tool, folder / tool.filename());
        char name[40];
        std::snprintf(name, sizeof name, "n4-firmware-%04x.dfu", options.packageVersion);
        writePackage(folder / name, options.packageVersion);
        dfusim::SimState state;
        // Relies on a default SimState already holding a first device; only its version and the
        // faults are changed.
        state.devices[0].version = options.deviceVersion;
        for (const auto& f : options.faults) applyFault(state.faults, f);
        state.save(folder / dfusim::kStateFileName);
        char device[80];
        std::snprintf(device, sizeof device, "an N4 at %04x in runtime mode, a package at %04x",
                      options.deviceVersion, options.packageVersion);
        say("prepared " + folder.string() + ": the stand-in dfu-util, " + device);
    }
    const fs::path stateFile = folder / dfusim::kStateFileName;

    PrintedEventLog log(out);
    EventSource engineSource(log.writerFor(kEngineSourceName), kEngineFirstEventId);
    EventSource hostSource(log.writerFor(kHostSourceName), kHostFirstEventId);
    ScaledClock clock(systemClock(), options.timeScale);
    SimulatedServiceManager manager;
    // Appending an empty path element leaves a trailing separator on the folder.
    std::u16string installFolder = (folder / "").u16string();
    auto* platform =
        new HostPlatform{hostSource,
                         manager,
                         systemThreads(),
                         {engineSource, out, clock, systemPackageFiles(), systemToolProcesses()},
                         installFolder};

    say("starting the service as the service control manager would");
    std::uint32_t ignored = 0;
    manager.runDispatcher(
        kServiceName, [platform] { serviceMain(*platform); }, ignored);
    // Without device notifications no arrival would reach the worker, so the run ends with exit
    // code 1.
    if (!manager.notificationsRegistered()) {
        say("the service did not register for device notifications; stopping it");
        manager.deliver({scm::kControlStop, 0, nullptr});
        return 1;
    }

    int delivered = 0;
    auto deliver = [&](const ControlRequest& request,
                       const std::optional<DeviceInterfaceBroadcast>& b) {
        ControlRequest r = request;
        // The pointer refers to the caller's broadcast, which outlives the synchronous deliver
        // call made just below.
        r.deviceInterface = b ? &*b : nullptr;
        // Only arrivals whose path names product 7150 or 7151 are counted, since those are the
        // arrivals the worker is waited on to close. Other deliveries go through without being
        // counted.
        const bool counts = r.control == scm::kControlDeviceEvent &&
                            r.eventType == scm::kDeviceArrival && b &&
                            (b->name.find(u"PID_7150") != std::u16string::npos ||
                             b->name.find(u"PID_7151") != std::u16string::npos);
        manager.deliver(r);
        if (counts) ++delivered;
    };

    if (options.script) {
        std::string error;
        const auto steps = readScript(*options.script, error);
        if (!steps) {
            say(error);
            manager.deliver({scm::kControlStop, 0, nullptr});
            // An invalid script stops the service and ends the run with exit code 2.
            return 2;
        }
        for (const auto& step : *steps) {
            // Waits until the log has seen as many worker-closing records as arrivals counted so
            // far.
            if (step.afterIdle) log.waitForFinishedArrivals(delivered);
            say("delivering: " + step.text);
            deliver(step.request, step.broadcast);
        }
    } else {
        dfusim::SimState state = dfusim::SimState::load(stateFile);
        // "N4" is used as the serial only when the state file lists no device.
        const std::string serial = state.devices.empty() ? "N4" : state.devices[0].serial;
        say("the N4 arrives in runtime mode");
        deliver({scm::kControlDeviceEvent, scm::kDeviceArrival, nullptr},
                DeviceInterfaceBroadcast{kDeviceInterfaceClass, devicePath(u"7150", serial)});
        log.waitForFinishedArrivals(delivered);
        state = dfusim::SimState::load(stateFile);
        if (!state.devices.empty() && state.devices[0].mode == dfusim::DeviceMode::Dfu) {
            say("the N4 re-enumerated in DFU mode: it leaves and arrives again");
            deliver({scm::kControlDeviceEvent, scm::kDeviceRemoveComplete, nullptr},
                    DeviceInterfaceBroadcast{kDeviceInterfaceClass, devicePath(u"7150", serial)});
            deliver({scm::kControlDeviceEvent, scm::kDeviceArrival, nullptr},
                    DeviceInterfaceBroadcast{kDeviceInterfaceClass, devicePath(u"7151", serial)});
        }
    }
    log.waitForFinishedArrivals(delivered);
    // A scripted "stop" may already have stopped the service, in which case no second stop is
    // sent.
    if (manager.currentState() != scm::kStopped) {
        say("the worker is idle: stopping the service");
        manager.deliver({scm::kControlStop, 0, nullptr});
    }
    out.write(fromUtf8(describeDevices(stateFile)));
    return 0;
}

}  // namespace n4::simulate
