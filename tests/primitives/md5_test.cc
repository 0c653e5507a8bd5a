#include "primitives/md5.h"

#include <openssl/md5.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using apkscan_test::Hex;
using apkscan_test::ToHex;

std::vector<uint8_t> Digest(const void* data, int32_t length) {
  std::vector<uint8_t> out(kMd5DigestSize);
  Md5Digest(data, length, out.data());
  return out;
}

std::vector<uint8_t> Reference(const uint8_t* data, size_t length) {
  std::vector<uint8_t> out(MD5_DIGEST_LENGTH);
  MD5(data, length, out.data());
  return out;
}

// Pseudo-random but fixed bytes, so that a block-order or word-order mistake
// cannot hide behind repeated input.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return v;
}

// RFC 1321, appendix A.5.
struct Rfc1321Case {
  const char* message;
  const char* digest;
};
const Rfc1321Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, Rfc1321SuiteOneShotAndIncremental) {
  for (const auto& c : kRfc1321) {
    SCOPED_TRACE(c.message);
    const auto len = static_cast<int32_t>(std::strlen(c.message));
    EXPECT_EQ(ToHex(Digest(c.message, len)), ToHex(Hex(c.digest)));

    // One byte at a time: every piece shorter than a block.
    Md5Context ctx;
    Md5Init(&ctx);
    for (int32_t i = 0; i < len; ++i) Md5Update(&ctx, c.message + i, 1);
    uint8_t out[kMd5DigestSize];
    Md5Final(&ctx, out);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + 16)), ToHex(Hex(c.digest)));
  }
}

// Every length from 0 to 200 (one-block and two-block padding at 55/56,
// 63/64, 119/120 included), each cut at every point into two pieces.
TEST(Md5Test, EveryTwoPieceSplitMatchesOneShot) {
  const auto data = Pattern(200);
  for (int32_t len = 0; len <= 200; ++len) {
    const auto expected = Reference(data.data(), static_cast<size_t>(len));
    ASSERT_EQ(ToHex(Digest(data.data(), len)), ToHex(expected)) << "length " << len;
    for (int32_t cut = 0; cut <= len; ++cut) {
      Md5Context ctx;
      Md5Init(&ctx);
      Md5Update(&ctx, data.data(), cut);
      Md5Update(&ctx, data.data() + cut, len - cut);
      uint8_t out[kMd5DigestSize];
      Md5Final(&ctx, out);
      ASSERT_EQ(ToHex(std::vector<uint8_t>(out, out + 16)), ToHex(expected))
          << "length " << len << " cut " << cut;
    }
  }
}

// A short piece followed by pieces that are whole blocks, and other uneven
// sequences: the waiting bytes must be completed before blocks are taken
// straight from the caller.
TEST(Md5Test, MixedPieceSequences) {
  const auto data = Pattern(1000);
  const std::vector<std::vector<int32_t>> sequences = {
      {3, 64}, {3, 64, 64, 1}, {63, 1, 64}, {1, 127, 128}, {64, 64, 64}, {0, 5, 0, 200, 7},
      {55, 1, 63}, {120, 1, 119}, {129, 500}, {64, 3, 61, 64, 6},
  };
  for (const auto& seq : sequences) {
    Md5Context ctx;
    Md5Init(&ctx);
    int32_t total = 0;
    for (int32_t piece : seq) {
      Md5Update(&ctx, data.data() + total, piece);
      total += piece;
    }
    uint8_t out[kMd5DigestSize];
    Md5Final(&ctx, out);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + 16)),
              ToHex(Reference(data.data(), static_cast<size_t>(total))))
        << "total " << total;
  }
}

TEST(Md5Test, NonPositiveLengthAddsNothing) {
  const char* text = "abc";
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, text, 3);
  Md5Update(&ctx, text, 0);
  Md5Update(&ctx, text, -1);
  Md5Update(&ctx, nullptr, INT32_MIN);
  uint8_t out[kMd5DigestSize];
  Md5Final(&ctx, out);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + 16)), ToHex(Hex("900150983cd24fb0d6963f7d28e17f72")));
  // A negative one-shot length is the empty message, and the pointer is not read.
  EXPECT_EQ(ToHex(Digest(nullptr, -5)), ToHex(Hex("d41d8cd98f00b204e9800998ecf8427e")));
}

TEST(Md5Test, ProcessBlocksTakesWholeBlocksAndCountsThem) {
  const auto data = Pattern(300);
  Md5Context ctx;
  Md5Init(&ctx);
  Md5ProcessBlocks(data.data(), 128, &ctx);
  EXPECT_EQ(ctx.countLow, 128u);
  Md5Update(&ctx, data.data() + 128, 172);
  uint8_t out[kMd5DigestSize];
  Md5Final(&ctx, out);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + 16)), ToHex(Reference(data.data(), 300)));

  // A length that is not a multiple of 64 leaves its tail unread and uncounted.
  Md5Init(&ctx);
  Md5ProcessBlocks(data.data(), 100, &ctx);
  EXPECT_EQ(ctx.countLow, 64u);
  Md5ProcessBlocks(data.data(), -64, &ctx);
  EXPECT_EQ(ctx.countLow, 64u);
  Md5Update(&ctx, data.data() + 64, 10);
  Md5Final(&ctx, out);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + 16)), ToHex(Reference(data.data(), 74)));
}

// The byte count carries from its low word into its high word.
TEST(Md5Test, ByteCountCarriesIntoHighWord) {
  Md5Context ctx;
  Md5Init(&ctx);
  ctx.countLow = 0xFFFFFFC0u;
  const auto data = Pattern(64);
  Md5ProcessBlocks(data.data(), 64, &ctx);
  EXPECT_EQ(ctx.countLow, 0u);
  EXPECT_EQ(ctx.countHigh, 1u);
}

TEST(Md5Test, LargeInputMatchesReference) {
  const auto data = Pattern(1 << 20);
  EXPECT_EQ(ToHex(Digest(data.data(), static_cast<int32_t>(data.size()))),
            ToHex(Reference(data.data(), data.size())));
  // Unaligned start: blocks are read from the caller's memory at any address.
  EXPECT_EQ(ToHex(Digest(data.data() + 1, 4097)), ToHex(Reference(data.data() + 1, 4097)));
}

}  // namespace
}  // namespace apkscan
