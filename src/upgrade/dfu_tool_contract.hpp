// What the engine relies on in the DFU tool dfu-util: its command tokens, the
// markers of its output and the keys of its device lines.
#pragma once

#include <string_view>

namespace n4::dfu {

// USB identifiers of the N4.
inline constexpr std::u16string_view kVendorId = u"6a3c";
inline constexpr std::u16string_view kRuntimeProductId = u"7150";
inline constexpr std::u16string_view kDfuProductId = u"7151";

// Command tokens.
inline constexpr std::u16string_view kOptionList = u"-l";
inline constexpr std::u16string_view kOptionDevice = u"-d";
inline constexpr std::u16string_view kOptionSerial = u"-S";
inline constexpr std::u16string_view kOptionConfig = u"-c";
inline constexpr std::u16string_view kOptionDetach = u"-e";
inline constexpr std::u16string_view kOptionDownload = u"-D";
// The -d argument: both of the N4's identifiers, runtime mode first.
inline constexpr std::u16string_view kDeviceFilter = u"6a3c:7150,6a3c:7151";

// Output markers.
inline constexpr std::u16string_view kRuntimeDeviceMarker = u"6a3c:7150";
inline constexpr std::u16string_view kDfuDeviceMarker = u"6a3c:7151";
inline constexpr std::u16string_view kDownloadDoneMarker = u"Done!";
inline constexpr std::u16string_view kDfuErrorStateMarker = u"state(10)";
inline constexpr std::u16string_view kRuntimeWord = u"Runtime";
inline constexpr std::u16string_view kDfuWord = u"DFU";

// Device-line keys, each directly followed by its value.
inline constexpr std::u16string_view kKeyActive = u"active=";
inline constexpr std::u16string_view kKeyVersion = u"ver=";
inline constexpr std::u16string_view kKeyConfig = u"cfg=";
inline constexpr std::u16string_view kKeySerial = u"serial=";

}  // namespace n4::dfu
