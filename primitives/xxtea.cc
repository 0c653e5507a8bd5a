/*
 * Enciphers and deciphers a byte buffer as one block of little-endian 32-bit words. Each direction
 * checks the sizes, moves the input into the output, derives the key and transforms the output in
 * place, so a size error leaves the output untouched. The framed pair wraps the plain pair: it
 * stores the plaintext length in the last word before enciphering and checks that word after
 * deciphering.
 */
#include "primitives/xxtea.h"

#include <cstring>

#include "primitives/byte_reader.h"
#include "primitives/md5.h"

namespace apkscan {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int64_t kMaxLength = INT32_MAX;


// Swaps the two halves, 0x11112222 to 0x22221111, so it is its own inverse and serves both
// directions.
inline uint32_t Rotr16(uint32_t w) { return w >> 16 | w << 16; }

// Mixes word p's neighbours, z before it and y after it, with the round sum and one key word. The
// key index stays in 0..3 because e does: p = 5 and e = 2 give 1 ^ 2 = 3.
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void LoadKey(const void* key, int32_t keyLength, uint32_t* k) {
  uint8_t bytes[kXxteaKeySize];
  DeriveCipherKey(key, keyLength, bytes);
  for (int i = 0; i < 4; ++i) k[i] = LoadLe32(bytes + 4 * i);
}

// The words are read and written little-endian through a byte buffer, so the
// cipher works on any alignment and any host byte order.
void EncipherWords(uint8_t* data, uint32_t n, const uint32_t* k) {
  if (n == 1) {
    uint32_t w = LoadLe32(data);
    for (int i = 0; i < 4; ++i) w = (Rotr16(w) ^ kDelta) + (k[i] ^ kDelta);
    StoreLe32(data, w);
    return;
  }
  // Divides by n, so callers must pass at least one word. Short buffers get more rounds: 32 for n
  // = 2, 7 for n = 52, 6 from n = 53 on.
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = 0;
  uint32_t z = LoadLe32(data + 4 * (n - 1));
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p = 0;
    for (; p < n - 1; ++p) {
      const uint32_t y = LoadLe32(data + 4 * (p + 1));
      z = LoadLe32(data + 4 * p) + Mx(sum, y, z, p, e, k);
      StoreLe32(data + 4 * p, z);
    }
    // Word 0 already holds this round's new value; DecipherWords relies on the last word being
    // mixed with that one.
    const uint32_t y = LoadLe32(data);  // v[(n - 1 + 1) mod n]
    z = LoadLe32(data + 4 * p) + Mx(sum, y, z, p, e, k);
    StoreLe32(data + 4 * p, z);
  }
}

void DecipherWords(uint8_t* data, uint32_t n, const uint32_t* k) {
  if (n == 1) {
    uint32_t w = LoadLe32(data);
    // Undoes the enciphering steps in reverse: k[3] first, and subtract, xor, swap for each.
    for (int i = 3; i >= 0; --i) w = Rotr16((w - (k[i] ^ kDelta)) ^ kDelta);
    StoreLe32(data, w);
    return;
  }
  const uint32_t rounds = 6 + 52 / n;
  // The sum of the last enciphering round, modulo 2^32; the loop then steps it back.
  uint32_t sum = rounds * kDelta;
  uint32_t y = LoadLe32(data);
  for (uint32_t r = 0; r < rounds; ++r) {
    const uint32_t e = (sum >> 2) & 3;
    // Last word to first, the reverse of enciphering, so that y and z are the same neighbour
    // values that were mixed into word p.
    for (uint32_t p = n - 1; p > 0; --p) {
      const uint32_t z = LoadLe32(data + 4 * (p - 1));
      y = LoadLe32(data + 4 * p) - Mx(sum, y, z, p, e, k);
      StoreLe32(data + 4 * p, y);
    }
    const uint32_t z = LoadLe32(data + 4 * (n - 1));  // v[(0 - 1) mod n]
    y = LoadLe32(data) - Mx(sum, y, z, 0, e, k);
    StoreLe32(data, y);
    sum -= kDelta;
  }
}

// Source into output unless they are the same storage. memmove, so that a
// caller's overlapping (but not identical) buffers still give the right bytes.
void CopyIn(const uint8_t* source, uint8_t* output, int32_t length) {
  if (source != output) std::memmove(output, source, static_cast<size_t>(length));
}

}  // namespace

void DeriveCipherKey(const void* key, int32_t keyLength, uint8_t* out) {
  // The zeros are both the whole key when none is given and the fill after a short one: 3 key
  // bytes leave 13 zeros.
  std::memset(out, 0, kXxteaKeySize);
  if (key == nullptr || keyLength <= 0) return;
  if (keyLength > kXxteaKeySize) {
    Md5Digest(key, keyLength, out);
    return;
  }
  std::memcpy(out, key, static_cast<size_t>(keyLength));
}

int32_t XxteaEncrypt(const uint8_t* source, int32_t length, const void* key, int32_t keyLength,
                     uint8_t* output, int32_t capacity) {
  if (source == nullptr || length <= 0) return 0;
  // A length within 3 of INT32_MAX pads to a size no signed 32-bit capacity
  // (or result) can express.
  const int64_t padded = (static_cast<int64_t>(length) + 3) & ~int64_t{3};
  if (padded > kMaxLength) return kXxteaEncryptCapacity;
  if (output == nullptr) return static_cast<int32_t>(padded);
  if (padded > capacity) return kXxteaEncryptCapacity;
  CopyIn(source, output, length);
  // Must follow the copy, or it could wipe unread bytes of an overlapping source. For length 5,
  // padded is 8 and bytes 5 to 7 become zero.
  std::memset(output + length, 0, static_cast<size_t>(padded - length));
  uint32_t k[4];
  LoadKey(key, keyLength, k);
  EncipherWords(output, static_cast<uint32_t>(padded / 4), k);
  return static_cast<int32_t>(padded);
}

int32_t XxteaDecrypt(const uint8_t* source, int32_t length, const void* key, int32_t keyLength,
                     uint8_t* output, int32_t capacity) {
  if (source == nullptr || length <= 0) return 0;
  if (length % 4 != 0) return kXxteaDecryptFailed;
  if (output == nullptr) return length;
  if (length > capacity) return kXxteaDecryptFailed;
  CopyIn(source, output, length);
  uint32_t k[4];
  LoadKey(key, keyLength, k);
  DecipherWords(output, static_cast<uint32_t>(length / 4), k);
  return length;
}

int32_t XxteaEncryptWithLength(const uint8_t* source, int32_t length, const void* key,
                               int32_t keyLength, uint8_t* output, int32_t capacity) {
  // A negative length has no frame, a missing plaintext cannot be framed, and a
  // length near INT32_MAX gives a frame too large to count.
  if (length < 0 || (source == nullptr && length > 0)) return kXxteaFramedCapacity;
  // Length 5 gives 8 + 4 = 12: plaintext at 0 to 4, zeros at 5 to 7, trailer at 8 to 11.
  const int64_t framed = ((static_cast<int64_t>(length) + 3) & ~int64_t{3}) + 4;
  if (framed > kMaxLength) return kXxteaFramedCapacity;
  if (output == nullptr) return static_cast<int32_t>(framed);
  if (framed > capacity) return kXxteaFramedCapacity;
  if (length > 0) CopyIn(source, output, length);
  const int32_t size = static_cast<int32_t>(framed);
  std::memset(output + length, 0, static_cast<size_t>(size - 4 - length));
  StoreLe32(output + size - 4, static_cast<uint32_t>(length));
  // The size is already a multiple of 4 and source equals output, so this call neither copies nor
  // pads.
  return XxteaEncrypt(output, size, key, keyLength, output, size);
}

int32_t XxteaDecryptWithLength(const uint8_t* source, int32_t length, const void* key,
                               int32_t keyLength, uint8_t* output, int32_t capacity) {
  const int32_t r = XxteaDecrypt(source, length, key, keyLength, output, capacity);
  if (r <= 0 || output == nullptr) return r;
  // Here r >= 4: it is a positive multiple of 4.
  const int32_t n = static_cast<int32_t>(LoadLe32(output + r - 4));
  // Only the range is checked: a wrong trailer that falls within 0 .. r - 4 is accepted.
  if (n < 0 || n > r - 4) return kXxteaDecryptFailed;
  // Since n is at most r - 4, this byte lands in the fill or the trailer, never past the frame.
  output[n] = 0;
  return n;
}

const char* XxteaStatusName(int32_t status) {
  switch (status) {
    case kXxteaFramedCapacity:
      return "kXxteaFramedCapacity";
    case kXxteaEncryptCapacity:
      return "kXxteaEncryptCapacity";
    case kXxteaDecryptFailed:
      return "kXxteaDecryptFailed";
    default:
      return "unknown";
  }
}

}  // namespace apkscan
