// SHA-1 (FIPS 180-1) in the reset / input / result structure of RFC 3174,
// written out here. Nothing allocates, nothing fails, nothing returns a status.
//
// The compression of whole blocks runs on the processor's own instructions
// where the build and the processor have them (the SHA extensions on x86-64,
// the ARMv8 cryptography extension on AArch64), chosen once at run time, and
// otherwise in portable code. Every implementation gives the same digests.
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

// The compressions of whole blocks.
enum class Sha1Implementation {
  kPortable,     // plain C++, everywhere
  kX86ShaNi,     // x86-64 SHA extensions (with SSSE3 and SSE4.1)
  kArmv8Crypto,  // AArch64 cryptography extension (SHA1 instructions)
};

// Human-readable name of an implementation ("portable", "x86-sha-ni",
// "armv8-crypto").
const char* Sha1ImplementationName(Sha1Implementation implementation);

// The implementation in use: the forced one, else the best this build and
// processor offer.
Sha1Implementation Sha1ActiveImplementation();

// Test hooks. Writes, portable first, the implementations that this build
// has and this processor runs (at most `max`; 3 is always enough) and
// returns how many there are.
int Sha1AvailableImplementations(Sha1Implementation* out, int max);
// Makes every later compression use `implementation`; false, changing
// nothing, when it is not available here.
bool Sha1ForceImplementationForTesting(Sha1Implementation implementation);
// Returns to the run-time choice.
void Sha1ClearForcedImplementationForTesting();

}  // namespace apkscan
