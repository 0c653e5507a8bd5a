// The processor-specific block compressions behind Sha1Input (the portable
// one lives in sha1.cc), and the checks of whether this processor runs them. Internal to primitives/: each
// compresses `blocks` whole 64-byte blocks at `p` into the five hash words
// `h` (H0..H4), exactly as FIPS 180-1 does, whatever the alignment of `p`.
#pragma once

#include <cstddef>
#include <cstdint>

// Which processor paths this build has. They need the GNU target attribute,
// so that the rest of the library keeps the build's own instruction set.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define APKSCAN_SHA1_HAVE_X86_SHA_NI 1
#else
#define APKSCAN_SHA1_HAVE_X86_SHA_NI 0
#endif
#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define APKSCAN_SHA1_HAVE_ARMV8_CRYPTO 1
#else
#define APKSCAN_SHA1_HAVE_ARMV8_CRYPTO 0
#endif

namespace apkscan {
namespace sha1_blocks {

using CompressFunction = void (*)(uint32_t* h, const uint8_t* p, size_t blocks);

#if APKSCAN_SHA1_HAVE_X86_SHA_NI
// cpuid: SHA (leaf 7, EBX bit 29), SSSE3 and SSE4.1 (leaf 1, ECX bits 9, 19).
bool X86ShaNiSupported();
void CompressX86ShaNi(uint32_t* h, const uint8_t* p, size_t blocks);
#endif

#if APKSCAN_SHA1_HAVE_ARMV8_CRYPTO
// getauxval(AT_HWCAP) & HWCAP_SHA1 on Linux and Android; false elsewhere.
bool Armv8CryptoSupported();
void CompressArmv8Crypto(uint32_t* h, const uint8_t* p, size_t blocks);
#endif

}  // namespace sha1_blocks
}  // namespace apkscan
