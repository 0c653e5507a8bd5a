// The decimal rule by which the scanner reads numbers out of text: the
// numbers of an update's feature texts and the versionCode of a printed
// manifest.
#pragma once

#include <cstdint>
#include <string_view>

namespace apkscan {

// The number at the start of `text`: white space (' ', '\t', '\n', '\v',
// '\f', '\r') is skipped, then one optional '+' or '-', then the decimal
// digits up to the first other byte or the end of the view, which is never
// read past. No digits give 0. A value outside the signed 32-bit range
// saturates to INT32_MIN or INT32_MAX, however many digits follow.
int32_t ParseDecimal(std::string_view text);

}  // namespace apkscan
