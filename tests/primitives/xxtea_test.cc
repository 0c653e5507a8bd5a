#include "primitives/xxtea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "primitives/md5.h"
#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using apkscan_test::Hex;
using apkscan_test::ToHex;
using Bytes = std::vector<uint8_t>;

const char kKey16[] = "0123456789abcdef";
const char kKey17[] = "0123456789abcdefg";

Bytes Pattern(size_t n, uint32_t seed = 0x2468ace0) {
  Bytes v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 21);
  }
  return v;
}

Bytes Encrypt(const Bytes& plain, const void* key, int32_t keyLength) {
  Bytes out(plain.size() + 3, 0xEE);
  const int32_t r = XxteaEncrypt(plain.data(), static_cast<int32_t>(plain.size()), key, keyLength,
                                 out.data(), static_cast<int32_t>(out.size()));
  EXPECT_GT(r, 0);
  out.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return out;
}

Bytes Decrypt(const Bytes& cipher, const void* key, int32_t keyLength) {
  Bytes out(cipher.size(), 0xEE);
  const int32_t r = XxteaDecrypt(cipher.data(), static_cast<int32_t>(cipher.size()), key, keyLength,
                                 out.data(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(r, static_cast<int32_t>(cipher.size()));
  return out;
}

// Ciphertexts computed independently with a short Python script written from
// the published Corrected Block TEA description (Wheeler and Needham, 1998),
// run once and its hex output pasted here:
//
//   D, M = 0x9E3779B9, 0xFFFFFFFF
//   def mx(s, y, z, p, e, k):
//       return ((((z >> 5) ^ (y << 2) & M) + ((y >> 3) ^ (z << 4) & M))
//               ^ ((s ^ y) + (k[(p & 3) ^ e] ^ z))) & M
//   def btea_enc(v, k):                  # n >= 2 words
//       n = len(v); s = 0; z = v[n - 1]
//       for _ in range(6 + 52 // n):
//           s = (s + D) & M; e = (s >> 2) & 3
//           for p in range(n):
//               y = v[(p + 1) % n]; v[p] = (v[p] + mx(s, y, z, p, e, k)) & M; z = v[p]
//       return v
//   def one_enc(w, k):                   # the single-word step of this module
//       for i in range(4): w = ((((w >> 16) | (w << 16)) & M ^ D) + (k[i] ^ D)) & M
//       return w
//
// Words little-endian (struct '<I'); the key string zero-padded to 16 bytes,
// or replaced by hashlib.md5 when longer. The script's decipher restored every
// plaintext, and for v = {0, 0} under the zero key it gives the commonly
// published words 0x053704ab 0x575d8c80.
struct FixedVector {
  const char* name;
  Bytes plain;
  std::string key;
  const char* cipher;
};

std::vector<FixedVector> FixedVectors() {
  const std::string fox = "The quick brown fox jumps over!!";
  return {
      {"8 words, 16-byte key", Bytes(fox.begin(), fox.end()), kKey16,
       "73562df3d73d329b72c0528bb9b486ddefa99b4d065c5e8be64459d17af09d82"},
      {"2 words, zero key", Bytes(8, 0), "", "ab043705808c5d57"},
      {"2 words 00..07, zero key", Hex("0001020304050607"), "", "c6e8f6de8a948512"},
      {"1 word, single-word step", Bytes{'a', 'b', 'c', 'd'}, kKey16, "f023997f"},
  };
}

TEST(XxteaTest, FixedVectorsMatchIndependentReference) {
  for (const auto& v : FixedVectors()) {
    SCOPED_TRACE(v.name);
    const Bytes cipher = Encrypt(v.plain, v.key.data(), static_cast<int32_t>(v.key.size()));
    EXPECT_EQ(ToHex(cipher), ToHex(Hex(v.cipher)));
    EXPECT_EQ(ToHex(Decrypt(cipher, v.key.data(), static_cast<int32_t>(v.key.size()))), ToHex(v.plain));
  }
}

// "hello" framed (5 bytes, 3 zero bytes, trailer 5) under the 17-byte key,
// whose cipher key is its MD5; ciphertext from the same Python script.
TEST(XxteaTest, FramedVectorMatchesIndependentReference) {
  uint8_t out[12];
  ASSERT_EQ(XxteaEncryptWithLength(reinterpret_cast<const uint8_t*>("hello"), 5, kKey17, 17, out, 12), 12);
  EXPECT_EQ(ToHex(Bytes(out, out + 12)), ToHex(Hex("6b50d5d5cd06667394712b4e")));

  // The frame's layout, read back through the plain cipher.
  uint8_t plain[12];
  ASSERT_EQ(XxteaDecrypt(out, 12, kKey17, 17, plain, 12), 12);
  EXPECT_EQ(ToHex(Bytes(plain, plain + 12)), ToHex(Hex("68656c6c6f 000000 05000000")));

  uint8_t back[12];
  ASSERT_EQ(XxteaDecryptWithLength(out, 12, kKey17, 17, back, 12), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), "hello");  // 0 byte written after the plaintext
}

TEST(XxteaTest, DeriveCipherKey) {
  uint8_t out[kXxteaKeySize];
  DeriveCipherKey(kKey16, 16, out);
  EXPECT_EQ(std::memcmp(out, kKey16, 16), 0);

  uint8_t md5[kMd5DigestSize];
  Md5Digest(kKey17, 17, md5);
  DeriveCipherKey(kKey17, 17, out);
  EXPECT_EQ(std::memcmp(out, md5, 16), 0);

  DeriveCipherKey("abc", 3, out);
  EXPECT_EQ(ToHex(Bytes(out, out + 16)), ToHex(Hex("616263 00000000000000000000000000")));

  const Bytes zero(16, 0);
  for (auto [key, len] : {std::pair<const char*, int32_t>{nullptr, 5}, {"abc", 0}, {"abc", -1}, {nullptr, INT32_MIN}}) {
    std::memset(out, 0xAA, sizeof(out));
    DeriveCipherKey(key, len, out);
    EXPECT_EQ(ToHex(Bytes(out, out + 16)), ToHex(zero));
  }

  // The cipher uses the derived key: a short key equals its zero-padded form,
  // a long key its MD5.
  const Bytes plain = Pattern(20);
  EXPECT_EQ(Encrypt(plain, "abc", 3), Encrypt(plain, "abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(Encrypt(plain, kKey17, 17), Encrypt(plain, md5, 16));
  EXPECT_EQ(Encrypt(plain, nullptr, 0), Encrypt(plain, zero.data(), 16));
}

// Every length up to 300 bytes (1 to 4 bytes take the single-word step; the
// round count changes at 2, 27 and 53 words), in place and out of place.
TEST(XxteaTest, RoundTripAndInPlaceEqualsOutOfPlace) {
  for (int32_t len = 1; len <= 300; ++len) {
    const Bytes plain = Pattern(static_cast<size_t>(len));
    const Bytes cipher = Encrypt(plain, kKey16, 16);
    const int32_t padded = (len + 3) / 4 * 4;
    ASSERT_EQ(static_cast<int32_t>(cipher.size()), padded);
    Bytes padPlain = plain;
    padPlain.resize(static_cast<size_t>(padded), 0);
    ASSERT_NE(cipher, padPlain) << "length " << len;
    ASSERT_EQ(Decrypt(cipher, kKey16, 16), padPlain) << "length " << len;

    Bytes inPlace = plain;
    inPlace.resize(static_cast<size_t>(padded), 0xCC);
    ASSERT_EQ(XxteaEncrypt(inPlace.data(), len, kKey16, 16, inPlace.data(), padded), padded);
    ASSERT_EQ(inPlace, cipher) << "length " << len;
    ASSERT_EQ(XxteaDecrypt(inPlace.data(), padded, kKey16, 16, inPlace.data(), padded), padded);
    ASSERT_EQ(inPlace, padPlain) << "length " << len;
  }
}

TEST(XxteaTest, SingleWordStepIsNotTheIdentity) {
  // The published cipher leaves one word unchanged; this module's step does not.
  for (int32_t len = 1; len <= 4; ++len) {
    const Bytes plain(static_cast<size_t>(len), 0x41);
    Bytes padPlain = plain;
    padPlain.resize(4, 0);
    const Bytes cipher = Encrypt(plain, kKey16, 16);
    ASSERT_EQ(cipher.size(), 4u);
    EXPECT_NE(cipher, padPlain);
    EXPECT_EQ(Decrypt(cipher, kKey16, 16), padPlain);
  }
}

// The result codes of the table, with sentinel bytes showing that a refused
// call writes nothing.
TEST(XxteaTest, EncryptAndDecryptResultCodes) {
  const Bytes plain = Pattern(10);
  Bytes out(16, 0xEE);
  const Bytes untouched = out;
  struct Case {
    const char* name;
    int32_t result;
    int32_t expected;
  };
  const Case cases[] = {
      {"encrypt NULL source", XxteaEncrypt(nullptr, 10, kKey16, 16, out.data(), 16), 0},
      {"encrypt length 0", XxteaEncrypt(plain.data(), 0, kKey16, 16, out.data(), 16), 0},
      {"encrypt negative length", XxteaEncrypt(plain.data(), -4, kKey16, 16, out.data(), 16), 0},
      {"encrypt size query", XxteaEncrypt(plain.data(), 10, kKey16, 16, nullptr, 0), 12},
      {"encrypt capacity one short", XxteaEncrypt(plain.data(), 10, kKey16, 16, out.data(), 11), kXxteaEncryptCapacity},
      {"encrypt negative capacity", XxteaEncrypt(plain.data(), 10, kKey16, 16, out.data(), -1), kXxteaEncryptCapacity},
      {"decrypt NULL source", XxteaDecrypt(nullptr, 8, kKey16, 16, out.data(), 16), 0},
      {"decrypt length 0", XxteaDecrypt(plain.data(), 0, kKey16, 16, out.data(), 16), 0},
      {"decrypt negative length", XxteaDecrypt(plain.data(), -8, kKey16, 16, out.data(), 16), 0},
      {"decrypt length not a multiple of 4", XxteaDecrypt(plain.data(), 10, kKey16, 16, out.data(), 16), kXxteaDecryptFailed},
      {"decrypt odd length, size query", XxteaDecrypt(plain.data(), 9, kKey16, 16, nullptr, 0), kXxteaDecryptFailed},
      {"decrypt size query", XxteaDecrypt(plain.data(), 8, kKey16, 16, nullptr, 0), 8},
      {"decrypt capacity one short", XxteaDecrypt(plain.data(), 8, kKey16, 16, out.data(), 7), kXxteaDecryptFailed},
      {"framed size query", XxteaEncryptWithLength(plain.data(), 10, kKey16, 16, nullptr, 0), 16},
      {"framed capacity one short", XxteaEncryptWithLength(plain.data(), 10, kKey16, 16, out.data(), 15), kXxteaFramedCapacity},
      {"framed NULL source", XxteaEncryptWithLength(nullptr, 10, kKey16, 16, out.data(), 16), kXxteaFramedCapacity},
      {"framed negative length", XxteaEncryptWithLength(plain.data(), -1, kKey16, 16, out.data(), 16), kXxteaFramedCapacity},
      {"framed decrypt odd length", XxteaDecryptWithLength(plain.data(), 6, kKey16, 16, out.data(), 16), kXxteaDecryptFailed},
      {"framed decrypt capacity one short", XxteaDecryptWithLength(plain.data(), 8, kKey16, 16, out.data(), 7), kXxteaDecryptFailed},
      {"framed decrypt size query", XxteaDecryptWithLength(plain.data(), 8, kKey16, 16, nullptr, 0), 8},
      {"framed decrypt NULL source", XxteaDecryptWithLength(nullptr, 8, kKey16, 16, out.data(), 16), 0},
      {"framed decrypt length 0", XxteaDecryptWithLength(plain.data(), 0, kKey16, 16, out.data(), 16), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(out, untouched);
}

// Lengths near INT32_MAX pad or frame to sizes that no signed 32-bit result
// can hold: refused before the source is read (the source here is 4 bytes).
TEST(XxteaTest, AbsurdLengthsAreRefusedWithoutReading) {
  const uint8_t tiny[4] = {1, 2, 3, 4};
  uint8_t out[8] = {};
  EXPECT_EQ(XxteaEncrypt(tiny, INT32_MAX, kKey16, 16, nullptr, 0), kXxteaEncryptCapacity);
  EXPECT_EQ(XxteaEncrypt(tiny, INT32_MAX - 2, kKey16, 16, out, INT32_MAX), kXxteaEncryptCapacity);
  EXPECT_EQ(XxteaEncrypt(tiny, INT32_MAX - 8, kKey16, 16, out, 8), kXxteaEncryptCapacity);
  EXPECT_EQ(XxteaEncryptWithLength(tiny, INT32_MAX - 3, kKey16, 16, nullptr, 0), kXxteaFramedCapacity);
  EXPECT_EQ(XxteaEncryptWithLength(tiny, INT32_MAX - 8, kKey16, 16, out, 8), kXxteaFramedCapacity);
  EXPECT_EQ(XxteaEncryptWithLength(tiny, INT32_MIN, kKey16, 16, out, 8), kXxteaFramedCapacity);
  EXPECT_EQ(XxteaDecrypt(tiny, INT32_MAX - 3, kKey16, 16, out, 8), kXxteaDecryptFailed);
  EXPECT_EQ(XxteaDecryptWithLength(tiny, INT32_MAX - 3, kKey16, 16, out, 8), kXxteaDecryptFailed);
}

TEST(XxteaTest, EmptyPlaintextFramesToTheTrailerAlone) {
  uint8_t frame[4];
  // The source of an empty plaintext is not read.
  ASSERT_EQ(XxteaEncryptWithLength(nullptr, 0, kKey16, 16, frame, 4), 4);
  uint8_t plain[4];
  ASSERT_EQ(XxteaDecrypt(frame, 4, kKey16, 16, plain, 4), 4);
  EXPECT_EQ(ToHex(Bytes(plain, plain + 4)), "00 00 00 00");

  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(XxteaDecryptWithLength(frame, 4, kKey16, 16, out, 4), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(XxteaTest, FramedSizesAndCapacityEdges) {
  for (int32_t len = 0; len <= 40; ++len) {
    const Bytes plain = Pattern(static_cast<size_t>(len) + 1);
    const int32_t framed = (len + 3) / 4 * 4 + 4;
    ASSERT_EQ(XxteaEncryptWithLength(plain.data(), len, kKey16, 16, nullptr, 0), framed);
    Bytes out(static_cast<size_t>(framed), 0xEE);
    ASSERT_EQ(XxteaEncryptWithLength(plain.data(), len, kKey16, 16, out.data(), framed - 1), kXxteaFramedCapacity);
    ASSERT_EQ(XxteaEncryptWithLength(plain.data(), len, kKey16, 16, out.data(), framed), framed);
    Bytes back(static_cast<size_t>(framed), 0xEE);
    ASSERT_EQ(XxteaDecryptWithLength(out.data(), framed, kKey16, 16, back.data(), framed - 1), kXxteaDecryptFailed);
    ASSERT_EQ(XxteaDecryptWithLength(out.data(), framed, kKey16, 16, back.data(), framed), len);
    ASSERT_EQ(Bytes(back.begin(), back.begin() + len), Bytes(plain.begin(), plain.begin() + len));
    ASSERT_EQ(back[static_cast<size_t>(len)], 0);

    // In place: the frame is built and enciphered where the plaintext lies.
    Bytes inPlace = plain;
    inPlace.resize(static_cast<size_t>(framed), 0xCC);
    ASSERT_EQ(XxteaEncryptWithLength(inPlace.data(), len, kKey16, 16, inPlace.data(), framed), framed);
    ASSERT_EQ(inPlace, out);
    ASSERT_EQ(XxteaDecryptWithLength(inPlace.data(), framed, kKey16, 16, inPlace.data(), framed), len);
    ASSERT_EQ(Bytes(inPlace.begin(), inPlace.begin() + len), Bytes(plain.begin(), plain.begin() + len));
  }
}

// Frames with a chosen trailer, built by enciphering the raw words.
Bytes FrameWithTrailer(Bytes body, uint32_t trailer) {
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(trailer >> (8 * i)));
  Bytes out(body.size());
  EXPECT_EQ(XxteaEncrypt(body.data(), static_cast<int32_t>(body.size()), kKey16, 16, out.data(),
                         static_cast<int32_t>(out.size())),
            static_cast<int32_t>(body.size()));
  return out;
}

TEST(XxteaTest, TrailerOutsideTheFrameIsRejected) {
  struct Case {
    uint32_t trailer;
    int32_t expected;
  };
  // A 16-byte frame: 12 bytes before the trailer.
  const Case cases[] = {
      {0, 0},                       // long zero fill is accepted
      {11, 11},
      {12, 12},                     // the trailer right after the plaintext
      {13, kXxteaDecryptFailed},    // one past what the frame can hold
      {0x7FFFFFFF, kXxteaDecryptFailed},
      {0xFFFFFFFF, kXxteaDecryptFailed},  // negative
      {0x80000000, kXxteaDecryptFailed},
  };
  for (const auto& c : cases) {
    const Bytes frame = FrameWithTrailer(Bytes(12, 'x'), c.trailer);
    Bytes out(16, 0xEE);
    EXPECT_EQ(XxteaDecryptWithLength(frame.data(), 16, kKey16, 16, out.data(), 16), c.expected)
        << "trailer " << c.trailer;
    if (c.expected >= 0) {
      EXPECT_EQ(out[static_cast<size_t>(c.expected)], 0);
    }
  }
}

TEST(XxteaTest, WrongKeyGivesBadTrailer) {
  const Bytes plain = Pattern(100);
  Bytes frame(108);
  ASSERT_EQ(XxteaEncryptWithLength(plain.data(), 100, kKey16, 16, frame.data(), 108), 104);
  for (const char* key : {"0123456789abcdeF", "another key", kKey17}) {
    Bytes out(104);
    EXPECT_EQ(XxteaDecryptWithLength(frame.data(), 104, key, static_cast<int32_t>(std::strlen(key)),
                                     out.data(), 104),
              kXxteaDecryptFailed)
        << key;
  }
}

}  // namespace
}  // namespace apkscan
