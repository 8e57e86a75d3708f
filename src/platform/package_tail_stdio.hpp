// The last 16 bytes of a package from a C stream opened for binary reading,
// shared by the platforms: both read the suffix through stdio.
#pragma once

#include <cstdio>

#include "platform/package_files.hpp"

namespace n4 {

// Reads the tail of `file` and closes it.
inline PackageTail readTailAndClose(std::FILE* file) {
    PackageTail tail;
    tail.opened = true;
    // A file shorter than 16 bytes cannot be positioned there and is read
    // from its start; bytes the read does not deliver stay 0.
    (void)std::fseek(file, -16, SEEK_END);
    (void)std::fread(tail.bytes.data(), 1, tail.bytes.size(), file);
    tail.closed = std::fclose(file) == 0;
    return tail;
}

}  // namespace n4
