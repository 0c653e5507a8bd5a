// SHA-1 block compression on the x86-64 SHA extensions. Only this file's
// functions are compiled for them (target attribute), so the build needs no
// -m flag and runs on processors without them; the dispatch in sha1.cc calls
// CompressX86ShaNi only after X86ShaNiSupported said yes.
#include "primitives/sha1_blocks.h"

#if APKSCAN_SHA1_HAVE_X86_SHA_NI

#include <cpuid.h>
#include <immintrin.h>

namespace apkscan {
namespace sha1_blocks {

bool X86ShaNiSupported() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// Four rounds (sha1rnds4 takes its round function as an immediate).
#define APKSCAN_SHA1_RNDS4(abcd, e, q)                                     \
  switch ((q) / 5) {                                                       \
    case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;                 \
    case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;                 \
    case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;                 \
    default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;                \
  }

__attribute__((target("sha,ssse3,sse4.1"))) void CompressX86ShaNi(uint32_t* h, const uint8_t* p,
                                                                  size_t blocks) {
  // Bytes reversed within the 16: the four big-endian words, the first in
  // the highest lane, which is where sha1rnds4 wants word 0 (and A).
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    // w[q % 4] holds the message words 4q..4q+3 while quad q runs.
    __m128i w[4];
    __m128i previous = abcd;  // A..D before the last quad, for the next E
#pragma GCC unroll 20
    for (int q = 0; q < 20; ++q) {
      __m128i& m = w[q & 3];
      if (q < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q)),
                             byteSwap);
      } else {
        // W[t] = S^1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four at a time.
        m = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(m, w[(q + 1) & 3]), w[(q + 2) & 3]),
            w[(q + 3) & 3]);
      }
      const __m128i e = q == 0 ? _mm_add_epi32(e0, m) : _mm_sha1nexte_epu32(previous, m);
      previous = abcd;
      APKSCAN_SHA1_RNDS4(abcd, e, q)
    }
    e0 = _mm_sha1nexte_epu32(previous, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef APKSCAN_SHA1_RNDS4

}  // namespace sha1_blocks
}  // namespace apkscan

#endif  // APKSCAN_SHA1_HAVE_X86_SHA_NI
