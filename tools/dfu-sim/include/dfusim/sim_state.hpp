// The simulated USB bus that dfu-sim (the stand-in dfu-util) works on, kept in
// a small text file between runs so that a detach in one run is seen by the
// listing of the next. Tests write it before running the tool and read it
// afterwards.
//
// File format (dfu-sim-state.txt), one `key = value` per line, `#` comments:
//
//   [device]                      one section per attached USB DFU device
//   mode = runtime                runtime | dfu
//   version = 0102                bcdDevice, 4 hex digits
//   serial = "N4-0001A7"          strings: double quotes, C escapes
//   cfg = 1                       configuration number (decimal)
//   vendor = 6a3c                 idVendor (hex)
//   runtime_product = 7150        idProduct in runtime mode (hex)
//   dfu_product = 7151            idProduct in DFU mode (hex)
//   devnum = 5                    USB device number; +1 on each re-enumeration
//   path = "1-1"                  bus-port path
//   intf = 0                      DFU interface number
//   alt = 0                       alternate setting
//   runtime_name = "N4 Runtime"   interface name shown in runtime mode
//   dfu_name = "N4 Firmware"      interface name shown in DFU mode
//   dfu_version = 0110            bcdDFUVersion of the functional descriptor
//   transfer_size = 1024          wTransferSize
//   dfu_error = no                DFU mode device sits in dfuERROR (status 3)
//
//   [faults]                      every key optional; a later section adds to it
//   dnload_error = no             first download block fails: dfuERROR, exit 74
//   manifest_error = no           manifestation fails: dfuERROR, then Done!, exit 0
//   silent = no                   print nothing at all (the run still acts)
//   hang_ms = 0                   stay alive this long after printing
//   crlf = no                     every LF is written as CR LF
//   detach_ignored = no           detach is printed but the device stays put
//   padded = no                   >10 kB of probe warnings before device output
//   high_bytes = off              off | latin1 | utf8: bytes beyond ASCII
//   nul_byte = no                 a NUL byte in the banner
//
// Keys left out of a [device] section take the N4 defaults below. A missing
// state file means one N4 with all defaults; an existing file without any
// [device] section means no device is attached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dfusim {

inline constexpr const char* kStateFileName = "dfu-sim-state.txt";
inline constexpr const char* kJournalFileName = "dfu-sim-journal.txt";
// Overrides the folder that holds both files (default: the tool's own folder).
inline constexpr const char* kSimDirVariable = "DFU_SIM_DIR";

enum class DeviceMode { Runtime, Dfu };

// Which encoding the bytes beyond ASCII use when that fault is switched on.
enum class HighBytes { Off, Latin1, Utf8 };

// One USB device with a DFU interface. The defaults describe the N4.
struct SimDevice {
    DeviceMode mode = DeviceMode::Runtime;
    std::uint16_t version = 0x0102;
    std::string serial = "N4-0001A7";
    int cfg = 1;
    std::uint16_t vendorId = 0x6a3c;
    std::uint16_t runtimeProductId = 0x7150;
    std::uint16_t dfuProductId = 0x7151;
    int devnum = 5;
    std::string path = "1-1";
    int intf = 0;
    int alt = 0;
    std::string runtimeName = "N4 Runtime";
    std::string dfuName = "N4 Firmware";
    std::uint16_t dfuVersion = 0x0110;
    int transferSize = 1024;
    bool dfuError = false;

    // The product id and interface name of the mode the device is in now.
    std::uint16_t productId() const;
    const std::string& name() const;

    bool operator==(const SimDevice&) const = default;
};

struct SimFaults {
    bool dnloadError = false;
    bool manifestError = false;
    bool silent = false;
    int hangMs = 0;
    bool crlf = false;
    bool detachIgnored = false;
    bool padded = false;
    HighBytes highBytes = HighBytes::Off;
    bool nulByte = false;

    bool operator==(const SimFaults&) const = default;
};

struct SimState {
    std::vector<SimDevice> devices{SimDevice{}};
    SimFaults faults;

    // A missing file yields the default state (one N4); an unreadable or
    // malformed one throws (FormatError names the offending line).
    static SimState load(const std::filesystem::path& path);
    void save(const std::filesystem::path& path) const;

    static SimState parse(std::string_view text);
    std::string format() const;

    bool operator==(const SimState&) const = default;
};

}  // namespace dfusim
