#include "primitives/hmac.h"

#include <cstring>

namespace apkscan {
namespace {

constexpr int kHmacBlockSize = 64;
constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5c;

// The key as it enters the pads: a key longer than the block is replaced by its
// digest; no key, or a length of 0 or less, is the empty key.
template <int DigestSize, void (*Digest)(const void*, int32_t, uint8_t*)>
int32_t EffectiveKey(const void* key, int32_t keyLength, uint8_t* digestSpace, const uint8_t** out) {
  if (key == nullptr || keyLength <= 0) {
    *out = nullptr;
    return 0;
  }
  if (keyLength > kHmacBlockSize) {
    Digest(key, keyLength, digestSpace);
    *out = digestSpace;
    return DigestSize;
  }
  *out = static_cast<const uint8_t*>(key);
  return keyLength;
}

void MakePad(const uint8_t* key, int32_t keyLength, uint8_t pad, uint8_t* block) {
  std::memset(block, pad, kHmacBlockSize);
  for (int32_t i = 0; i < keyLength; ++i) block[i] = static_cast<uint8_t>(key[i] ^ pad);
}

}  // namespace

void HmacMd5Init(Md5Context* ctx, const void* key, int32_t keyLength) {
  uint8_t digest[kMd5DigestSize];
  const uint8_t* k;
  const int32_t n = EffectiveKey<kMd5DigestSize, Md5Digest>(key, keyLength, digest, &k);
  uint8_t block[kHmacBlockSize];
  MakePad(k, n, kInnerPad, block);
  Md5Init(ctx);
  Md5Update(ctx, block, kHmacBlockSize);
}

void HmacMd5Update(Md5Context* ctx, const void* data, int32_t length) {
  Md5Update(ctx, data, length);
}

void HmacMd5Final(Md5Context* ctx, const void* key, int32_t keyLength, uint8_t* out) {
  Md5Final(ctx, out);
  uint8_t digest[kMd5DigestSize];
  const uint8_t* k;
  const int32_t n = EffectiveKey<kMd5DigestSize, Md5Digest>(key, keyLength, digest, &k);
  uint8_t block[kHmacBlockSize];
  MakePad(k, n, kOuterPad, block);
  Md5Context outer;
  Md5Init(&outer);
  Md5Update(&outer, block, kHmacBlockSize);
  Md5Update(&outer, out, kMd5DigestSize);
  Md5Final(&outer, out);
}

void HmacMd5(const void* data, int32_t length, const void* key, int32_t keyLength, uint8_t* out) {
  Md5Context ctx;
  HmacMd5Init(&ctx, key, keyLength);
  HmacMd5Update(&ctx, data, length);
  HmacMd5Final(&ctx, key, keyLength, out);
}

void HmacSha1Init(Sha1Context* ctx, const void* key, int32_t keyLength) {
  uint8_t digest[kSha1DigestSize];
  const uint8_t* k;
  const int32_t n = EffectiveKey<kSha1DigestSize, Sha1Digest>(key, keyLength, digest, &k);
  uint8_t block[kHmacBlockSize];
  MakePad(k, n, kInnerPad, block);
  Sha1Reset(ctx);
  Sha1Input(ctx, block, kHmacBlockSize);
}

void HmacSha1Update(Sha1Context* ctx, const void* data, int32_t length) {
  Sha1Input(ctx, data, length);
}

void HmacSha1Final(Sha1Context* ctx, const void* key, int32_t keyLength, uint8_t* out) {
  Sha1Result(ctx, out);
  uint8_t digest[kSha1DigestSize];
  const uint8_t* k;
  const int32_t n = EffectiveKey<kSha1DigestSize, Sha1Digest>(key, keyLength, digest, &k);
  uint8_t block[kHmacBlockSize];
  MakePad(k, n, kOuterPad, block);
  Sha1Context outer;
  Sha1Reset(&outer);
  Sha1Input(&outer, block, kHmacBlockSize);
  Sha1Input(&outer, out, kSha1DigestSize);
  Sha1Result(&outer, out);
}

void HmacSha1(const void* data, int32_t length, const void* key, int32_t keyLength, uint8_t* out) {
  Sha1Context ctx;
  HmacSha1Init(&ctx, key, keyLength);
  HmacSha1Update(&ctx, data, length);
  HmacSha1Final(&ctx, key, keyLength, out);
}

}  // namespace apkscan
