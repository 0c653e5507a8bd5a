// SHA-1 (FIPS 180-1) in the reset / input / result structure of RFC 3174,
// written out here. Nothing allocates, nothing fails, nothing returns a status.
#pragma once

#include <cstdint>

namespace apkscan {

constexpr int kSha1DigestSize = 20;
constexpr int kSha1BlockSize = 64;

struct Sha1Context {
  uint32_t intermediateHash[5];  // H0..H4
  uint32_t lengthLow;            // message length in bits, low word
  uint32_t lengthHigh;           //   ... high word
  int32_t messageBlockIndex;     // next free byte of messageBlock
  uint8_t messageBlock[64];
  int32_t computed;              // the digest has been finished
  int32_t corrupted;             // the message grew beyond 2^64 - 1 bits
};

// SHA-1 of `length` bytes at `data` into `out` (20 bytes). A length of 0 or
// less digests the empty message; `data` is read only when it is positive.
void Sha1Digest(const void* data, int32_t length, uint8_t* out);

// Hash words to their FIPS 180-1 initial values; length, index and flags zero.
void Sha1Reset(Sha1Context* ctx);

// Appends `length` bytes; a length of 0 or less adds nothing. Input given after
// Sha1Result, or once the message is corrupted, is ignored.
void Sha1Input(Sha1Context* ctx, const void* data, int32_t length);

// First call: pads and compresses the message, then clears the block and the
// length words and sets `computed`. Every call writes the 20-byte digest.
void Sha1Result(Sha1Context* ctx, uint8_t* out);

// The padding and the compression of the current message block (RFC 3174).
void Sha1PadMessage(Sha1Context* ctx);
void Sha1ProcessMessageBlock(Sha1Context* ctx);

}  // namespace apkscan
