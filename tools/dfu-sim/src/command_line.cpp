/*
 * Parses an argv in dfu-util's style into Options, getopt-like. A long option matches exactly or
 * by a prefix that is not ambiguous, and short options may be bundled. Every recognised option is
 * reduced to its short letter and handed to apply, so both spellings share one handling. Each
 * error writes dfu-util's message, often with the usage text, to the error stream and throws
 * ExitRequest carrying the exit code.
 */
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "sim_internal.hpp"

namespace dfusim::detail {
namespace {

// shortName is the key apply switches on. hasArg decides whether a value is taken from "=value" or
// the next argument.
struct LongOption {
    const char* name;
    bool hasArg;
    char shortName;
};

// dfu-util's own table, in its order: glibc lists ambiguous candidates in it.
constexpr LongOption kLongOptions[] = {
    {"help", false, 'h'},         {"version", false, 'V'},  {"verbose", false, 'v'},
    {"list", false, 'l'},         {"detach", false, 'e'},   {"detach-delay", true, 'E'},
    {"device", true, 'd'},        {"path", true, 'p'},      {"configuration", true, 'c'},
    {"cfg", true, 'c'},           {"interface", true, 'i'}, {"intf", true, 'i'},
    {"altsetting", true, 'a'},    {"alt", true, 'a'},       {"serial", true, 'S'},
    {"transfer-size", true, 't'}, {"upload", true, 'U'},    {"upload-size", true, 'Z'},
    {"download", true, 'D'},      {"reset", false, 'R'},    {"dfuse-address", true, 's'},
    {"devnum", true, 'n'},        {"wait", false, 'w'},
};

// A letter followed by ':' takes an argument, e.g. "d:" for -d.
constexpr std::string_view kShortOptions = "hVvleE:d:p:c:i:a:S:t:U:D:Rs:Z:wn:";

// Writes the message and then the full usage text, and leaves through ExitRequest with the usage
// exit code.
[[noreturn]] void usageError(Output& output, const std::string& message) {
    output.err(message);
    output.err(usageText());
    throw ExitRequest{kExitUsage};
}

// strtoll with base 0 accepts decimal, 0x hex and leading-zero octal. Trailing characters are
// caught first, so "12x" and "x" give "Something went wrong". Only an empty text reaches "No
// digits". errx throws, so neither failure falls through.
int parseNumber(Output& output, const char* longName, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno == ERANGE || *end != '\0') {
        errx(output, kExitUsage,
             std::string("Something went wrong with the argument of --") + longName + "\n");
    }
    if (end == text.c_str()) {
        errx(output, kExitUsage,
             std::string("No digits were found from the argument of --") + longName + "\n");
    }
    return static_cast<int>(value);
}

// One component of --device: empty leaves the default, "*" is any, "-" is
// none, anything else is read as hex up to the first non-hex character.
int parseMatchValue(std::string_view text, int unspecified) {
    // e.g. "6a3c" gives 0x6a3c and "7150zz" gives 0x7150. "*" gives -1, which parseDevice also
    // uses for any.
    if (text.empty()) return unspecified;
    if (text.front() == '*') return -1;
    if (text.front() == '-') return kMatchNothing;
    return static_cast<int>(std::strtoul(std::string(text).c_str(), nullptr, 16));
}

// The part before the colon is the vendor and the part after is the product. Without a colon the
// product takes its default, e.g. "6a3c" gives 0x6a3c with the default product.
void parseVendorProduct(std::string_view text, int defaultVendor, int defaultProduct, int& vendor,
                        int& product) {
    const std::size_t colon = text.find(':');
    vendor = parseMatchValue(text.substr(0, colon), defaultVendor);
    product = colon == std::string_view::npos
                  ? defaultProduct
                  : parseMatchValue(text.substr(colon + 1), defaultProduct);
}

// --device [RT_VENDOR]:[RT_PRODUCT][,[DFU_VENDOR]:[DFU_PRODUCT]]
void parseDevice(Options& o, std::string_view text) {
    // All four ids go back to any each time, so a later --device replaces an earlier one entirely.
    o.matchVendor = o.matchProduct = o.matchVendorDfu = o.matchProductDfu = -1;
    const std::size_t comma = text.find(',');
    // e.g. ",6a3c:7151" sets only the DFU mode pair.
    if (comma == 0) {
        // Only DFU mode ids: no run-time device may match.
        o.matchVendor = o.matchProduct = kMatchNothing;
        parseVendorProduct(text.substr(1), -1, -1, o.matchVendorDfu, o.matchProductDfu);
        return;
    }
    // e.g. "6a3c:7150,6a3c:7151" gives runtime 6a3c/7150 and DFU 6a3c/7151. The DFU half defaults
    // to the runtime values, so "6a3c:7150," gives DFU 6a3c/7150.
    parseVendorProduct(text.substr(0, comma), -1, -1, o.matchVendor, o.matchProduct);
    if (comma == std::string_view::npos) return;  // any DFU mode device also matches
    parseVendorProduct(text.substr(comma + 1), o.matchVendor, o.matchProduct, o.matchVendorDfu,
                       o.matchProductDfu);
}

// Applies one option by its short letter. Mode-setting options overwrite o.mode, so the last of
// -V, -l, -e, -U and -D wins.
void apply(Output& output, Options& o, char opt, const std::string& arg) {
    switch (opt) {
        case 'h':
            output.err(usageText());
            // Help prints the usage text to the error stream and leaves with the success code.
            throw ExitRequest{kExitOk};
        case 'V':
            o.mode = Mode::Version;
            break;
        case 'v':
            ++o.verbose;
            break;
        case 'l':
            o.mode = Mode::List;
            break;
        case 'e':
            o.mode = Mode::Detach;
            break;
        case 'E':
            (void)parseNumber(output, "detach-delay", arg);
            break;
        case 'd':
            parseDevice(o, arg);
            break;
        case 'p':
            o.matchPath = arg;
            break;
        case 'c':
            o.matchConfig = parseNumber(output, "cfg", arg);
            break;
        case 'i':
            o.matchIntf = parseNumber(output, "intf", arg);
            break;
        // A value that reads wholly as a number selects the alternate setting by number; anything
        // else selects it by name. e.g. "0" gives alt 0 and "flash" gives that name with alt -1.
        // An empty value also reads as 0.
        case 'a': {
            char* end = nullptr;
            const unsigned long alt = std::strtoul(arg.c_str(), &end, 0);
            if (*end != '\0') {
                o.matchAltName = arg;
                o.matchAlt = -1;
            } else {
                o.matchAlt = static_cast<int>(alt);
                o.matchAltName.reset();
            }
            break;
        }
        case 'S': {
            // e.g. "A,B" matches A in runtime mode and B in DFU mode; without a comma the whole
            // text serves for both.
            const std::size_t comma = arg.find(',');
            o.matchSerial = arg.substr(0, comma);
            o.matchSerialDfu = comma == std::string::npos ? arg : arg.substr(comma + 1);
            break;
        }
        case 't':
            o.transferSize = parseNumber(output, "transfer-size", arg);
            break;
        case 'U':
            o.mode = Mode::Upload;
            o.fileName = arg;
            break;
        case 'Z':
            (void)parseNumber(output, "upload-size", arg);
            break;
        case 'D':
            o.mode = Mode::Download;
            o.fileName = arg;
            break;
        case 'R':
            o.finalReset = true;
            break;
        case 's':
            break;  // DfuSe addressing does not apply to the N4
        case 'n':
            o.matchDevnum = std::atoi(arg.c_str());
            break;  // unchecked, as in dfu-util
        case 'w':
            break;  // the simulated bus never changes while a run waits
        // Every letter kShortOptions or kLongOptions can produce has a case above.
        default:
            break;
    }
}

}  // namespace

// Prefixes "dfu-util: " and ends the line, on the error stream.
void warnx(Output& output, const std::string& message) {
    output.err("dfu-util: " + message + "\n");
}

// Prints like warnx, then leaves through ExitRequest with the given code.
void errx(Output& output, int code, const std::string& message) {
    warnx(output, message);
    throw ExitRequest{code};
}

// A string literal, so the pointer stays valid for the whole program.
const char* usageText() {
    return "Usage: dfu-util [options] ...\n"
           "  -h --help\t\t\tPrint this help message\n"
           "  -V --version\t\t\tPrint the version number\n"
           "  -v --verbose\t\t\tPrint verbose debug statements\n"
           "  -l --list\t\t\tList currently attached DFU capable devices\n"
           "  -e --detach\t\t\tDetach currently attached DFU capable devices\n"
           "  -E --detach-delay seconds\tTime to wait before reopening a device after detach\n"
           "  -d --device <vendor>:<product>[,<vendor_dfu>:<product_dfu>]\n"
           "\t\t\t\tSpecify Vendor/Product ID(s) of DFU device\n"
           "  -n --devnum <dnum>\t\tMatch given device number (devnum from --list)\n"
           "  -p --path <bus-port. ... .port>\tSpecify path to DFU device\n"
           "  -c --cfg <config_nr>\t\tSpecify the Configuration of DFU device\n"
           "  -i --intf <intf_nr>\t\tSpecify the DFU Interface number\n"
           "  -S --serial <serial_string>[,<serial_string_dfu>]\n"
           "\t\t\t\tSpecify Serial String of DFU device\n"
           "  -a --alt <alt>\t\tSpecify the Altsetting of the DFU Interface\n"
           "\t\t\t\tby name or by number\n"
           "  -t --transfer-size <size>\tSpecify the number of bytes per USB Transfer\n"
           "  -U --upload <file>\t\tRead firmware from device into <file>\n"
           "  -Z --upload-size <bytes>\tSpecify the expected upload size in bytes\n"
           "  -D --download <file>\t\tWrite firmware from <file> into device\n"
           "  -R --reset\t\t\tIssue USB Reset signalling once we're finished\n"
           "  -w --wait\t\t\tWait for device to appear\n"
           "  -s --dfuse-address address<:...>\tST DfuSe mode string, specifying target\n"
           "\t\t\t\taddress for raw file download or upload (not\n"
           "\t\t\t\tapplicable for DfuSe file (.dfu) downloads).\n"
           "\t\t\t\tAdd more DfuSe options separated with ':'\n"
           "\t\tleave\t\tLeave DFU mode (jump to application)\n"
           "\t\tmass-erase\tErase the whole device (requires \"force\")\n"
           "\t\tunprotect\tErase read protected device (requires \"force\")\n"
           "\t\twill-reset\tExpect device to reset (e.g. option bytes write)\n"
           "\t\tforce\t\tYou really know what you are doing!\n"
           "\t\t<length>\tLength of firmware to upload from device\n";
}

Options parseCommandLine(const std::vector<std::string>& args, Output& output) {
    Options o;
    // Used only inside messages; an empty argv falls back to "dfu-util".
    const std::string argv0 = args.empty() ? std::string("dfu-util") : args[0];
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Everything after "--" counts as an operand, which the check at the end rejects.
        if (a == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            args.end());
            break;
        }
        // Length above 2 keeps "--" itself out of this branch. A lone "-" fails the next test too
        // and becomes an operand.
        if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            const std::string body = a.substr(2);
            const std::size_t eq = body.find('=');
            const std::string name = body.substr(0, eq);
            const LongOption* found = nullptr;
            // An exact name wins over longer names sharing its prefix, e.g. "--detach" is not
            // confused with "--detach-delay".
            for (const LongOption& lo : kLongOptions) {
                if (name == lo.name) found = &lo;
            }
            // Prefix candidates come in table order. The match is ambiguous only if a candidate
            // differs from the first in hasArg or letter. "--c" matches configuration and cfg,
            // both 'c' with an argument, so it takes configuration. "--de" lists detach,
            // detach-delay and device and fails.
            if (found == nullptr) {
                std::vector<const LongOption*> candidates;
                for (const LongOption& lo : kLongOptions) {
                    if (std::string_view(lo.name).substr(0, name.size()) == name) {
                        candidates.push_back(&lo);
                    }
                }
                if (candidates.empty()) {
                    usageError(output, argv0 + ": unrecognized option '--" + body + "'\n");
                }
                bool ambiguous = false;
                std::string possibilities;
                for (const LongOption* c : candidates) {
                    const bool differs = c->hasArg != candidates.front()->hasArg ||
                                         c->shortName != candidates.front()->shortName;
                    if (c == candidates.front() || differs) {
                        possibilities += std::string(" '--") + c->name + "'";
                    }
                    ambiguous = ambiguous || differs;
                }
                if (ambiguous) {
                    usageError(output, argv0 + ": option '--" + body +
                                           "' is ambiguous; possibilities:" + possibilities + "\n");
                }
                found = candidates.front();
            }
            // The value comes from "=value" or else the next argument, even one starting with '-'.
            // "--device=" yields an empty value.
            std::string value;
            if (found->hasArg) {
                if (eq != std::string::npos) {
                    value = body.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    usageError(output,
                               argv0 + ": option '--" + found->name + "' requires an argument\n");
                }
            } else if (eq != std::string::npos) {
                usageError(output,
                           argv0 + ": option '--" + found->name + "' doesn't allow an argument\n");
            }
            apply(output, o, found->shortName, value);
            continue;
        }
        // Handles a bundle such as "-lv" letter by letter. A letter taking an argument uses the
        // rest of the bundle ("-d6a3c:7150") or the next argument, and ends the bundle.
        if (a.size() > 1 && a[0] == '-') {
            for (std::size_t j = 1; j < a.size(); ++j) {
                const char c = a[j];
                // ':' is rejected explicitly, since find would otherwise locate it inside
                // kShortOptions.
                const std::size_t at = c == ':' ? std::string_view::npos : kShortOptions.find(c);
                if (at == std::string_view::npos) {
                    usageError(output, argv0 + ": invalid option -- '" + std::string(1, c) + "'\n");
                }
                const bool hasArg = at + 1 < kShortOptions.size() && kShortOptions[at + 1] == ':';
                if (!hasArg) {
                    apply(output, o, c, std::string());
                    continue;
                }
                std::string value;
                if (j + 1 < a.size()) {
                    value = a.substr(j + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    usageError(output, argv0 + ": option requires an argument -- '" +
                                           std::string(1, c) + "'\n");
                }
                apply(output, o, c, value);
                break;
            }
            continue;
        }
        operands.push_back(a);
    }
    // Checked only after every option was applied, so an earlier option error or -h takes
    // precedence. Only the first operand is named.
    if (!operands.empty()) {
        usageError(output, "Error: Unexpected argument: " + operands.front() + "\n\n");
    }
    return o;
}

}  // namespace dfusim::detail
