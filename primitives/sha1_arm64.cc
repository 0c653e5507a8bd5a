// SHA-1 block compression on the ARMv8 cryptography extension (AArch64).
// Only this file's functions are compiled for it (target attribute), so the
// build needs no -march flag and runs on cores without it; the dispatch in
// sha1.cc calls CompressArmv8Crypto only after Armv8CryptoSupported said yes.
//
// The SHA1 instructions are written as inline assembly rather than through
// the <arm_neon.h> intrinsics: older clang releases (the NDK's among them)
// declare those intrinsics only when the whole file is built with the
// extension, while the assembler accepts the instructions inside a function
// compiled for it with either compiler. 32-bit ARM builds have no such path
// and use the portable code.
#include "primitives/sha1_blocks.h"

#if APKSCAN_SHA1_HAVE_ARMV8_CRYPTO

#include <arm_neon.h>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

#if defined(__clang__)
#define APKSCAN_TARGET_ARMV8_CRYPTO __attribute__((target("crypto")))
#else
#define APKSCAN_TARGET_ARMV8_CRYPTO __attribute__((target("+crypto")))
#endif

namespace apkscan {
namespace sha1_blocks {

bool Armv8CryptoSupported() {
#if defined(__linux__)
#ifndef AT_HWCAP
#define AT_HWCAP 16
#endif
#ifndef HWCAP_SHA1
#define HWCAP_SHA1 (1 << 5)
#endif
  return (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0;
#else
  return false;
#endif
}

namespace {

// Four rounds with the choose, parity or majority function: abcd and the
// four words plus constant wk in, e the fifth working variable.
APKSCAN_TARGET_ARMV8_CRYPTO inline uint32x4_t Sha1C(uint32x4_t abcd, uint32_t e, uint32x4_t wk) {
  __asm__("sha1c %q0, %s1, %2.4s" : "+w"(abcd) : "w"(e), "w"(wk));
  return abcd;
}
APKSCAN_TARGET_ARMV8_CRYPTO inline uint32x4_t Sha1P(uint32x4_t abcd, uint32_t e, uint32x4_t wk) {
  __asm__("sha1p %q0, %s1, %2.4s" : "+w"(abcd) : "w"(e), "w"(wk));
  return abcd;
}
APKSCAN_TARGET_ARMV8_CRYPTO inline uint32x4_t Sha1M(uint32x4_t abcd, uint32_t e, uint32x4_t wk) {
  __asm__("sha1m %q0, %s1, %2.4s" : "+w"(abcd) : "w"(e), "w"(wk));
  return abcd;
}
// S^30(a): the E of the quad after next.
APKSCAN_TARGET_ARMV8_CRYPTO inline uint32_t Sha1H(uint32_t a) {
  uint32_t out;
  __asm__("sha1h %s0, %s1" : "=w"(out) : "w"(a));
  return out;
}
// The message schedule: su1(su0(W[q], W[q+1], W[q+2]), W[q+3]) is W[q+4].
APKSCAN_TARGET_ARMV8_CRYPTO inline uint32x4_t Sha1Su0(uint32x4_t a, uint32x4_t b, uint32x4_t c) {
  __asm__("sha1su0 %0.4s, %1.4s, %2.4s" : "+w"(a) : "w"(b), "w"(c));
  return a;
}
APKSCAN_TARGET_ARMV8_CRYPTO inline uint32x4_t Sha1Su1(uint32x4_t a, uint32x4_t b) {
  __asm__("sha1su1 %0.4s, %1.4s" : "+w"(a) : "w"(b));
  return a;
}

}  // namespace

APKSCAN_TARGET_ARMV8_CRYPTO void CompressArmv8Crypto(uint32_t* h, const uint8_t* p,
                                                     size_t blocks) {
  const uint32x4_t k[4] = {vdupq_n_u32(0x5A827999u), vdupq_n_u32(0x6ED9EBA1u),
                           vdupq_n_u32(0x8F1BBCDCu), vdupq_n_u32(0xCA62C1D6u)};
  uint32x4_t abcd = vld1q_u32(h);
  uint32_t e = h[4];

  for (; blocks > 0; --blocks, p += 64) {
    const uint32x4_t abcdSaved = abcd;
    const uint32_t eSaved = e;
    // w[q % 4] holds the message words 4q..4q+3 while quad q runs.
    uint32x4_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16 * i)));
#pragma GCC unroll 20
    for (int q = 0; q < 20; ++q) {
      const uint32x4_t wk = vaddq_u32(w[q & 3], k[q / 5]);
      const uint32_t eNext = Sha1H(vgetq_lane_u32(abcd, 0));
      switch (q / 5) {
        case 0: abcd = Sha1C(abcd, e, wk); break;
        case 2: abcd = Sha1M(abcd, e, wk); break;
        default: abcd = Sha1P(abcd, e, wk); break;
      }
      e = eNext;
      if (q < 16) {
        w[q & 3] = Sha1Su1(Sha1Su0(w[q & 3], w[(q + 1) & 3], w[(q + 2) & 3]), w[(q + 3) & 3]);
      }
    }
    abcd = vaddq_u32(abcd, abcdSaved);
    e += eSaved;
  }

  vst1q_u32(h, abcd);
  h[4] = e;
}

}  // namespace sha1_blocks
}  // namespace apkscan

#endif  // APKSCAN_SHA1_HAVE_ARMV8_CRYPTO
