/*
 * Hashes a message in pieces over a caller-owned context and sends every block compression through
 * one table of implementations. Sha1Reset must come first, then Sha1Input as often as needed, then
 * Sha1Result, which pads once and writes the digest. Bytes that do not fill a block wait in
 * messageBlock, while whole blocks go from the caller's memory straight to the compression. The
 * chosen table index is one atomic shared by all contexts; it may change in mid-message, because
 * each implementation continues from the same five hash words.
 */
#include "primitives/sha1.h"

#include <atomic>
#include <cstring>

#include "primitives/sha1_blocks.h"

namespace apkscan {
namespace {

inline uint32_t Load32Be(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void Store32Be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// FIPS 180-1 compression of whole 64-byte blocks, with the 80-word schedule
// kept as a rolling window of 16 words (W[t] = S^1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16])).
#define SHA1_W(t) \
  (w[(t) & 15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// Takes the bit of c where b has a 1 and the bit of d where b has a 0: with b = 1, d ^ (c ^ d)
// leaves c.
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Expands to two statements, so it must not be the unbraced body of an if or a loop. The new A is
// built in e and b is rotated in place; the caller then passes the names shifted by one.
#define SHA1_ROUND(f, k, a, b, c, d, e, x)                \
  (e) += Rotl((a), 5) + f((b), (c), (d)) + (k) + (x); \
  (b) = Rotl((b), 30)
#define SHA1_R0(a, b, c, d, e, t) SHA1_ROUND(SHA1_CH, 0x5A827999u, a, b, c, d, e, w[t])
// From here on SHA1_W overwrites a window slot, so each t must be expanded exactly once and in
// rising order. For t = 16, slot 0 becomes the rotated XOR of slots 13, 8, 2 and 0.
#define SHA1_R1(a, b, c, d, e, t) SHA1_ROUND(SHA1_CH, 0x5A827999u, a, b, c, d, e, SHA1_W(t))
#define SHA1_R2(a, b, c, d, e, t) SHA1_ROUND(SHA1_PARITY, 0x6ED9EBA1u, a, b, c, d, e, SHA1_W(t))
#define SHA1_R3(a, b, c, d, e, t) SHA1_ROUND(SHA1_MAJ, 0x8F1BBCDCu, a, b, c, d, e, SHA1_W(t))
#define SHA1_R4(a, b, c, d, e, t) SHA1_ROUND(SHA1_PARITY, 0xCA62C1D6u, a, b, c, d, e, SHA1_W(t))
// Five rounds with the working variables renamed instead of shifted.
#define SHA1_FIVE(R, t)       \
  R(a, b, c, d, e, (t) + 0); \
  R(e, a, b, c, d, (t) + 1); \
  R(d, e, a, b, c, (t) + 2); \
  R(c, d, e, a, b, (t) + 3); \
  R(b, c, d, e, a, (t) + 4)

// Five rounds bring the names a to e back to their starting roles, so after 80 rounds each can be
// added to its own hash word without reordering.
void PortableBlocks(uint32_t* h, const uint8_t* p, size_t blocks) {
  uint32_t w[16];
  for (; blocks > 0; --blocks, p += kSha1BlockSize) {
    for (int i = 0; i < 16; ++i) w[i] = Load32Be(p + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA1_FIVE(SHA1_R0, 0);
    SHA1_FIVE(SHA1_R0, 5);
    SHA1_FIVE(SHA1_R0, 10);
    // This group of five is written out because it straddles the change of word source: round 15
    // still reads a loaded word, while round 16 is the first to need the schedule.
    SHA1_R0(a, b, c, d, e, 15);
    SHA1_R1(e, a, b, c, d, 16);
    SHA1_R1(d, e, a, b, c, 17);
    SHA1_R1(c, d, e, a, b, 18);
    SHA1_R1(b, c, d, e, a, 19);
    SHA1_FIVE(SHA1_R2, 20);
    SHA1_FIVE(SHA1_R2, 25);
    SHA1_FIVE(SHA1_R2, 30);
    SHA1_FIVE(SHA1_R2, 35);
    SHA1_FIVE(SHA1_R3, 40);
    SHA1_FIVE(SHA1_R3, 45);
    SHA1_FIVE(SHA1_R3, 50);
    SHA1_FIVE(SHA1_R3, 55);
    SHA1_FIVE(SHA1_R4, 60);
    SHA1_FIVE(SHA1_R4, 65);
    SHA1_FIVE(SHA1_R4, 70);
    SHA1_FIVE(SHA1_R4, 75);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#undef SHA1_W
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
#undef SHA1_ROUND
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4
#undef SHA1_FIVE

// The implementations this build has, best last, each with whether the
// processor runs it.
struct Candidate {
  Sha1Implementation implementation;
  sha1_blocks::CompressFunction compress;
  bool (*supported)();
};

bool Always() { return true; }

// The portable entry must stay at index 0, because BestCandidate falls back to that index without
// calling its check. Later entries are preferred over earlier ones.
const Candidate kCandidates[] = {
    {Sha1Implementation::kPortable, PortableBlocks, Always},
#if APKSCAN_SHA1_HAVE_X86_SHA_NI
    {Sha1Implementation::kX86ShaNi, sha1_blocks::CompressX86ShaNi, sha1_blocks::X86ShaNiSupported},
#endif
#if APKSCAN_SHA1_HAVE_ARMV8_CRYPTO
    {Sha1Implementation::kArmv8Crypto, sha1_blocks::CompressArmv8Crypto,
     sha1_blocks::Armv8CryptoSupported},
#endif
};
constexpr int kCandidateCount = static_cast<int>(sizeof(kCandidates) / sizeof(kCandidates[0]));

// The candidate in use; -1 until the first compression chooses one. A race
// between two first compressions only makes both choose the same.
std::atomic<int> gChosen{-1};

// Asks from the end of the table down to index 1. With two entries only index 1 is asked, and a
// refusal gives 0.
int BestCandidate() {
  for (int i = kCandidateCount - 1; i > 0; --i) {
    if (kCandidates[i].supported()) return i;
  }
  return 0;
}

// Relaxed order is enough because the index is all that is passed between threads; the table it
// points into is constant.
int ChosenCandidate() {
  int chosen = gChosen.load(std::memory_order_relaxed);
  if (chosen < 0) {
    chosen = BestCandidate();
    gChosen.store(chosen, std::memory_order_relaxed);
  }
  return chosen;
}

void CompressBlocks(uint32_t* h, const uint8_t* p, size_t blocks) {
  kCandidates[ChosenCandidate()].compress(h, p, blocks);
}

}  // namespace

const char* Sha1ImplementationName(Sha1Implementation implementation) {
  switch (implementation) {
    case Sha1Implementation::kPortable:
      return "portable";
    case Sha1Implementation::kX86ShaNi:
      return "x86-sha-ni";
    case Sha1Implementation::kArmv8Crypto:
      return "armv8-crypto";
  }
  return "unknown";
}

// Also settles the choice if no compression has done so yet.
Sha1Implementation Sha1ActiveImplementation() {
  return kCandidates[ChosenCandidate()].implementation;
}

// The count goes on past max, so a result above max means the list was cut short. A null out only
// counts.
int Sha1AvailableImplementations(Sha1Implementation* out, int max) {
  int count = 0;
  for (int i = 0; i < kCandidateCount; ++i) {
    if (!kCandidates[i].supported()) continue;
    if (out != nullptr && count < max) out[count] = kCandidates[i].implementation;
    ++count;
  }
  return count;
}

// The forced index holds for the whole process, including contexts already in use.
bool Sha1ForceImplementationForTesting(Sha1Implementation implementation) {
  for (int i = 0; i < kCandidateCount; ++i) {
    if (kCandidates[i].implementation == implementation && kCandidates[i].supported()) {
      gChosen.store(i, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

void Sha1ClearForcedImplementationForTesting() { gChosen.store(-1, std::memory_order_relaxed); }

void Sha1Reset(Sha1Context* ctx) {
  ctx->intermediateHash[0] = 0x67452301;
  ctx->intermediateHash[1] = 0xEFCDAB89;
  ctx->intermediateHash[2] = 0x98BADCFE;
  ctx->intermediateHash[3] = 0x10325476;
  ctx->intermediateHash[4] = 0xC3D2E1F0;
  ctx->lengthLow = 0;
  ctx->lengthHigh = 0;
  ctx->messageBlockIndex = 0;
  ctx->computed = 0;
  ctx->corrupted = 0;
}

// Expects all 64 bytes of the block to be filled. Only the index is reset; the old bytes stay
// until overwritten.
void Sha1ProcessMessageBlock(Sha1Context* ctx) {
  CompressBlocks(ctx->intermediateHash, ctx->messageBlock, 1);
  ctx->messageBlockIndex = 0;
}

void Sha1Input(Sha1Context* ctx, const void* data, int32_t length) {
  // Input after the result is ignored, so that the digest Sha1Result already
  // wrote stays the one it writes again.
  if (length <= 0 || ctx->computed || ctx->corrupted) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Widened to 64 bits so that take * 8 cannot overflow.
  uint64_t take = static_cast<uint64_t>(length);

  // The bit length counts 8 per byte; the byte that carries it past 2^64 - 1
  // is still taken, and the message is corrupted after it.
  const uint64_t bits = static_cast<uint64_t>(ctx->lengthHigh) << 32 | ctx->lengthLow;
  // A zero count is left out because its distance to the wrap, 2^64, would itself come out as 0
  // and cut the input to nothing.
  if (bits != 0) {
    const uint64_t rest = 0 - bits;  // 2^64 - bits
    // With bits at 2^64 - 16, rest is 16 and untilWrap is 2: of five bytes given, two are taken
    // and the count wraps to 0.
    const uint64_t untilWrap = rest / 8 + (rest % 8 != 0);
    if (take >= untilWrap) {
      take = untilWrap;
      ctx->corrupted = 1;
    }
  }
  const uint64_t newBits = bits + take * 8;
  ctx->lengthLow = static_cast<uint32_t>(newBits);
  ctx->lengthHigh = static_cast<uint32_t>(newBits >> 32);

  // An index outside the block belongs to a damaged context; restart the
  // block rather than write outside it.
  if (ctx->messageBlockIndex < 0 || ctx->messageBlockIndex >= kSha1BlockSize) {
    ctx->messageBlockIndex = 0;
  }
  size_t left = static_cast<size_t>(take);
  // With index 60 and 100 new bytes, 4 complete the buffered block, 64 are compressed in place and
  // the last 32 are buffered.
  if (ctx->messageBlockIndex > 0) {
    size_t room = kSha1BlockSize - static_cast<size_t>(ctx->messageBlockIndex);
    if (room > left) room = left;
    std::memcpy(ctx->messageBlock + ctx->messageBlockIndex, p, room);
    ctx->messageBlockIndex += static_cast<int32_t>(room);
    p += room;
    left -= room;
    if (ctx->messageBlockIndex < kSha1BlockSize) return;
    Sha1ProcessMessageBlock(ctx);
  }
  // Whole blocks straight from the caller's memory: the same compression the
  // block buffer would have seen.
  const size_t blocks = left / kSha1BlockSize;
  if (blocks > 0) {
    CompressBlocks(ctx->intermediateHash, p, blocks);
    p += blocks * kSha1BlockSize;
    left -= blocks * kSha1BlockSize;
  }
  if (left > 0) {
    // The buffer is empty here, either from the start or because the compression above reset the
    // index, so the tail goes to its beginning.
    std::memcpy(ctx->messageBlock, p, left);
    ctx->messageBlockIndex = static_cast<int32_t>(left);
  }
}

void Sha1PadMessage(Sha1Context* ctx) {
  if (ctx->messageBlockIndex < 0 || ctx->messageBlockIndex >= kSha1BlockSize) {
    ctx->messageBlockIndex = 0;
  }
  // The index is at most 63, so the 0x80 byte has room. A 55-byte message gives i = 56 and ends in
  // one block; a 56-byte message gives 57 and needs a second.
  int32_t i = ctx->messageBlockIndex;
  ctx->messageBlock[i++] = 0x80;
  // No room left for the 8 length bytes: finish this block, pad a fresh one.
  if (i > 56) {
    std::memset(ctx->messageBlock + i, 0, static_cast<size_t>(kSha1BlockSize - i));
    Sha1ProcessMessageBlock(ctx);
    i = 0;
  }
  std::memset(ctx->messageBlock + i, 0, static_cast<size_t>(56 - i));
  // The length goes in big-endian, high word first. Compressing the extra block above leaves both
  // length words untouched.
  Store32Be(ctx->messageBlock + 56, ctx->lengthHigh);
  Store32Be(ctx->messageBlock + 60, ctx->lengthLow);
  Sha1ProcessMessageBlock(ctx);
}

void Sha1Result(Sha1Context* ctx, uint8_t* out) {
  // Padding alters the hash words, so it may run only once; later calls just write the finished
  // words again.
  if (!ctx->computed) {
    Sha1PadMessage(ctx);
    std::memset(ctx->messageBlock, 0, sizeof(ctx->messageBlock));
    ctx->lengthLow = 0;
    ctx->lengthHigh = 0;
    ctx->computed = 1;
  }
  for (int i = 0; i < 5; ++i) Store32Be(out + 4 * i, ctx->intermediateHash[i]);
}

void Sha1Digest(const void* data, int32_t length, uint8_t* out) {
  Sha1Context ctx;
  Sha1Reset(&ctx);
  Sha1Input(&ctx, data, length);
  Sha1Result(&ctx, out);
}

}  // namespace apkscan
