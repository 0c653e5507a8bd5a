/*
 * Tests SHA-1 against RFC 3174 vectors and the SHA1 function of the OpenSSL interface, first with
 * the implementation in use by default and then with each available one forced in turn. Messages
 * go through reset, input and result calls, or through the one-shot digest, and the outcomes are
 * compared as hex strings. Some tests set or read the context fields directly to reach length
 * limits that no real input could. A forced implementation stays in force across calls until it is
 * cleared, so the tests that force one also clear it.
 */
#include "primitives/sha1.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using apkscan_test::Hex;
using apkscan_test::ToHex;

// Finishes the message as well as reading it: afterwards the context is marked computed and takes
// no more input until it is reset.
std::string Result(Sha1Context* ctx) {
  uint8_t out[kSha1DigestSize];
  Sha1Result(ctx, out);
  return ToHex(std::vector<uint8_t>(out, out + kSha1DigestSize));
}

std::string Digest(const void* data, int32_t length) {
  uint8_t out[kSha1DigestSize];
  Sha1Digest(data, length, out);
  return ToHex(std::vector<uint8_t>(out, out + kSha1DigestSize));
}

std::string Reference(const uint8_t* data, size_t length) {
  uint8_t out[SHA_DIGEST_LENGTH];
  SHA1(data, length, out);
  return ToHex(std::vector<uint8_t>(out, out + SHA_DIGEST_LENGTH));
}

// A linear congruential generator with a fixed start, so a failing length or cut can be
// reproduced. The top byte is used because the low bits of such a generator repeat quickly; the
// lowest one merely alternates.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x9abcdef1;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// RFC 3174, section 7.3: each text given `repeat` times through Sha1Input.
struct Rfc3174Case {
  const char* text;
  int repeat;
  const char* digest;
};
// The second text is 56 bytes, the shortest length whose padding needs a second block. The third
// arrives as a million one-byte inputs, and the fourth as ten whole 64-byte blocks, leaving only
// padding for the end.
const Rfc3174Case kRfc3174[] = {
    {"abc", 1, "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84 98 3E 44 1C 3B D2 6E BA AE 4A A1 F9 51 29 E5 E5 46 70 F1"},
    {"a", 1000000, "34 AA 97 3C D4 C4 DA A4 F6 1E EB 2B DB AD 27 31 65 34 01 6F"},
    {"0123456701234567012345670123456701234567012345670123456701234567", 10,
     "DE A3 56 A2 CD DD 90 C7 A7 EC ED C5 EB B5 63 93 4F 46 04 52"},
};

TEST(Sha1Test, Rfc3174SuiteIncrementalAndOneShot) {
  for (const auto& c : kRfc3174) {
    SCOPED_TRACE(c.text);
    const auto len = static_cast<int32_t>(std::strlen(c.text));
    Sha1Context ctx;
    Sha1Reset(&ctx);
    for (int i = 0; i < c.repeat; ++i) Sha1Input(&ctx, c.text, len);
    EXPECT_EQ(Result(&ctx), ToHex(Hex(c.digest)));

    // The repeated text joined into one buffer must give the same digest as the separate inputs
    // above.
    std::string whole;
    for (int i = 0; i < c.repeat; ++i) whole += c.text;
    EXPECT_EQ(Digest(whole.data(), static_cast<int32_t>(whole.size())), ToHex(Hex(c.digest)));
  }
}

TEST(Sha1Test, EmptyMessage) {
  EXPECT_EQ(Digest("", 0), ToHex(Hex("da39a3ee5e6b4b0d3255bfef95601890afd80709")));
  EXPECT_EQ(Digest(nullptr, -1), ToHex(Hex("da39a3ee5e6b4b0d3255bfef95601890afd80709")));
}

// Lengths 0..200 (padding in one block up to 55 bytes, two from 56; the
// boundaries 63/64 and 119/120), each cut at every point, plus byte by byte.
TEST(Sha1Test, EveryTwoPieceSplitMatchesOneShot) {
  const auto data = Pattern(200);
  for (int32_t len = 0; len <= 200; ++len) {
    const auto expected = Reference(data.data(), static_cast<size_t>(len));
    ASSERT_EQ(Digest(data.data(), len), expected) << "length " << len;
    // Cuts at 0 and at len are included, so an empty piece is tried both before and after the
    // data.
    for (int32_t cut = 0; cut <= len; ++cut) {
      Sha1Context ctx;
      Sha1Reset(&ctx);
      Sha1Input(&ctx, data.data(), cut);
      Sha1Input(&ctx, data.data() + cut, len - cut);
      ASSERT_EQ(Result(&ctx), expected) << "length " << len << " cut " << cut;
    }
    Sha1Context ctx;
    Sha1Reset(&ctx);
    for (int32_t i = 0; i < len; ++i) Sha1Input(&ctx, data.data() + i, 1);
    ASSERT_EQ(Result(&ctx), expected) << "length " << len << " byte by byte";
  }
}

TEST(Sha1Test, MixedPieceSequences) {
  const auto data = Pattern(1000);
  // In {3, 64} three bytes wait, 61 of the next 64 complete the block, and three wait again. The
  // sum of a sequence must stay within the 1000 bytes of data; the largest here is 629.
  const std::vector<std::vector<int32_t>> sequences = {
      {3, 64}, {3, 64, 64, 1}, {63, 1, 64}, {1, 127, 128}, {64, 64, 64}, {0, 5, 0, 200, 7},
      {55, 1, 63}, {120, 1, 119}, {129, 500},
  };
  for (const auto& seq : sequences) {
    Sha1Context ctx;
    Sha1Reset(&ctx);
    int32_t total = 0;
    for (int32_t piece : seq) {
      Sha1Input(&ctx, data.data() + total, piece);
      total += piece;
    }
    EXPECT_EQ(Result(&ctx), Reference(data.data(), static_cast<size_t>(total))) << "total " << total;
  }
}

TEST(Sha1Test, ResultTwiceWritesSameDigestAndLaterInputIsIgnored) {
  Sha1Context ctx;
  Sha1Reset(&ctx);
  Sha1Input(&ctx, "abc", 3);
  const std::string first = Result(&ctx);
  EXPECT_EQ(ctx.computed, 1);
  // Producing the digest also wipes the length and the block buffer, so the second call has to
  // return the stored hash words rather than pad and hash again.
  EXPECT_EQ(ctx.lengthLow, 0u);
  EXPECT_EQ(ctx.lengthHigh, 0u);
  for (uint8_t b : ctx.messageBlock) ASSERT_EQ(b, 0);
  EXPECT_EQ(Result(&ctx), first);
  Sha1Input(&ctx, "def", 3);
  EXPECT_EQ(Result(&ctx), first);
  EXPECT_EQ(first, ToHex(Hex("a9993e364706816aba3e25717850c26c9cd0d89d")));
}

TEST(Sha1Test, NonPositiveLengthAddsNothing) {
  Sha1Context ctx;
  Sha1Reset(&ctx);
  Sha1Input(&ctx, "abc", 3);
  Sha1Input(&ctx, "xyz", 0);
  Sha1Input(&ctx, nullptr, -7);
  // INT32_MIN has no positive counterpart in 32 bits, so a length check that negates its argument
  // would go wrong here.
  Sha1Input(&ctx, nullptr, INT32_MIN);
  EXPECT_EQ(Result(&ctx), ToHex(Hex("a9993e364706816aba3e25717850c26c9cd0d89d")));
}

// A bit length about to pass 2^64 - 1: the byte that carries it over is still
// taken, then the message is corrupted and later input is ignored.
TEST(Sha1Test, LengthOverflowSetsCorruptedAndStopsInput) {
  Sha1Context ctx;
  Sha1Reset(&ctx);
  // The length is set by hand, as reaching it would take about 2^61 bytes of input.
  ctx.lengthHigh = 0xFFFFFFFFu;
  ctx.lengthLow = 0xFFFFFFF0u;  // room for two more bytes' worth of bits
  Sha1Input(&ctx, "abcde", 5);
  EXPECT_EQ(ctx.corrupted, 1);
  // Each byte adds 8 bits: the first brings the low word to 0xFFFFFFF8, the second wraps both
  // words to 0 and sets the corrupted flag. Both are in the block; the other three bytes are
  // dropped.
  EXPECT_EQ(ctx.messageBlockIndex, 2);
  EXPECT_EQ(ctx.lengthLow, 0u);
  EXPECT_EQ(ctx.lengthHigh, 0u);
  Sha1Input(&ctx, "fgh", 3);
  EXPECT_EQ(ctx.messageBlockIndex, 2);

  // One byte short of the wrap: nothing is corrupted.
  Sha1Reset(&ctx);
  ctx.lengthHigh = 0xFFFFFFFFu;
  ctx.lengthLow = 0xFFFFFFF0u;
  Sha1Input(&ctx, "a", 1);
  EXPECT_EQ(ctx.corrupted, 0);
  EXPECT_EQ(ctx.lengthLow, 0xFFFFFFF8u);
}

TEST(Sha1Test, LowLengthWordCarriesIntoHighWord) {
  Sha1Context ctx;
  Sha1Reset(&ctx);
  // The words count bits: the first byte takes the low word from 0xFFFFFFF8 to 0 and carries 1
  // into the high word, the second makes it 8.
  ctx.lengthLow = 0xFFFFFFF8u;
  Sha1Input(&ctx, "ab", 2);
  EXPECT_EQ(ctx.lengthLow, 8u);
  EXPECT_EQ(ctx.lengthHigh, 1u);
  EXPECT_EQ(ctx.corrupted, 0);
}

TEST(Sha1Test, LargeAndUnalignedInputMatchesReference) {
  // The three extra bytes let the second comparison start at offset 3 and still read a full 1 <<
  // 20 bytes.
  const auto data = Pattern((1 << 20) + 3);
  EXPECT_EQ(Digest(data.data(), 1 << 20), Reference(data.data(), 1 << 20));
  EXPECT_EQ(Digest(data.data() + 3, 1 << 20), Reference(data.data() + 3, 1 << 20));
}

// Every compression this build has and this processor runs, each forced in
// turn: the same digests as BoringSSL's, whatever the pieces.
class Sha1ImplementationTest : public ::testing::TestWithParam<Sha1Implementation> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs under an
  // implementation other than its parameter.
  void SetUp() override { ASSERT_TRUE(Sha1ForceImplementationForTesting(GetParam())); }
  // GoogleTest runs this even after a fatal failure in the body, so the forced choice does not
  // carry over into later tests.
  void TearDown() override { Sha1ClearForcedImplementationForTesting(); }
};

std::vector<Sha1Implementation> Available() {
  // The array must have room for every implementation: the return value is the number available,
  // whatever the capacity passed, as the call with capacity 0 below checks.
  Sha1Implementation list[8];
  const int n = Sha1AvailableImplementations(list, 8);
  return std::vector<Sha1Implementation>(list, list + n);
}

TEST_P(Sha1ImplementationTest, IsTheActiveOneWhileForced) {
  // Without this, a force call that reported success but changed nothing would let the other tests
  // of this suite pass on the default implementation.
  EXPECT_EQ(Sha1ActiveImplementation(), GetParam());
}

TEST_P(Sha1ImplementationTest, Rfc3174Suite) {
  for (const auto& c : kRfc3174) {
    SCOPED_TRACE(c.text);
    const auto len = static_cast<int32_t>(std::strlen(c.text));
    Sha1Context ctx;
    Sha1Reset(&ctx);
    for (int i = 0; i < c.repeat; ++i) Sha1Input(&ctx, c.text, len);
    EXPECT_EQ(Result(&ctx), ToHex(Hex(c.digest)));
  }
}

// Every length from 0 to 200, cut at every point, at four alignments.
TEST_P(Sha1ImplementationTest, EverySplitOfEveryLengthUpTo200) {
  // Three spare bytes keep the longest case in range: offset 3 plus length 200 ends exactly at
  // 203.
  const auto data = Pattern(200 + 3);
  for (size_t align = 0; align < 4; ++align) {
    const uint8_t* base = data.data() + align;
    for (int32_t len = 0; len <= 200; ++len) {
      const auto expected = Reference(base, static_cast<size_t>(len));
      ASSERT_EQ(Digest(base, len), expected) << "length " << len;
      for (int32_t cut = 0; cut <= len; ++cut) {
        Sha1Context ctx;
        Sha1Reset(&ctx);
        Sha1Input(&ctx, base, cut);
        Sha1Input(&ctx, base + cut, len - cut);
        ASSERT_EQ(Result(&ctx), expected)
            << "align " << align << " length " << len << " cut " << cut;
      }
    }
  }
}

// Large random inputs, whole and in random pieces.
TEST_P(Sha1ImplementationTest, LargeRandomInputsInRandomPieces) {
  // The seed is fixed but differs for each implementation, and the standard defines the output of
  // mt19937 exactly, so a failing round can be repeated.
  std::mt19937 rng(0x5A1 + static_cast<unsigned>(GetParam()));
  for (int round = 0; round < 12; ++round) {
    // Lengths run from 0 to just under 3 MiB; the first round adds 16 MiB, so at least one input
    // is very large.
    const size_t length = (rng() % (3u << 20)) + (round == 0 ? (16u << 20) : 0);
    std::vector<uint8_t> data(length + 7);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // One draw in eight starts at offset 0, the rest at 1 to 7, which is why the buffer has seven
    // spare bytes.
    const size_t align = rng() % 8 == 0 ? 0 : rng() % 7 + 1;
    const uint8_t* base = data.data() + align;
    const auto expected = Reference(base, length);
    ASSERT_EQ(Digest(base, static_cast<int32_t>(length)), expected) << "length " << length;
    Sha1Context ctx;
    Sha1Reset(&ctx);
    size_t at = 0;
    while (at < length) {
      // Mostly sizes an inflation hands over, sometimes odd ones.
      size_t piece = rng() % 4 == 0 ? rng() % 300 : rng() % (300u << 10);
      // Trims the last piece to what is left. A drawn size of 0 is allowed: it feeds an empty
      // input and the loop draws again.
      if (piece > length - at) piece = length - at;
      Sha1Input(&ctx, base + at, static_cast<int32_t>(piece));
      at += piece;
    }
    ASSERT_EQ(Result(&ctx), expected) << "length " << length << " in pieces";
  }
}

// A context begun under one implementation may be finished under another:
// they share the hash words and the block buffer.
TEST(Sha1ImplementationSwitchTest, ImplementationsMixWithinOneMessage) {
  const auto list = Available();
  const auto data = Pattern(100000);
  const auto expected = Reference(data.data(), data.size());
  for (auto first : list) {
    for (auto second : list) {
      ASSERT_TRUE(Sha1ForceImplementationForTesting(first));
      Sha1Context ctx;
      Sha1Reset(&ctx);
      // 40001 is 625 blocks of 64 plus one byte, so the switch happens with a byte waiting in the
      // block buffer that the second implementation must pick up.
      Sha1Input(&ctx, data.data(), 40001);
      ASSERT_TRUE(Sha1ForceImplementationForTesting(second));
      Sha1Input(&ctx, data.data() + 40001, static_cast<int32_t>(data.size() - 40001));
      EXPECT_EQ(Result(&ctx), expected)
          << Sha1ImplementationName(first) << " then " << Sha1ImplementationName(second);
    }
  }
  Sha1ClearForcedImplementationForTesting();
}

TEST(Sha1ImplementationSwitchTest, ListStartsWithPortableAndOffersTheChosenOne) {
  const auto list = Available();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), Sha1Implementation::kPortable);
  // Clears any forced choice first, so that the active implementation read next is the one picked
  // at run time.
  Sha1ClearForcedImplementationForTesting();
  const Sha1Implementation active = Sha1ActiveImplementation();
  // The run-time choice is the last, best, one on offer.
  EXPECT_EQ(active, list.back()) << Sha1ImplementationName(active);
  // A null list with capacity 0 asks for the count alone.
  EXPECT_EQ(Sha1AvailableImplementations(nullptr, 0), static_cast<int>(list.size()));
  // Puts into the test log which implementations this machine covered, since the parameterized
  // tests run only for those on offer.
  std::printf("SHA-1 implementations here:");
  for (auto i : list) std::printf(" %s", Sha1ImplementationName(i));
  std::printf("; chosen: %s\n", Sha1ImplementationName(active));
}

TEST(Sha1ImplementationSwitchTest, UnavailableImplementationIsRefused) {
  const auto list = Available();
  for (auto candidate : {Sha1Implementation::kX86ShaNi, Sha1Implementation::kArmv8Crypto}) {
    bool offered = false;
    for (auto i : list) offered = offered || i == candidate;
    // Only implementations that are not on offer can show a refusal; the others are covered by the
    // parameterized tests.
    if (offered) continue;
    const Sha1Implementation before = Sha1ActiveImplementation();
    EXPECT_FALSE(Sha1ForceImplementationForTesting(candidate));
    // A refused request must leave the previous choice in place, not fall back to another one.
    EXPECT_EQ(Sha1ActiveImplementation(), before);
  }
  Sha1ClearForcedImplementationForTesting();
}

INSTANTIATE_TEST_SUITE_P(Available, Sha1ImplementationTest, ::testing::ValuesIn(Available()),
                         [](const ::testing::TestParamInfo<Sha1Implementation>& info) {
                           std::string name = Sha1ImplementationName(info.param);
                           for (char& c : name) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so hyphens are replaced.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace apkscan
