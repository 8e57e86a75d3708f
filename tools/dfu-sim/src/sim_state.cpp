/*
 * Reads and writes the simulator's state file, an INI-like text with one [device] section per
 * simulated device and a [faults] section. parse walks the text line by line: it trims each line,
 * skips blanks and '#' comments, and sends each key = value pair to a setter looked up by key in
 * one of two static tables, chosen by the current section. format writes every device key and
 * every fault key back, so the output of format parses back to the same state. load and save join
 * this to the file helpers, and a missing file loads as a default SimState.
 */
#include "dfusim/sim_state.hpp"

#include <cstdio>
#include <functional>
#include <map>

#include "dfusim/text_codec.hpp"

namespace dfusim {
namespace {

// Strips '\r' as well as blanks and tabs, so a state file saved with CR LF endings parses the same
// as one with LF.
std::string_view trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// With a 16-bit argument "%04x" always yields four lowercase digits, for example 0x102 gives
// "0102", matching what parseHex16 reads back.
std::string hex4(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", value);
    return buf;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

std::uint16_t parseHex16(std::string_view v) {
    // Capping the input at four digits keeps the value within 0xffff, so the narrowing cast at the
    // end loses nothing. For example, "0102" gives 258.
    if (v.empty() || v.size() > 4) throw FormatError("expected 1 to 4 hex digits");
    unsigned value = 0;
    for (char c : v) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) throw FormatError("expected hex digits");
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

int parseInt(std::string_view v) {
    // Nine digits at most (999999999) cannot overflow int. No sign is accepted, so the result is
    // never negative.
    if (v.empty() || v.size() > 9) throw FormatError("expected a decimal number");
    int value = 0;
    for (char c : v) {
        if (c < '0' || c > '9') throw FormatError("expected a decimal number");
        value = value * 10 + (c - '0');
    }
    return value;
}

bool parseBool(std::string_view v) {
    // Accepts three spellings for each value, while format only ever writes "yes" or "no".
    if (v == "yes" || v == "1" || v == "true") return true;
    if (v == "no" || v == "0" || v == "false") return false;
    throw FormatError("expected yes or no");
}

// The whole value must be one quoted string: "\"N4\" x" fails here, and a '#' after the closing
// quote is not treated as a comment.
std::string parseString(std::string_view v) {
    std::size_t pos = 0;
    std::string s = unquoteC(v, pos);
    if (pos != v.size()) throw FormatError("unexpected text after the closing quote");
    return s;
}

DeviceMode parseMode(std::string_view v) {
    if (v == "runtime") return DeviceMode::Runtime;
    if (v == "dfu") return DeviceMode::Dfu;
    throw FormatError("expected runtime or dfu");
}

HighBytes parseHighBytes(std::string_view v) {
    if (v == "off") return HighBytes::Off;
    if (v == "latin1") return HighBytes::Latin1;
    if (v == "utf8") return HighBytes::Utf8;
    throw FormatError("expected off, latin1 or utf8");
}

const char* highBytesName(HighBytes h) {
    switch (h) {
        case HighBytes::Latin1:
            return "latin1";
        case HighBytes::Utf8:
            return "utf8";
        case HighBytes::Off:
            break;
    }
    return "off";
}

using DeviceSetter = std::function<void(SimDevice&, std::string_view)>;
using FaultSetter = std::function<void(SimFaults&, std::string_view)>;

// std::less<> allows find with the string_view key without building a std::string. The table is
// built once, on first use.
const std::map<std::string, DeviceSetter, std::less<>>& deviceSetters() {
    static const std::map<std::string, DeviceSetter, std::less<>> setters{
        {"mode", [](SimDevice& d, std::string_view v) { d.mode = parseMode(v); }},
        {"version", [](SimDevice& d, std::string_view v) { d.version = parseHex16(v); }},
        {"serial", [](SimDevice& d, std::string_view v) { d.serial = parseString(v); }},
        {"cfg", [](SimDevice& d, std::string_view v) { d.cfg = parseInt(v); }},
        {"vendor", [](SimDevice& d, std::string_view v) { d.vendorId = parseHex16(v); }},
        {"runtime_product",
         [](SimDevice& d, std::string_view v) { d.runtimeProductId = parseHex16(v); }},
        {"dfu_product", [](SimDevice& d, std::string_view v) { d.dfuProductId = parseHex16(v); }},
        {"devnum", [](SimDevice& d, std::string_view v) { d.devnum = parseInt(v); }},
        {"path", [](SimDevice& d, std::string_view v) { d.path = parseString(v); }},
        {"intf", [](SimDevice& d, std::string_view v) { d.intf = parseInt(v); }},
        {"alt", [](SimDevice& d, std::string_view v) { d.alt = parseInt(v); }},
        {"runtime_name", [](SimDevice& d, std::string_view v) { d.runtimeName = parseString(v); }},
        {"dfu_name", [](SimDevice& d, std::string_view v) { d.dfuName = parseString(v); }},
        {"dfu_version", [](SimDevice& d, std::string_view v) { d.dfuVersion = parseHex16(v); }},
        {"transfer_size", [](SimDevice& d, std::string_view v) { d.transferSize = parseInt(v); }},
        {"dfu_error", [](SimDevice& d, std::string_view v) { d.dfuError = parseBool(v); }},
    };
    return setters;
}

const std::map<std::string, FaultSetter, std::less<>>& faultSetters() {
    static const std::map<std::string, FaultSetter, std::less<>> setters{
        {"dnload_error", [](SimFaults& f, std::string_view v) { f.dnloadError = parseBool(v); }},
        {"manifest_error",
         [](SimFaults& f, std::string_view v) { f.manifestError = parseBool(v); }},
        {"silent", [](SimFaults& f, std::string_view v) { f.silent = parseBool(v); }},
        {"hang_ms", [](SimFaults& f, std::string_view v) { f.hangMs = parseInt(v); }},
        {"crlf", [](SimFaults& f, std::string_view v) { f.crlf = parseBool(v); }},
        {"detach_ignored",
         [](SimFaults& f, std::string_view v) { f.detachIgnored = parseBool(v); }},
        {"padded", [](SimFaults& f, std::string_view v) { f.padded = parseBool(v); }},
        {"high_bytes", [](SimFaults& f, std::string_view v) { f.highBytes = parseHighBytes(v); }},
        {"nul_byte", [](SimFaults& f, std::string_view v) { f.nulByte = parseBool(v); }},
    };
    return setters;
}

}  // namespace

// Selects the id that matches the current mode, so a device switched to DFU reports its DFU
// product id.
std::uint16_t SimDevice::productId() const {
    return mode == DeviceMode::Dfu ? dfuProductId : runtimeProductId;
}

const std::string& SimDevice::name() const {
    return mode == DeviceMode::Dfu ? dfuName : runtimeName;
}

// Each [device] line appends a new default device, and keys fill the last one; any key a section
// leaves out keeps the SimDevice default. [faults] may appear more than once, and a later key
// overwrites an earlier one.
SimState SimState::parse(std::string_view text) {
    SimState state;
    // Drops whatever devices a default SimState holds, so only the file's [device] sections count,
    // and a file without any yields no devices.
    state.devices.clear();
    enum class Section { None, Device, Faults } section = Section::None;
    int lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        const std::string_view line = trim(raw);
        // A '#' counts as a comment only at the start of a trimmed line.
        if (line.empty() || line.front() == '#') continue;
        try {
            if (line == "[device]") {
                state.devices.emplace_back();
                section = Section::Device;
                continue;
            }
            if (line == "[faults]") {
                section = Section::Faults;
                continue;
            }
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) throw FormatError("expected key = value");
            const std::string_view key = trim(line.substr(0, eq));
            // Both sides are trimmed, so "serial =  \"a b\"  " is read as the string "a b", with
            // its inner blank kept.
            const std::string_view value = trim(line.substr(eq + 1));
            if (section == Section::Device) {
                const auto it = deviceSetters().find(key);
                if (it == deviceSetters().end()) {
                    throw FormatError("unknown device key '" + std::string(key) + "'");
                }
                it->second(state.devices.back(), value);
            } else if (section == Section::Faults) {
                const auto it = faultSetters().find(key);
                if (it == faultSetters().end()) {
                    throw FormatError("unknown fault key '" + std::string(key) + "'");
                }
                it->second(state.faults, value);
            } else {
                throw FormatError("key outside of a [device] or [faults] section");
            }
        } catch (const FormatError& e) {
            // Line numbers count every line, including comments and blanks, so the number matches
            // the one an editor shows.
            throw FormatError("line " + std::to_string(lineNo) + ": " + e.what());
        }
    }
    return state;
}

std::string SimState::format() const {
    // The header line is a comment and is skipped when the file is parsed.
    std::string out =
        "# dfu-sim state: the USB DFU devices on the simulated bus, then the fault switches.\n";
    for (const SimDevice& d : devices) {
        out += "\n[device]\n";
        out += "mode = " + std::string(d.mode == DeviceMode::Dfu ? "dfu" : "runtime") + "\n";
        out += "version = " + hex4(d.version) + "\n";
        out += "serial = " + quoteC(d.serial) + "\n";
        out += "cfg = " + std::to_string(d.cfg) + "\n";
        out += "vendor = " + hex4(d.vendorId) + "\n";
        out += "runtime_product = " + hex4(d.runtimeProductId) + "\n";
        out += "dfu_product = " + hex4(d.dfuProductId) + "\n";
        out += "devnum = " + std::to_string(d.devnum) + "\n";
        out += "path = " + quoteC(d.path) + "\n";
        out += "intf = " + std::to_string(d.intf) + "\n";
        out += "alt = " + std::to_string(d.alt) + "\n";
        out += "runtime_name = " + quoteC(d.runtimeName) + "\n";
        out += "dfu_name = " + quoteC(d.dfuName) + "\n";
        out += "dfu_version = " + hex4(d.dfuVersion) + "\n";
        out += "transfer_size = " + std::to_string(d.transferSize) + "\n";
        out += "dfu_error = " + std::string(yesNo(d.dfuError)) + "\n";
    }
    const SimFaults& f = faults;
    out += "\n[faults]\n";
    out += "dnload_error = " + std::string(yesNo(f.dnloadError)) + "\n";
    out += "manifest_error = " + std::string(yesNo(f.manifestError)) + "\n";
    out += "silent = " + std::string(yesNo(f.silent)) + "\n";
    out += "hang_ms = " + std::to_string(f.hangMs) + "\n";
    out += "crlf = " + std::string(yesNo(f.crlf)) + "\n";
    out += "detach_ignored = " + std::string(yesNo(f.detachIgnored)) + "\n";
    out += "padded = " + std::string(yesNo(f.padded)) + "\n";
    out += "high_bytes = " + std::string(highBytesName(f.highBytes)) + "\n";
    out += "nul_byte = " + std::string(yesNo(f.nulByte)) + "\n";
    return out;
}

SimState SimState::load(const std::filesystem::path& path) {
    std::error_code ec;
    // A state file that does not exist gives the default state, but a failure to check for it is
    // an error.
    if (!std::filesystem::exists(path, ec)) {
        if (ec) throw std::runtime_error("cannot check " + pathToUtf8(path) + ": " + ec.message());
        return SimState{};
    }
    const std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes) throw std::runtime_error("cannot read " + pathToUtf8(path));
    return parse(*bytes);
}

void SimState::save(const std::filesystem::path& path) const { writeFileBytes(path, format()); }

}  // namespace dfusim
