// MD5 (RFC 1321), written out here so that the core needs no crypto library
// for its digests. One-shot and incremental forms over a caller-owned context;
// nothing allocates, nothing fails, nothing returns a status.
#pragma once

#include <cstdint>

namespace apkscan {

constexpr int kMd5DigestSize = 16;
constexpr int kMd5BlockSize = 64;

struct Md5Context {
  uint32_t a, b, c, d;      // chaining words
  uint32_t countLow;        // bytes processed so far, 64-bit count, low word
  uint32_t countHigh;       //   ... high word
  uint32_t bufferLength;    // bytes waiting in `buffer`
  uint8_t buffer[128];      // two blocks, so the final padding fits in place
};

// MD5 of `length` bytes at `data` into `out` (16 bytes). A length of 0 or less
// digests the empty message; `data` is read only when the length is positive.
void Md5Digest(const void* data, int32_t length, uint8_t* out);

// Chaining words to their RFC 1321 initial values, both counts zero.
void Md5Init(Md5Context* ctx);

// Appends `length` bytes to the message; a length of 0 or less adds nothing.
// Whole 64-byte blocks are compressed straight from `data`.
void Md5Update(Md5Context* ctx, const void* data, int32_t length);

// Pads, compresses the last one or two blocks and writes the 16-byte digest.
// The context is spent afterwards.
void Md5Final(Md5Context* ctx, uint8_t* out);

// The compression function over each whole 64-byte block of `data` in turn,
// adding the bytes compressed to the byte count. Only whole blocks are taken:
// a length that is not a multiple of 64 leaves its tail unread, and a length
// of 0 or less does nothing.
void Md5ProcessBlocks(const void* data, int32_t length, Md5Context* ctx);

}  // namespace apkscan
