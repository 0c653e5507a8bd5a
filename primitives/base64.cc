#include "primitives/base64.h"

#include <cstdlib>
#include <cstring>

namespace apkscan {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoder classes of every byte: 0..63 an alphabet value, kSkip whitespace,
// kStop anything else ("=" and NUL included).
constexpr uint8_t kSkip = 0x40;
constexpr uint8_t kStop = 0x80;

struct DecodeTable {
  uint8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kStop;
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    for (int c = 9; c <= 13; ++c) value[c] = kSkip;
    value[static_cast<uint8_t>(' ')] = kSkip;
  }
};
constexpr DecodeTable kDecode;

// The largest source whose text length 4 * ceil(length / 3) fits a signed
// 32-bit count: 536870911 groups.
constexpr int32_t kMaxEncodeLength = INT32_MAX / 4 * 3;

// Writes `size` bytes at `count` only if all of them lie below the capacity.
// `count` stays below 2^31 and `size` is at most 4, so the sum is exact in 64 bits.
inline bool Fits(int64_t count, int size, int32_t capacity) {
  return count + size <= capacity;
}

}  // namespace

int32_t Base64Encode(const void* source, int32_t length, char* output, int32_t capacity) {
  if (source == nullptr) return 0;
  if (output == nullptr) capacity = 0;
  if (length <= 0) {
    if (capacity > 0) output[0] = '\0';
    return 0;
  }
  if (length > kMaxEncodeLength) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  int64_t count = 0;
  int32_t i = 0;
  // Groups that fit entirely: no per-group capacity test.
  const int64_t fullGroups = length / 3;
  int64_t fitting = capacity > 0 ? capacity / 4 : 0;
  if (fitting > fullGroups) fitting = fullGroups;
  char* out = output;
  for (int64_t g = 0; g < fitting; ++g, i += 3) {
    const uint32_t v = static_cast<uint32_t>(s[i]) << 16 | static_cast<uint32_t>(s[i + 1]) << 8 | s[i + 2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
    out += 4;
  }
  count = fitting * 4;
  // Groups that do not fit are still counted.
  count += (fullGroups - fitting) * 4;
  i = static_cast<int32_t>(fullGroups * 3);
  const int32_t tail = length - i;
  if (tail > 0) {
    if (Fits(count, 4, capacity)) {
      char* t = output + count;
      const uint8_t b0 = s[i];
      t[0] = kAlphabet[b0 >> 2];
      if (tail == 1) {
        t[1] = kAlphabet[(b0 & 3) << 4];
        t[2] = '=';
      } else {
        const uint8_t b1 = s[i + 1];
        t[1] = kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
        t[2] = kAlphabet[(b1 & 15) << 2];
      }
      t[3] = '=';
    }
    count += 4;
  }
  if (count < capacity) output[count] = '\0';
  return static_cast<int32_t>(count);
}

int32_t Base64Decode(const char* text, int32_t length, uint8_t* output, int32_t capacity) {
  if (text == nullptr) return 0;
  if (output == nullptr) capacity = 0;
  if (length <= 0) {
    if (capacity > 0) output[0] = 0;
    return 0;
  }
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  int64_t count = 0;
  uint32_t acc = 0;
  int chars = 0;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t v = kDecode.value[t[i]];
    if (v & kSkip) continue;
    if (v & kStop) break;
    acc = acc << 6 | v;
    if (++chars == 4) {
      if (Fits(count, 3, capacity)) {
        output[count] = static_cast<uint8_t>(acc >> 16);
        output[count + 1] = static_cast<uint8_t>(acc >> 8);
        output[count + 2] = static_cast<uint8_t>(acc);
      }
      count += 3;
      acc = 0;
      chars = 0;
    }
  }
  // The incomplete group: 3 characters hold 18 bits (2 bytes), 2 hold 12 bits
  // (1 byte); the unused low bits are not checked.
  if (chars == 3) {
    if (Fits(count, 2, capacity)) {
      output[count] = static_cast<uint8_t>(acc >> 10);
      output[count + 1] = static_cast<uint8_t>(acc >> 2);
    }
    count += 2;
  } else if (chars == 2) {
    if (Fits(count, 1, capacity)) output[count] = static_cast<uint8_t>(acc >> 4);
    count += 1;
  }
  if (count < capacity) output[count] = 0;
  return static_cast<int32_t>(count);
}

int32_t Base64DecodeToVector(const char* text, uint32_t length, std::vector<uint8_t>* out) {
  out->clear();
  // The decoder takes a signed length and the scratch capacity is length + 1.
  if (text == nullptr || length == 0 || length > static_cast<uint32_t>(INT32_MAX) - 1) return 0;
  const int32_t n = static_cast<int32_t>(length);
  uint8_t* scratch = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n) + 1, 1));
  if (scratch == nullptr) return 0;
  const int32_t decoded = Base64Decode(text, n, scratch, n + 1);
  try {
    out->assign(scratch, scratch + decoded);
  } catch (...) {
    std::free(scratch);  // the copy ran out of memory: the scratch is still ours
    throw;
  }
  std::free(scratch);
  return decoded;
}

int32_t Base64DecodeStringToVector(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.empty()) return 0;
  if (text.size() > UINT32_MAX) return 0;
  return Base64DecodeToVector(text.data(), static_cast<uint32_t>(text.size()), out);
}

}  // namespace apkscan
