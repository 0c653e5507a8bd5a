/*
 * Computes MD5 digests, either in one call or piece by piece. A context holds four chaining words,
 * a 64-bit count of bytes and a buffer for the bytes that don't yet fill a block. Md5Init must
 * come first, then Md5Update as often as needed, then Md5Final, which pads the waiting bytes and
 * writes the digest. Whole blocks go straight from the caller's memory to CompressBlocks, and the
 * count covers only compressed bytes until Md5Final adds the waiting ones.
 */
#include "primitives/md5.h"

#include <cstring>

#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

// s must lie in 1 to 31, since a shift of a 32-bit value by 32 is undefined; the steps below use 4
// to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four auxiliary functions of RFC 1321, section 3.4, in the forms that
// need one operation fewer (F and G as bit selects).
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it can't be the unbraced body of an if or a loop.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = Rotl((a), (s)) + (b)

// Runs the blocks in order over state, each starting from the words the one before it left. The
// steps rotate the roles of a, b, c and d in their argument lists instead of moving values, so the
// order of the lines and of their arguments is part of the algorithm.
void CompressBlocks(uint32_t* state, const uint8_t* p, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, p += kMd5BlockSize) {
    uint32_t x[16];
    // Loading byte by byte gives little-endian words on any host and lets p have any alignment.
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // From here the word index advances by 5 modulo 16, starting at 1: 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // The index now starts at 5 and advances by 3 modulo 16.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The index starts at 0 and advances by 7 modulo 16.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the block's starting words makes the compression one-way; without it the steps could
    // be run backwards.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void AddToCount(Md5Context* ctx, uint32_t bytes) {
  const uint32_t low = ctx->countLow + bytes;
  // An unsigned sum below its operand has wrapped: 0xffffffc0 + 64 gives 0, which carries one into
  // the high word.
  if (low < ctx->countLow) ++ctx->countHigh;
  ctx->countLow = low;
}

// Compresses whole blocks of `data` and counts them; returns the bytes taken.
uint32_t TakeBlocks(Md5Context* ctx, const uint8_t* data, uint32_t length) {
  // Rounds down to a multiple of 64, which relies on the block size being a power of two: 150
  // gives 128, so two blocks are taken and 22 bytes are left to the caller.
  const uint32_t whole = length & ~static_cast<uint32_t>(kMd5BlockSize - 1);
  if (whole == 0) return 0;
  uint32_t state[4] = {ctx->a, ctx->b, ctx->c, ctx->d};
  CompressBlocks(state, data, whole / kMd5BlockSize);
  ctx->a = state[0];
  ctx->b = state[1];
  ctx->c = state[2];
  ctx->d = state[3];
  AddToCount(ctx, whole);
  return whole;
}

}  // namespace

void Md5Init(Md5Context* ctx) {
  ctx->a = 0x67452301;
  ctx->b = 0xefcdab89;
  ctx->c = 0x98badcfe;
  ctx->d = 0x10325476;
  ctx->countLow = 0;
  ctx->countHigh = 0;
  ctx->bufferLength = 0;
}

// Bypasses the buffer: a tail shorter than a block is dropped, and bytes already waiting there
// would be hashed after these, so call it only with nothing waiting.
void Md5ProcessBlocks(const void* data, int32_t length, Md5Context* ctx) {
  if (length <= 0) return;
  TakeBlocks(ctx, static_cast<const uint8_t*>(data), static_cast<uint32_t>(length));
}

// With 10 bytes waiting, an input of 100 gives 54 to complete the block; the other 46 make no
// whole block and wait in the buffer. A buffer that becomes full is compressed at once, so fewer
// than 64 bytes wait on return.
void Md5Update(Md5Context* ctx, const void* data, int32_t length) {
  if (length <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t left = static_cast<uint32_t>(length);
  // The waiting count never exceeds one block; a context that claims more has
  // been damaged, and is treated as holding a full block rather than letting
  // the copy below run past the buffer.
  if (ctx->bufferLength > kMd5BlockSize) ctx->bufferLength = kMd5BlockSize;
  if (ctx->bufferLength > 0) {
    uint32_t room = kMd5BlockSize - ctx->bufferLength;
    if (room > left) room = left;
    std::memcpy(ctx->buffer + ctx->bufferLength, p, room);
    ctx->bufferLength += room;
    p += room;
    left -= room;
    // Still short of a block, so the input is used up.
    if (ctx->bufferLength < kMd5BlockSize) return;
    TakeBlocks(ctx, ctx->buffer, kMd5BlockSize);
    ctx->bufferLength = 0;
  }
  const uint32_t taken = TakeBlocks(ctx, p, left);
  p += taken;
  left -= taken;
  if (left > 0) {
    std::memcpy(ctx->buffer, p, left);
    ctx->bufferLength = left;
  }
}

void Md5Final(Md5Context* ctx, uint8_t* out) {
  uint32_t waiting = ctx->bufferLength;
  if (waiting > kMd5BlockSize) waiting = kMd5BlockSize;
  // Must precede the bit count below, which covers the message without its padding.
  AddToCount(ctx, waiting);
  const uint32_t bitsLow = ctx->countLow << 3;
  // The top three bits of the low word move up as bytes become bits: 0x20000000 bytes give a low
  // word of 0 and a high word of 1.
  const uint32_t bitsHigh = ctx->countHigh << 3 | ctx->countLow >> 29;

  // 0x80, zeros to 56 mod 64, then the bit count: one block when fewer than
  // 56 bytes wait, two otherwise.
  const uint32_t padded = waiting < 56 ? 64 : 128;
  ctx->buffer[waiting] = 0x80;
  // With 3 bytes waiting this clears bytes 4 to 55; with 56 waiting it clears 57 to 119, so the
  // buffer needs room for two blocks.
  std::memset(ctx->buffer + waiting + 1, 0, padded - 8 - waiting - 1);
  StoreLe32(ctx->buffer + padded - 8, bitsLow);
  StoreLe32(ctx->buffer + padded - 4, bitsHigh);
  uint32_t state[4] = {ctx->a, ctx->b, ctx->c, ctx->d};
  CompressBlocks(state, ctx->buffer, padded / kMd5BlockSize);
  for (int i = 0; i < 4; ++i) StoreLe32(out + 4 * i, state[i]);
  ctx->a = state[0];
  ctx->b = state[1];
  ctx->c = state[2];
  ctx->d = state[3];
  // The chaining words and the count aren't reset, so the context needs Md5Init before another
  // message.
  ctx->bufferLength = 0;
}

void Md5Digest(const void* data, int32_t length, uint8_t* out) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, data, length);
  Md5Final(&ctx, out);
}

}  // namespace apkscan
