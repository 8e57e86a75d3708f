/*
 * Checks SimState, the simulator's device list and fault switches. The state is held in an
 * INI-like text file of [device] and [faults] sections. Missing keys fall back to the defaults of
 * one N4 in runtime mode. A missing file loads as that default state, but text without [device]
 * sections means no devices at all. save followed by load must reproduce every field, and parse
 * errors name the 1-based line.
 */
#include "dfusim/sim_state.hpp"

#include <gtest/gtest.h>

#include "dfusim/text_codec.hpp"
#include "sim_test_support.hpp"

namespace dfusim {
namespace {

TEST(SimState, DefaultIsOneN4InRuntimeMode) {
    const SimState state;
    ASSERT_EQ(state.devices.size(), 1u);
    const SimDevice& n4 = state.devices[0];
    EXPECT_EQ(n4.mode, DeviceMode::Runtime);
    EXPECT_EQ(n4.version, 0x0102);
    EXPECT_EQ(n4.serial, "N4-0001A7");
    EXPECT_EQ(n4.cfg, 1);
    EXPECT_EQ(n4.vendorId, 0x6a3c);
    EXPECT_EQ(n4.runtimeProductId, 0x7150);
    EXPECT_EQ(n4.dfuProductId, 0x7151);
    EXPECT_EQ(n4.devnum, 5);
    EXPECT_EQ(n4.path, "1-1");
    EXPECT_EQ(n4.runtimeName, "N4 Runtime");
    EXPECT_EQ(n4.dfuName, "N4 Firmware");
    EXPECT_EQ(state.faults, SimFaults{});
}

TEST(SimState, MissingFileLoadsAsTheDefault) {
    test::TempFolder folder;
    // A missing file gives the default state, unlike empty text, which gives no devices.
    EXPECT_EQ(SimState::load(folder.state()), SimState{});
}

TEST(SimState, SaveAndLoadKeepEveryField) {
    SimState state;
    SimDevice& n4 = state.devices[0];
    n4.mode = DeviceMode::Dfu;
    n4.version = 0xabcd;
    // The serial mixes quotes, a backslash, a newline and a lone high byte, so saving must escape
    // it.
    n4.serial = "N4 \"0001\"\\A7\n\xe9";
    n4.cfg = 3;
    n4.devnum = 127;
    n4.dfuError = true;
    SimDevice other;
    other.vendorId = 0x0483;
    other.runtimeProductId = 0x5740;
    other.dfuProductId = 0xdf11;
    other.path = "3-1.4";
    other.intf = 2;
    other.alt = 1;
    other.runtimeName = "Ger\xc3\xa4t";
    other.dfuName = "@Internal Flash  /0x08000000/04*016Kg";
    other.dfuVersion = 0x011a;
    other.transferSize = 2048;
    state.devices.push_back(other);
    // Values follow the declaration order of the SimFaults fields.
    state.faults = {true, true, true, 250, true, true, true, HighBytes::Latin1, true};

    // A non-ASCII folder name exercises the UTF-8 path conversion on both save and load.
    test::TempFolder folder("\xc3\xa9tat");
    state.save(folder.state());
    EXPECT_EQ(SimState::load(folder.state()), state);
}

TEST(SimState, KeysLeftOutTakeTheN4Defaults) {
    // Shows comments, CRLF endings and blanks around keys being accepted. Each [device] section
    // starts from SimDevice defaults, and a repeated [faults] section adds to the same faults
    // instead of resetting them.
    const SimState state = SimState::parse(
        "# a device in DFU mode, otherwise the N4\n"
        "[device]\n"
        "mode = dfu\r\n"
        "  serial = \"K7M2 P9Q4\"  \n"
        "[faults]\n"
        "hang_ms = 1500\n"
        "[faults]\n"
        "crlf = yes\n");
    SimDevice expected;
    expected.mode = DeviceMode::Dfu;
    expected.serial = "K7M2 P9Q4";
    EXPECT_EQ(state.devices, std::vector<SimDevice>{expected});
    SimFaults faults;
    faults.hangMs = 1500;
    faults.crlf = true;
    EXPECT_EQ(state.faults, faults);
}

TEST(SimState, FileWithoutDeviceSectionsMeansNoDevice) {
    // Empty text parses to zero devices, while a missing file loads one.
    EXPECT_TRUE(SimState::parse("[faults]\nsilent = yes\n").devices.empty());
    EXPECT_TRUE(SimState::parse("").devices.empty());
}

TEST(SimState, RejectsMalformedLinesNamingTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[device]\ncolour = blue\n", "line 2: unknown device key 'colour'"},
        {"[device]\nversion = 12345\n", "line 2: expected 1 to 4 hex digits"},
        {"[device]\nvendor = 6g3c\n", "line 2: expected hex digits"},
        {"[device]\nmode = asleep\n", "line 2: expected runtime or dfu"},
        {"[device]\ncfg = -1\n", "line 2: expected a decimal number"},
        {"[device]\nserial = N4\n", "line 2: expected a double-quoted string"},
        {"[device]\nserial = \"N4\" trailing\n", "line 2: unexpected text after the closing quote"},
        {"\n\nmode = dfu\n", "line 3: key outside of a [device] or [faults] section"},
        {"[faults]\ncrlf\n", "line 2: expected key = value"},
        {"[faults]\ncrlf = maybe\n", "line 2: expected yes or no"},
        {"[faults]\nhigh_bytes = ebcdic\n", "line 2: expected off, latin1 or utf8"},
        {"[faults]\nmode = dfu\n", "line 2: unknown fault key 'mode'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SimState::parse(c.text);
            // Reached only if parse returned, which means a malformed line was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace dfusim
