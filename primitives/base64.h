// Base64 of RFC 4648 (standard alphabet, "=" padding) into a caller buffer.
//
// Capacity rule, shared by encoder and decoder: a NULL output counts as
// capacity 0; output goes out in whole groups, each only if it fits entirely
// below the capacity, and a group that does not fit is still counted; a NUL
// follows the output if and only if the full length is below the capacity.
// The result is always the full output length, so a NULL output is a size
// query: result < capacity means everything plus a NUL, == capacity everything
// without a NUL, > capacity only the leading groups that fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apkscan {

// The text length 4 * ceil(length / 3); 0 for a NULL source or a length of 0 or
// less (a NUL is still written when the capacity is above 0 and the source is
// not NULL), and 0 with nothing written when the text length could not be
// counted in a signed 32-bit result.
int32_t Base64Encode(const void* source, int32_t length, char* output, int32_t capacity);

// Decodes until the first byte that is neither whitespace (9..13, 32) nor in
// the alphabet ("=" and NUL included) or the end of the text, then flushes the
// incomplete group (3 characters give 2 bytes, 2 give 1, 1 gives none). The
// full decoded length; 0 for a NULL text or a length of 0 or less (with a NUL
// at output[0] when there is room).
int32_t Base64Decode(const char* text, int32_t length, uint8_t* output, int32_t capacity);

// Decodes into `out`, which then holds exactly the decoded bytes; returns their
// number. 0 with `out` empty for a NULL text, a length of 0, a length too large
// for a signed 32-bit decoder call, or a failed scratch allocation.
int32_t Base64DecodeToVector(const char* text, uint32_t length, std::vector<uint8_t>* out);

// As Base64DecodeToVector over the string's bytes.
int32_t Base64DecodeStringToVector(const std::string& text, std::vector<uint8_t>* out);

}  // namespace apkscan
