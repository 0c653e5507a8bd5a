// The key strings of the two database body formats. They are build settings
// (APKSCAN_CURRENT_FORMAT_KEY, APKSCAN_LEGACY_FORMAT_KEY), compiled into the
// library from the generated format_keys_config.h; nothing else in the source
// holds a key. The defaults of those settings are development keys: they open
// only database files written by a build with the same settings.
#pragma once

#include <cstdint>
#include <string_view>

namespace apkscan {

// 16 printable ASCII characters: used as the 128-bit cipher key as it stands.
constexpr int32_t kCurrentFormatKeyLength = 16;
// 28 printable ASCII characters: longer than a cipher key, so the cipher's key
// rule replaces it by its MD5 digest.
constexpr int32_t kLegacyFormatKeyLength = 28;

// Key of the current body format (formatVersion 4).
std::string_view currentFormatKey();

// Key of the legacy body format (any other formatVersion).
std::string_view legacyFormatKey();

}  // namespace apkscan
