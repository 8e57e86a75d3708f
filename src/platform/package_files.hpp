// Contract: the firmware packages in the install folder. Paths are UTF-16;
// the engine sees only names, creation times and outcomes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace n4 {

// A file's creation time as a count of 100-nanosecond intervals since
// 1 January 1601 UTC (a FILETIME); 0 when it cannot be read.
using FileTime = std::uint64_t;

// The last 16 bytes of a package: the DFU file suffix.
struct PackageTail {
    bool opened = false;                   // false: the file could not be opened for reading
    std::array<std::uint8_t, 16> bytes{};  // bytes the read did not deliver stay 0
    bool closed = true;                    // false: closing the file failed
};

class PackageFiles {
public:
    virtual ~PackageFiles() = default;

    // The names (without the folder) of the entries that the directory search
    // for `pattern` (a folder followed by "*.dfu") returns, in the search's
    // order. The match ignores case and takes directories as well as files,
    // but only names that end in ".dfu" themselves (the Windows search also
    // matches 8.3 short names, which would let "fw.dfu_old" in).
    // nullopt when the search fails or finds nothing. Linux: `*` and `?` are
    // the wildcards, ASCII letters match either case, and a name that is not
    // valid UTF-8 is left out (it has no exact UTF-16 form, so no path built
    // from it could name that file again).
    virtual std::optional<std::vector<std::u16string>> findPackages(
        const std::u16string& pattern) = 0;

    // The creation time of `path`, read through an open for reading and
    // writing that shares only reading; 0 when that open fails. Linux: the
    // birth time that statx reports, 0 when the file system keeps none; there
    // is no sharing to refuse, so a file that another program has open still
    // gives its time.
    virtual FileTime creationTime(const std::u16string& path) = 0;

    // Deletes the file (a symbolic link itself, never its target); false when
    // it could not be deleted. A directory is never deleted.
    virtual bool deleteFile(const std::u16string& path) = 0;

    // Opens `path` for binary reading, positions 16 bytes before its end (a
    // shorter file is read from its start) and reads up to 16 bytes. Only a
    // file opens: a directory named like a package does not (Linux: nor a
    // FIFO or a device, whose open could block or act on hardware).
    virtual PackageTail readTail(const std::u16string& path) = 0;
};

// The operating system's package files, for the life of the process. Calls
// come from the upgrade worker thread only.
PackageFiles& systemPackageFiles();

}  // namespace n4
