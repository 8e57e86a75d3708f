// The USB DFU 1.1 file suffix: the last 16 bytes of a firmware package.
//   bcdDevice, idProduct, idVendor, bcdDFU   little-endian u16 each
//   "UFD"                                    signature ("DFU" read backwards)
//   bLength                                  16
//   dwCRC                                    little-endian u32
// dwCRC is the CRC-32 (reflected, polynomial 0xEDB88320) of every byte before
// it, started at 0xffffffff and not inverted at the end, as dfu-util and
// dfu-suffix compute it. 0xffff in bcdDevice/idProduct/idVendor means "any".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dfusim {

inline constexpr std::size_t kDfuSuffixLength = 16;

struct DfuSuffix {
    std::uint16_t bcdDevice = 0xffff;
    std::uint16_t idProduct = 0xffff;
    std::uint16_t idVendor = 0xffff;
    std::uint16_t bcdDFU = 0x0100;
    std::uint8_t length = kDfuSuffixLength;
    std::uint32_t crc = 0;

    bool operator==(const DfuSuffix&) const = default;
};

// How dfu-util 0.11 judges a file's suffix, in the order it checks.
enum class SuffixStatus {
    Valid,
    FileTooShort,       // shorter than 16 bytes: a warning, downloaded whole
    InvalidSignature,   // no "UFD": a warning, downloaded whole
    CrcMismatch,        // a warning, downloaded whole, the ids count as "any"
    UnsupportedLength,  // bLength < 16 (with a good CRC): an error
    InvalidLength,      // bLength > file size (with a good CRC): an error
};

struct SuffixReading {
    SuffixStatus status = SuffixStatus::FileTooShort;
    // The fields as stored when the signature is present, whatever the status.
    DfuSuffix stored;
    std::uint32_t computedCrc = 0;
    // What dfu-util sends to the device: the file less its suffix when the
    // suffix is valid, else the whole file.
    std::size_t payloadSize = 0;

    bool signaturePresent() const {
        return status != SuffixStatus::FileTooShort && status != SuffixStatus::InvalidSignature;
    }
};

std::uint32_t dfuCrc(std::string_view bytes, std::uint32_t crc = 0xffffffff);

SuffixReading readDfuSuffix(std::string_view fileBytes);

// dfu-util's reason text for a suffix problem ("Invalid DFU suffix signature", ...).
const char* suffixProblemText(SuffixStatus status);

// The package dfu-suffix -a would make from this payload (bLength 16).
std::string withDfuSuffix(std::string_view payload, std::uint16_t bcdDevice,
                          std::uint16_t idProduct, std::uint16_t idVendor,
                          std::uint16_t bcdDFU = 0x0100);

}  // namespace dfusim
