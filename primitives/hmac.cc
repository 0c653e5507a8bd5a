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

// The digest operations HMAC is built from, one set per digest.
struct Md5Ops {
  using Context = Md5Context;
  static constexpr int kSize = kMd5DigestSize;
  static void Digest(const void* d, int32_t n, uint8_t* out) { Md5Digest(d, n, out); }
  static void Start(Context* c) { Md5Init(c); }
  static void Add(Context* c, const void* d, int32_t n) { Md5Update(c, d, n); }
  static void Finish(Context* c, uint8_t* out) { Md5Final(c, out); }
};

struct Sha1Ops {
  using Context = Sha1Context;
  static constexpr int kSize = kSha1DigestSize;
  static void Digest(const void* d, int32_t n, uint8_t* out) { Sha1Digest(d, n, out); }
  static void Start(Context* c) { Sha1Reset(c); }
  static void Add(Context* c, const void* d, int32_t n) { Sha1Input(c, d, n); }
  static void Finish(Context* c, uint8_t* out) { Sha1Result(c, out); }
};

// Starts the inner digest over the key XOR the inner pad.
template <typename Ops>
void HmacStart(typename Ops::Context* ctx, const void* key, int32_t keyLength) {
  uint8_t digest[Ops::kSize];
  const uint8_t* k;
  const int32_t n = EffectiveKey<Ops::kSize, Ops::Digest>(key, keyLength, digest, &k);
  uint8_t block[kHmacBlockSize];
  MakePad(k, n, kInnerPad, block);
  Ops::Start(ctx);
  Ops::Add(ctx, block, kHmacBlockSize);
}

// Finishes the inner digest into out, then writes the outer digest (key XOR
// the outer pad, then the inner digest) over it.
template <typename Ops>
void HmacFinish(typename Ops::Context* ctx, const void* key, int32_t keyLength, uint8_t* out) {
  Ops::Finish(ctx, out);
  uint8_t digest[Ops::kSize];
  const uint8_t* k;
  const int32_t n = EffectiveKey<Ops::kSize, Ops::Digest>(key, keyLength, digest, &k);
  uint8_t block[kHmacBlockSize];
  MakePad(k, n, kOuterPad, block);
  typename Ops::Context outer;
  Ops::Start(&outer);
  Ops::Add(&outer, block, kHmacBlockSize);
  Ops::Add(&outer, out, Ops::kSize);
  Ops::Finish(&outer, out);
}

}  // namespace

void HmacMd5Init(Md5Context* ctx, const void* key, int32_t keyLength) {
  HmacStart<Md5Ops>(ctx, key, keyLength);
}

void HmacMd5Update(Md5Context* ctx, const void* data, int32_t length) {
  Md5Update(ctx, data, length);
}

void HmacMd5Final(Md5Context* ctx, const void* key, int32_t keyLength, uint8_t* out) {
  HmacFinish<Md5Ops>(ctx, key, keyLength, out);
}

void HmacMd5(const void* data, int32_t length, const void* key, int32_t keyLength, uint8_t* out) {
  Md5Context ctx;
  HmacMd5Init(&ctx, key, keyLength);
  HmacMd5Update(&ctx, data, length);
  HmacMd5Final(&ctx, key, keyLength, out);
}

void HmacSha1Init(Sha1Context* ctx, const void* key, int32_t keyLength) {
  HmacStart<Sha1Ops>(ctx, key, keyLength);
}

void HmacSha1Update(Sha1Context* ctx, const void* data, int32_t length) {
  Sha1Input(ctx, data, length);
}

void HmacSha1Final(Sha1Context* ctx, const void* key, int32_t keyLength, uint8_t* out) {
  HmacFinish<Sha1Ops>(ctx, key, keyLength, out);
}

void HmacSha1(const void* data, int32_t length, const void* key, int32_t keyLength, uint8_t* out) {
  Sha1Context ctx;
  HmacSha1Init(&ctx, key, keyLength);
  HmacSha1Update(&ctx, data, length);
  HmacSha1Final(&ctx, key, keyLength, out);
}

}  // namespace apkscan
