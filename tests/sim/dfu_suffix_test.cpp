/*
 * Checks the DFU suffix code: the CRC from dfuCrc, the bytes withDfuSuffix appends, and how
 * readDfuSuffix judges a file. The local helper package builds a suffix by hand with any bLength
 * and a matching CRC, so each reader status can be reached from a known file. The tests pin the
 * CRC variant, byte-for-byte agreement with dfu-suffix, the order of the reader's checks and
 * little-endian field decoding.
 */
#include "dfusim/dfu_suffix.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dfusim {
namespace {

using namespace std::string_literals;

// A suffix written byte by byte, with a chosen bLength and a correct CRC.
std::string package(const std::string& payload, std::uint8_t length, std::uint16_t vendor = 0x6a3c,
                    std::uint16_t product = 0x7151, std::uint16_t device = 0x0103) {
    std::string bytes = payload;
    // The suffix written is always 16 bytes whatever `length` says. Each field goes low byte
    // first, in the order device, product, vendor, then bcdDFU 0x0100.
    for (std::uint16_t v : {device, product, vendor, std::uint16_t{0x0100}}) {
        bytes += static_cast<char>(v & 0xff);
        bytes += static_cast<char>(v >> 8);
    }
    bytes += "UFD";
    bytes += static_cast<char>(length);
    // The CRC covers the payload and the first 12 suffix bytes, and is itself appended low byte
    // first.
    const std::uint32_t crc = dfuCrc(bytes);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((crc >> shift) & 0xff);
    return bytes;
}

TEST(DfuSuffix, CrcIsCrc32WithoutTheFinalInversion) {
    EXPECT_EQ(dfuCrc("123456789"), 0x340bc6d9u);  // CRC-32 check value 0xcbf43926, inverted
    // With no input the result is the all-ones start value, which shows that no final XOR is
    // applied.
    EXPECT_EQ(dfuCrc(""), 0xffffffffu);
    // A second argument continues a running CRC, so splitting the input at any point gives the
    // same value.
    EXPECT_EQ(dfuCrc("56789", dfuCrc("1234")), dfuCrc("123456789"));
}

TEST(DfuSuffix, MakesTheSameBytesAsDfuSuffix) {
    // dfu-suffix -v 6a3c -p 7151 -d 0103 -a on this payload appended exactly these 16 bytes.
    const std::string payload = "N4 firmware image 0103\n";
    const std::string fromDfuSuffix =
        payload + "\x03\x01\x51\x71\x3c\x6a\x00\x01\x55\x46\x44\x10\x5c\x06\xe5\xc0"s;
    EXPECT_EQ(withDfuSuffix(payload, 0x0103, 0x7151, 0x6a3c), fromDfuSuffix);

    // Reading dfu-suffix's own output back must give Valid, with the payload size excluding the 16
    // suffix bytes.
    const SuffixReading r = readDfuSuffix(fromDfuSuffix);
    EXPECT_EQ(r.status, SuffixStatus::Valid);
    EXPECT_EQ(r.stored, (DfuSuffix{0x0103, 0x7151, 0x6a3c, 0x0100, 16, 0xc0e5065c}));
    EXPECT_EQ(r.payloadSize, payload.size());
}

// Only a Valid file reports its payload without the suffix; a bLength of 20 counts 4 payload bytes
// as suffix, giving 96. Every rejected file reports its whole size: 0, 15, 100, 116 or 18.
TEST(DfuSuffix, JudgesFilesInDfuUtilsOrder) {
    const std::string payload(100, 'x');
    std::string badCrc = package(payload, 16);
    // Flips the lowest bit of the last byte, which is the CRC's high byte.
    badCrc.back() = static_cast<char>(badCrc.back() ^ 0x01);
    std::string badCrcAndLength = package(payload, 8);
    // The byte five from the end is bLength, because the CRC takes the last four. Changing it from
    // 8 to 9 breaks the CRC while bLength stays below 16, so the expected CrcMismatch shows the
    // CRC is checked first.
    badCrcAndLength[badCrcAndLength.size() - 5] = 9;
    const struct {
        const char* name;
        std::string file;
        SuffixStatus status;
        std::size_t payloadSize;
    } cases[] = {
        {"valid", package(payload, 16), SuffixStatus::Valid, 100},
        {"longer suffix", package(payload, 20), SuffixStatus::Valid, 96},
        {"empty file", "", SuffixStatus::FileTooShort, 0},
        {"15 bytes", std::string(15, 'U'), SuffixStatus::FileTooShort, 15},
        {"no signature", payload, SuffixStatus::InvalidSignature, 100},
        {"CRC flipped", badCrc, SuffixStatus::CrcMismatch, 116},
        {"CRC checked before bLength", badCrcAndLength, SuffixStatus::CrcMismatch, 116},
        {"bLength below 16", package(payload, 8), SuffixStatus::UnsupportedLength, 116},
        {"bLength past the start", package("ab", 255), SuffixStatus::InvalidLength, 18},
        {"bLength of the whole file", package("", 16), SuffixStatus::Valid, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SuffixReading r = readDfuSuffix(c.file);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.payloadSize, c.payloadSize);
    }
}

TEST(DfuSuffix, ReadsTheStoredFieldsLittleEndian) {
    const SuffixReading r = readDfuSuffix(package("payload", 16, 0x1234, 0xabcd, 0x0f0e));
    EXPECT_EQ(r.stored.idVendor, 0x1234);
    EXPECT_EQ(r.stored.idProduct, 0xabcd);
    EXPECT_EQ(r.stored.bcdDevice, 0x0f0e);
    EXPECT_EQ(r.stored.bcdDFU, 0x0100);
    // package writes a correct CRC, so the stored value must equal the one the reader computes.
    EXPECT_EQ(r.stored.crc, r.computedCrc);
}

}  // namespace
}  // namespace dfusim
