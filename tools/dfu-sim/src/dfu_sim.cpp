/*
 * Simulates one dfu-util command-line run against device records kept in a state file, and
 * reproduces the tool's text output. runDfuSim journals the arguments and loads SimState. It then
 * runs a Session, which parses options, reads the firmware and checks its DFU suffix, probes for
 * matching devices, and walks the detach, reset and download steps while changing the device
 * records in place. All text is buffered in Output, and an ExitRequest caught in runDfuSim carries
 * the exit code of a session that stops early. The state is saved only if it changed, before the
 * buffered output is written, and fault settings can alter or hold back that output.
 */
#include "dfusim/dfu_sim.hpp"

#include <cstdio>
#include <exception>
#include <thread>

#include "dfusim/dfu_suffix.hpp"
#include "dfusim/journal.hpp"
#include "dfusim/sim_state.hpp"
#include "dfusim/text_codec.hpp"
#include "sim_internal.hpp"

namespace dfusim {
namespace {

using detail::errx;
using detail::ExitRequest;
using detail::Mode;
using detail::Options;
using detail::Output;
using detail::warnx;

// What the Debian build reports for its libusb with -v.
constexpr const char* kLibusbVersionLine = "libusb version 1.0.26 (11724)\n";
// Linux usbdevfs caps a transfer at one page; dfu-util clamps to it.
constexpr int kPageSize = 4096;
// bMaxPacketSize0 of the simulated devices: the smallest transfer dfu-util uses.
constexpr int kMaxPacketSize0 = 64;
constexpr const char* kNoErrorStatus = "status(0) = No error condition is present";
constexpr const char* kErrorStateLine =
    "DFU state(10) = dfuERROR, status(3) = Device is unable to write memory\n";

// Zero-pads to at least four lowercase hex digits without truncating wider values, so 0x483 gives
// "0483" and 0x12345 gives "12345". A negative value wraps through unsigned long first.
std::string hex4(long value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04lx", static_cast<unsigned long>(value));
    return buf;
}

std::string num(long long value) { return std::to_string(value); }

// Picks the Latin-1 or UTF-8 spelling of a non-ASCII fragment according to the highBytes fault.
// With Off it returns an empty string, so the output stays ASCII.
std::string highBytesText(HighBytes h, const char* latin1, const char* utf8) {
    switch (h) {
        case HighBytes::Latin1:
            return latin1;
        case HighBytes::Utf8:
            return utf8;
        case HighBytes::Off:
            break;
    }
    return "";
}

// dfu-util's progress bar. It redraws only when the bar grows or a second
// has passed; a simulated transfer takes no time, so only growth counts.
class ProgressBar {
public:
    // Marks are 25 * curr / max, capped at 25. For example, 1024 of 4096 bytes gives 6 marks and
    // 25%. Because last_ starts at ~0, the first call always draws.
    void draw(Output& output, unsigned long long curr, unsigned long long max) {
        constexpr unsigned long long kWidth = 25;
        // Raising max above curr keeps the percentage at or below 100 and the divisor above zero,
        // including when both are zero.
        if (max < curr) max = curr + 1;
        if (max == 0 && curr == 0) max = 1;
        unsigned long long progress = kWidth * curr / max;
        if (progress > kWidth) progress = kWidth;
        // An unchanged mark count prints nothing, so each bar step appears once.
        if (progress == last_) return;
        last_ = progress;
        const std::string bar = std::string(progress, '=') + std::string(kWidth - progress, ' ');
        char buf[96];
        std::snprintf(buf, sizeof buf, "\rDownload\t[%s] %3llu%% %12llu bytes", bar.c_str(),
                      100ULL * curr / max, curr);
        output.out(buf);
        // The done line appears only on the call that first reaches full width, because later
        // full-width calls return early.
        if (progress == kWidth) output.out("\nDownload done.\n");
    }

private:
    unsigned long long last_ = ~0ULL;
};

// Holds the firmware read in loadFirmware. Its suffix supplies the payload size for download, and
// its ids feed the device match and the file-id check in operate.
struct Firmware {
    std::string bytes;
    SuffixReading suffix;
    // As dfu-util uses them: 0xffff ("any") unless the suffix is valid.
    std::uint16_t idVendor = 0xffff;
    std::uint16_t idProduct = 0xffff;
};

// Models one simulated invocation. It keeps the options parsed in run, the firmware, and whether
// probing has happened, and it edits SimDevice records inside state_ directly. faults_ is a copy
// taken at construction.
class Session {
public:
    Session(const SimIo& io, SimState& state, Output& output)
        : io_(io), state_(state), faults_(state.faults), output_(output) {}

    // The order of steps follows dfu-util. The banner comes first, then the version-only exit, the
    // verbose libusb line and the mode checks. List mode prints every match and returns 0 even
    // when nothing matched.
    int run(const std::vector<std::string>& args) {
        opts_ = detail::parseCommandLine(args, output_);
        output_.out(banner());
        if (opts_.mode == Mode::Version) return detail::kExitOk;
        if (opts_.verbose > 0) output_.out(kLibusbVersionLine);
        if (opts_.mode == Mode::None) {
            output_.err("You need to specify one of -D or -U\n");
            output_.err(detail::usageText());
            return detail::kExitUsage;
        }
        if (opts_.mode == Mode::Upload) {
            errx(output_, detail::kExitSoftware, "Upload is not simulated");
        }
        // The firmware must be loaded before probing, because a valid suffix can fill matchVendor
        // and matchProduct, which then filter the probe.
        if (opts_.mode == Mode::Download) loadFirmware();

        const std::vector<SimDevice*> found = probe(false);
        if (opts_.mode == Mode::List) {
            for (const SimDevice* d : found) output_.out(foundLine(*d));
            return detail::kExitOk;
        }
        if (found.empty()) errx(output_, detail::kExitIoErr, "No DFU capable USB device available");
        if (found.size() > 1) {
            // dfu-util's text ends in a line feed of its own here, so a blank line follows.
            errx(output_, detail::kExitIoErr,
                 "More than one DFU capable USB device found! Try `--list' and specify the "
                 "serial number or disconnect all but one device\n");
        }
        return operate(*found.front());
    }

private:
    std::string banner() const {
        const std::string mark = highBytesText(faults_.highBytes, "\xa9 ", "\xc2\xa9 ");
        std::string text = "dfu-util 0.11\n\n";
        text += "Copyright " + mark + "2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n";
        text += "Copyright " + mark + "2010-2021 Tormod Volden and Stefan Schmidt\n";
        text += "This program is Free Software and has ABSOLUTELY NO WARRANTY\n";
        text += "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\n";
        if (faults_.nulByte) text += '\0';
        text += "\n";
        return text;
    }

    std::string foundLine(const SimDevice& d) const {
        const bool dfu = d.mode == DeviceMode::Dfu;
        const std::string name =
            d.name() + highBytesText(faults_.highBytes, " Ger\xe4t", " Ger\xc3\xa4t");
        return std::string("Found ") + (dfu ? "DFU" : "Runtime") + ": [" + hex4(d.vendorId) + ":" +
               hex4(d.productId()) + "] ver=" + hex4(d.version) + ", devnum=" + num(d.devnum) +
               ", cfg=" + num(d.cfg) + ", intf=" + num(d.intf) + ", path=\"" + d.path +
               "\", alt=" + num(d.alt) + ", name=\"" + name + "\", serial=\"" + d.serial + "\"\n";
    }

    // dfu-util warns about every DFU device it may not open while probing;
    // a crowded bus behind restrictive permissions makes for a long output.
    void emitPadding() {
        // The loop writes warning lines to stderr until more than 10240 bytes have gone out. Ids
        // cycle through the eight entries and devnum through 10..119, so n = 110 reuses devnum 10.
        static constexpr const char* kIds[] = {"0483:df11", "1d50:6089", "1209:2444", "28e9:0189",
                                               "1fc9:000c", "03eb:2ff4", "16c0:05dc", "0d28:0204"};
        std::size_t bytes = 0;
        for (int n = 0; bytes <= 10240; ++n) {
            const std::string line = std::string("dfu-util: Cannot open DFU device ") +
                                     kIds[n % 8] + " found on devnum " + num(10 + n % 110) +
                                     " (LIBUSB_ERROR_ACCESS)\n";
            output_.err(line);
            bytes += line.size();
        }
    }

    // A DFU-mode device is checked against the DFU vendor, product and serial options, and a
    // runtime device against the runtime ones. A negative numeric option, or an absent or empty
    // serial, means no filter. Alt name and path filter whenever they are present. Config, intf,
    // alt and devnum apply in both modes.
    bool matches(const SimDevice& d, bool afterReset) const {
        if (d.mode == DeviceMode::Dfu) {
            if (opts_.matchVendorDfu >= 0 && opts_.matchVendorDfu != d.vendorId) return false;
            if (opts_.matchProductDfu >= 0 && opts_.matchProductDfu != d.dfuProductId) return false;
            if (opts_.matchSerialDfu && !opts_.matchSerialDfu->empty() &&
                *opts_.matchSerialDfu != d.serial) {
                return false;
            }
        } else {
            // After the detach only a device that came back in DFU mode counts.
            if (afterReset) return false;
            if (opts_.matchVendor >= 0 && opts_.matchVendor != d.vendorId) return false;
            if (opts_.matchProduct >= 0 && opts_.matchProduct != d.runtimeProductId) return false;
            if (opts_.matchSerial && !opts_.matchSerial->empty() &&
                *opts_.matchSerial != d.serial) {
                return false;
            }
        }
        if (opts_.matchConfig >= 0 && opts_.matchConfig != d.cfg) return false;
        if (opts_.matchIntf >= 0 && opts_.matchIntf != d.intf) return false;
        if (opts_.matchAlt >= 0 && opts_.matchAlt != d.alt) return false;
        if (opts_.matchAltName && *opts_.matchAltName != d.name()) return false;
        if (opts_.matchDevnum >= 0 && opts_.matchDevnum != d.devnum) return false;
        if (opts_.matchPath && *opts_.matchPath != d.path) return false;
        return true;
    }

    std::vector<SimDevice*> probe(bool afterReset) {
        // The padding appears only on the first probe, so the second probe after the reset does
        // not repeat it.
        if (!probed_ && faults_.padded) emitPadding();
        probed_ = true;
        std::vector<SimDevice*> found;
        for (SimDevice& d : state_.devices) {
            // The results point into state_.devices, so changes made through them reach the state
            // that runDfuSim compares and saves.
            if (matches(d, afterReset)) found.push_back(&d);
        }
        return found;
    }

    // Leaving the bus and coming back gives the device a new address.
    static void reenumerate(SimDevice& d, DeviceMode mode) {
        d.mode = mode;
        // devnum counts up and wraps from 127 to 1, so 5 becomes 6 and 127 becomes 1. Any stale
        // error flag is cleared on the way.
        d.devnum = d.devnum >= 127 ? 1 : d.devnum + 1;
        d.dfuError = false;
    }

    // A name of "-" reads stdin through io_.readStdin, or yields an empty firmware when no reader
    // is set. Otherwise the file is read, and a directory or an unreadable file ends the run with
    // dfu-util's wording.
    void loadFirmware() {
        const std::string& name = opts_.fileName;
        if (name == "-") {
            firmware_.bytes = io_.readStdin ? io_.readStdin() : std::string();
            if (opts_.verbose > 0) {
                output_.out("Read " + num(static_cast<long long>(firmware_.bytes.size())) +
                            " bytes from stdin\n");
            }
        } else {
            const std::filesystem::path path = pathFromUtf8(name);
            std::error_code ec;
            if (std::filesystem::is_directory(path, ec)) {
                errx(output_, detail::kExitSoftware, "Cannot allocate memory of size -1 bytes");
            }
            std::optional<std::string> bytes = readFileBytes(path);
            if (!bytes) {
                // Existence alone decides which message is shown. Any read failure on an existing
                // file is reported as a permission error.
                const bool exists = std::filesystem::exists(path, ec);
                errx(output_, detail::kExitNoInput,
                     "Could not open file " + name + " for reading: " +
                         (exists ? "Permission denied" : "No such file or directory"));
            }
            firmware_.bytes = std::move(*bytes);
        }
        const SuffixReading& r = firmware_.suffix = readDfuSuffix(firmware_.bytes);
        // A missing or corrupt suffix only warns, and the whole file is then sent as payload.
        // Length problems share the Valid branch so that verbose mode prints the suffix version
        // before the fatal length error, which is followed by the stored length.
        switch (r.status) {
            case SuffixStatus::FileTooShort:
            case SuffixStatus::InvalidSignature:
            case SuffixStatus::CrcMismatch:
                warnx(output_, std::string("Warning: ") + suffixProblemText(r.status));
                warnx(output_, "A valid DFU suffix will be required in a future dfu-util release");
                break;
            case SuffixStatus::UnsupportedLength:
            case SuffixStatus::InvalidLength:
            case SuffixStatus::Valid: {
                if (opts_.verbose > 0) {
                    char buf[40];
                    std::snprintf(buf, sizeof buf, "DFU suffix version %x\n", r.stored.bcdDFU);
                    output_.out(buf);
                }
                if (r.status != SuffixStatus::Valid) {
                    errx(output_, detail::kExitDataErr,
                         std::string(suffixProblemText(r.status)) + " " + num(r.stored.length));
                }
                // The file ids are replaced only from a valid suffix. Otherwise they stay 0xffff,
                // which later checks treat as "any".
                firmware_.idVendor = r.stored.idVendor;
                firmware_.idProduct = r.stored.idProduct;
                break;
            }
        }
        // Without ids on the command line dfu-util looks for the file's.
        if (opts_.matchVendor < 0 && firmware_.idVendor != 0xffff) {
            opts_.matchVendor = firmware_.idVendor;
            output_.out("Match vendor ID from file: " + hex4(opts_.matchVendor) + "\n");
        }
        if (opts_.matchProduct < 0 && firmware_.idProduct != 0xffff) {
            opts_.matchProduct = firmware_.idProduct;
            output_.out("Match product ID from file: " + hex4(opts_.matchProduct) + "\n");
        }
    }

    // For a runtime device this prints the detach sequence, moves the device into DFU mode and
    // probes again with afterReset set. With the detachIgnored fault the device stays in runtime
    // mode, so the second probe finds nothing unless another DFU device matches, and the run fails
    // as a lost device.
    int operate(SimDevice& first) {
        SimDevice* dev = &first;
        output_.out("Opening DFU capable USB device...\n");
        output_.out("Device ID " + hex4(dev->vendorId) + ":" + hex4(dev->productId()) + "\n");
        // The "Run-Time device" wording depends on intf being above zero, not on the device's
        // mode.
        output_.out(std::string(dev->intf > 0 ? "Run-Time device" : "Device") + " DFU version " +
                    hex4(dev->dfuVersion) + "\n");

        long runtimeVendor = 0;
        long runtimeProduct = 0;
        if (dev->mode == DeviceMode::Dfu) {
            // For a device already in DFU mode, the runtime ids used in the later file check come
            // from the match options when given, and otherwise from the device's DFU ids.
            runtimeVendor = opts_.matchVendor < 0 ? dev->vendorId : opts_.matchVendor;
            runtimeProduct = opts_.matchProduct < 0 ? dev->dfuProductId : opts_.matchProduct;
        } else {
            runtimeVendor = dev->vendorId;
            runtimeProduct = dev->runtimeProductId;
            output_.out("Claiming USB DFU (Run-Time) Interface...\n");
            output_.out("Setting Alternate Interface zero...\n");
            output_.out("Determining device status...\n");
            output_.out(std::string("DFU state(0) = appIDLE, ") + kNoErrorStatus + "\n");
            output_.out("Device really in Run-Time Mode, send DFU detach request...\n");
            output_.out("Resetting USB...\n");
            if (!faults_.detachIgnored) reenumerate(*dev, DeviceMode::Dfu);
            if (opts_.mode == Mode::Detach) return detail::kExitOk;

            // dfu-util now waits --detach-delay seconds for the device to
            // come back; the simulated one is back at once.
            const std::vector<SimDevice*> again = probe(true);
            if (again.empty()) errx(output_, detail::kExitIoErr, "Lost device after RESET?");
            if (again.size() > 1) {
                errx(output_, detail::kExitIoErr,
                     "More than one DFU capable USB device found! Try `--list' and specify the "
                     "serial number or disconnect all but one device");
            }
            dev = again.front();
            output_.out("Opening DFU USB Device...\n");
        }

        output_.out("Claiming USB DFU Interface...\n");
        output_.out("Setting Alternate Interface #" + num(dev->alt) + " ...\n");
        output_.out("Determining device status...\n");
        // A dfuError left by an earlier failed run is shown and then cleared, so this run starts
        // from dfuIDLE.
        if (dev->dfuError) {
            output_.out(kErrorStateLine);
            output_.out("Clearing status\n");
            dev->dfuError = false;
            output_.out("Determining device status...\n");
        }
        output_.out(std::string("DFU state(2) = dfuIDLE, ") + kNoErrorStatus + "\n");
        output_.out("DFU mode device DFU version " + hex4(dev->dfuVersion) + "\n");

        // A transfer size from the options wins, and 0 falls back to the device's value. The
        // result is then clamped to 64..4096, so 8192 becomes 4096 and 16 becomes 64.
        int transferSize = opts_.transferSize;
        if (transferSize == 0) {
            transferSize = dev->transferSize;
            if (transferSize == 0) {
                errx(output_, detail::kExitUsage, "Transfer size must be specified");
            }
            output_.out("Device returned transfer size " + num(transferSize) + "\n");
        }
        // Comparing as unsigned makes a negative size look huge, so it is limited to 4096 rather
        // than raised to 64.
        if (static_cast<unsigned>(transferSize) > static_cast<unsigned>(kPageSize)) {
            transferSize = kPageSize;
            output_.out("Limited transfer size to " + num(transferSize) + "\n");
        }
        if (transferSize < kMaxPacketSize0) {
            transferSize = kMaxPacketSize0;
            output_.out("Adjusted transfer size to " + num(transferSize) + "\n");
        }

        // A detach request to a device already in DFU mode is taken quietly.
        if (opts_.mode == Mode::Detach) return detail::kExitOk;

        const long fileVendor = firmware_.idVendor;
        const long fileProduct = firmware_.idProduct;
        // The run fails only when the file's ids match neither the runtime pair nor the DFU pair,
        // with 0xffff fields acting as wildcards. For example, file 1234:0002 against runtime
        // 1234:0001 and DFU 1234:0002 mismatches only the runtime pair, so the download goes
        // ahead.
        const bool runtimeMismatch = (fileVendor != 0xffff && fileVendor != runtimeVendor) ||
                                     (fileProduct != 0xffff && fileProduct != runtimeProduct);
        const bool dfuMismatch = (fileVendor != 0xffff && fileVendor != dev->vendorId) ||
                                 (fileProduct != 0xffff && fileProduct != dev->dfuProductId);
        if (runtimeMismatch && dfuMismatch) {
            errx(output_, detail::kExitUsage,
                 "Error: File ID " + hex4(fileVendor) + ":" + hex4(fileProduct) +
                     " does not match device (" + hex4(runtimeVendor) + ":" + hex4(runtimeProduct) +
                     " or " + hex4(dev->vendorId) + ":" + hex4(dev->dfuProductId) + ")");
        }
        const int result = download(*dev, transferSize);
        // The final-reset line is printed only after a successful download.
        if (result == detail::kExitOk && opts_.finalReset) {
            output_.out("Resetting USB to switch back to Run-Time mode\n");
        }
        return result;
    }

    // Sends the suffix's payload size in chunks of transferSize. With an empty payload the loop
    // never runs, the bar stays at zero width and no done line is printed.
    int download(SimDevice& dev, int transferSize) {
        output_.out("Copying data from PC to DFU device\n");
        const unsigned long long expected = firmware_.suffix.payloadSize;
        const auto chunk = static_cast<unsigned long long>(transferSize);
        ProgressBar bar;
        bar.draw(output_, 0, 1);
        unsigned long long sent = 0;
        while (sent < expected) {
            const unsigned long long left = expected - sent;
            // The last chunk is shortened to what is left, so 10000 bytes in 4096-byte chunks
            // reaches 4096, 8192 and then 10000.
            sent += left < chunk ? left : chunk;
            // The dnloadError fault fails the first chunk and leaves dfuError set, for the next
            // run to report and clear.
            if (faults_.dnloadError) {
                output_.out(" failed!\n");
                output_.out(kErrorStateLine);
                dev.dfuError = true;
                return detail::kExitIoErr;
            }
            // left was taken before this chunk was added, so the bar's total overshoots the
            // payload by one chunk. For example, 4096 of 10000 draws against 14096 and shows 7
            // marks, and the draw after the loop fills the bar.
            bar.draw(output_, sent, sent + left);
        }
        bar.draw(output_, sent, sent);
        output_.out(std::string("DFU state(7) = dfuMANIFEST, ") + kNoErrorStatus + "\n");
        // The manifestError fault still returns success, but it leaves the device in the error
        // state without the reset back to runtime mode.
        if (faults_.manifestError) {
            // dfu-util only waits out dfuMANIFEST; any other state ends with Done!.
            output_.out(kErrorStateLine);
            output_.out("Done!\n");
            dev.dfuError = true;
            return detail::kExitOk;
        }
        output_.out(std::string("DFU state(2) = dfuIDLE, ") + kNoErrorStatus + "\n");
        output_.out("Done!\n");
        // The N4 resets itself after manifestation and comes back running
        // the new firmware, which reports the package's version.
        const SuffixReading& s = firmware_.suffix;
        // The version is taken from the suffix only when its signature was found and bcdDevice is
        // not 0xffff.
        if (s.signaturePresent() && s.stored.bcdDevice != 0xffff) dev.version = s.stored.bcdDevice;
        // The reset gives the device a new devnum and brings it back in runtime mode, as a later
        // --list would show.
        reenumerate(dev, DeviceMode::Runtime);
        return detail::kExitOk;
    }

    const SimIo& io_;
    SimState& state_;
    const SimFaults faults_;
    Output& output_;
    Options opts_;
    Firmware firmware_;
    // Set by the first probe, so the padding is emitted once per session.
    bool probed_ = false;
};

// Writes the buffered chunks in order to their own streams. In CRLF mode every LF is preceded by a
// CR, including an LF that already follows a CR. The reserve size only estimates how many line
// feeds there are.
void emit(const Output& output, bool crlf, const SimIo& io) {
    for (const Output::Chunk& chunk : output.chunks()) {
        std::string bytes;
        if (crlf) {
            bytes.reserve(chunk.bytes.size() + chunk.bytes.size() / 16);
            for (char c : chunk.bytes) {
                if (c == '\n') bytes += '\r';
                bytes += c;
            }
        } else {
            bytes = chunk.bytes;
        }
        if (chunk.toStderr) {
            io.writeErr(bytes);
        } else {
            io.writeOut(bytes);
        }
    }
}

}  // namespace

// Each write is flushed at once, so the order of stdout and stderr output follows the order of the
// chunks. readStdin keeps reading until fread returns 0.
SimIo standardIo() {
    SimIo io;
    io.writeOut = [](std::string_view s) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fflush(stdout);
    };
    io.writeErr = [](std::string_view s) {
        std::fwrite(s.data(), 1, s.size(), stderr);
        std::fflush(stderr);
    };
    io.readStdin = [] {
        std::string all;
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) all.append(buf, n);
        return all;
    };
    io.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    return io;
}

// A non-empty override directory wins. Otherwise the folder holding argv[0] is used, or "." when
// there are no arguments or argv[0] has no directory part, as with "dfu-util".
std::filesystem::path simFolder(const std::vector<std::string>& argsUtf8,
                                const std::optional<std::string>& simDirUtf8) {
    if (simDirUtf8 && !simDirUtf8->empty()) return pathFromUtf8(*simDirUtf8);
    if (argsUtf8.empty()) return ".";
    std::filesystem::path folder = pathFromUtf8(argsUtf8.front()).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The journal is written before the state is loaded, so even runs whose state fails to load are
// recorded. A failure in either step returns kExitSoftware and prints none of the simulated
// output.
int runDfuSim(const std::vector<std::string>& argsUtf8,
              const std::optional<std::string>& simDirUtf8, const SimIo& io) {
    const std::filesystem::path folder = simFolder(argsUtf8, simDirUtf8);
    SimState state;
    try {
        appendJournal(
            folder / kJournalFileName,
            JournalEntry(argsUtf8.empty() ? argsUtf8.end() : argsUtf8.begin() + 1, argsUtf8.end()));
        state = SimState::load(folder / kStateFileName);
    } catch (const std::exception& e) {
        io.writeErr(std::string("dfu-sim: ") + e.what() + "\n");
        return detail::kExitSoftware;
    }

    // The snapshot lets an unchanged state skip the save, including runs that ended early through
    // an ExitRequest.
    const SimState before = state;
    Output output;
    int code = detail::kExitOk;
    try {
        code = Session(io, state, output).run(argsUtf8);
    } catch (const ExitRequest& exit) {
        code = exit.code;
    }
    // The device has changed before the tool says so.
    if (state != before) {
        try {
            state.save(folder / kStateFileName);
        } catch (const std::exception& e) {
            io.writeErr(std::string("dfu-sim: ") + e.what() + "\n");
            return detail::kExitSoftware;
        }
    }
    // The silent fault holds back all simulated text but keeps the exit code, and hangMs delays
    // the return after any output has been written.
    if (!state.faults.silent) emit(output, state.faults.crlf, io);
    if (state.faults.hangMs > 0) io.sleep(std::chrono::milliseconds(state.faults.hangMs));
    return code;
}

}  // namespace dfusim
