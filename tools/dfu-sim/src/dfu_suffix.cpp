/*
 * Reads and builds the 16-byte DFU file suffix. readDfuSuffix checks for the letters UFD in the
 * suffix, decodes its little-endian fields and stored CRC, and classifies the file. withDfuSuffix
 * appends a suffix that readDfuSuffix accepts as Valid. Both use dfuCrc, which runs over a table
 * built at compile time.
 */
#include "dfusim/dfu_suffix.hpp"

#include <array>

namespace dfusim {
namespace {

// Builds the reflected CRC-32 lookup table, where each entry is its byte shifted through eight
// rounds with polynomial 0xedb88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// The caller must keep at + 1 in range. readDfuSuffix reads only within the suffix it has already
// checked for length.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) |
           (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

void putLe16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

}  // namespace

// Runs the table-driven update one byte at a time, with no final inversion. Passing one call's
// result as the next call's start continues a running CRC.
std::uint32_t dfuCrc(std::string_view bytes, std::uint32_t crc) {
    for (char ch : bytes) {
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(ch)) & 0xff] ^ (crc >> 8);
    }
    return crc;
}

SuffixReading readDfuSuffix(std::string_view file) {
    SuffixReading r;
    // Until the suffix proves valid, the whole file counts as payload.
    r.payloadSize = file.size();
    if (file.size() < kDfuSuffixLength) {
        r.status = SuffixStatus::FileTooShort;
        return r;
    }
    const std::string_view s = file.substr(file.size() - kDfuSuffixLength);
    if (s[8] != 'U' || s[9] != 'F' || s[10] != 'D') {
        r.status = SuffixStatus::InvalidSignature;
        return r;
    }
    r.stored.bcdDevice = le16(s, 0);
    r.stored.idProduct = le16(s, 2);
    r.stored.idVendor = le16(s, 4);
    r.stored.bcdDFU = le16(s, 6);
    r.stored.length = static_cast<std::uint8_t>(s[11]);
    r.stored.crc = le32(s, 12);
    // The CRC covers everything except the last four bytes, which hold the stored CRC.
    r.computedCrc = dfuCrc(file.substr(0, file.size() - 4));
    // The CRC is checked first, so a damaged length byte shows up as a CRC mismatch. A length
    // smaller than the suffix is unsupported and one larger than the file is invalid. Otherwise
    // the payload is the file minus that length, so a 1040-byte file with length 16 gives 1024.
    if (r.computedCrc != r.stored.crc) {
        r.status = SuffixStatus::CrcMismatch;
    } else if (r.stored.length < kDfuSuffixLength) {
        r.status = SuffixStatus::UnsupportedLength;
    } else if (r.stored.length > file.size()) {
        r.status = SuffixStatus::InvalidLength;
    } else {
        r.status = SuffixStatus::Valid;
        r.payloadSize = file.size() - r.stored.length;
    }
    return r;
}

// Valid has no problem text and maps to an empty string.
const char* suffixProblemText(SuffixStatus status) {
    switch (status) {
        case SuffixStatus::FileTooShort:
            return "File too short for DFU suffix";
        case SuffixStatus::InvalidSignature:
            return "Invalid DFU suffix signature";
        case SuffixStatus::CrcMismatch:
            return "DFU suffix CRC does not match";
        case SuffixStatus::UnsupportedLength:
            return "Unsupported DFU suffix length";
        case SuffixStatus::InvalidLength:
            return "Invalid DFU suffix length";
        case SuffixStatus::Valid:
            break;
    }
    return "";
}

// The CRC is taken over the payload plus the first twelve suffix bytes, with dfuCrc's default
// start, which matches what readDfuSuffix computes.
std::string withDfuSuffix(std::string_view payload, std::uint16_t bcdDevice,
                          std::uint16_t idProduct, std::uint16_t idVendor, std::uint16_t bcdDFU) {
    std::string out(payload);
    putLe16(out, bcdDevice);
    putLe16(out, idProduct);
    putLe16(out, idVendor);
    putLe16(out, bcdDFU);
    out += "UFD";
    out += static_cast<char>(kDfuSuffixLength);
    const std::uint32_t crc = dfuCrc(out);
    putLe16(out, static_cast<std::uint16_t>(crc & 0xffff));
    putLe16(out, static_cast<std::uint16_t>(crc >> 16));
    return out;
}

}  // namespace dfusim
