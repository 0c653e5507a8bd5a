/*
 * Checks the keyed MD5 and SHA-1 digests against two independent sources: the published RFC 2202
 * vectors and the HMAC function of the OpenSSL interface. Small helpers turn each result into a
 * hex string, so that a mismatch prints readably, and the tests compare those strings. The
 * incremental calls run in the order init, update, final, with the same key given at both ends.
 * The other tests concentrate on the key: its length around the block size, and a null or negative
 * one.
 */
#include "primitives/hmac.h"

#include <openssl/digest.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using apkscan_test::Hex;
using apkscan_test::ToHex;

std::string Bytes(const uint8_t* p, size_t n) { return ToHex(std::vector<uint8_t>(p, p + n)); }

std::string OurMd5(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key) {
  uint8_t out[kMd5DigestSize];
  HmacMd5(data.data(), static_cast<int32_t>(data.size()), key.data(), static_cast<int32_t>(key.size()), out);
  return Bytes(out, sizeof(out));
}

std::string OurSha1(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key) {
  uint8_t out[kSha1DigestSize];
  HmacSha1(data.data(), static_cast<int32_t>(data.size()), key.data(), static_cast<int32_t>(key.size()), out);
  return Bytes(out, sizeof(out));
}

// HMAC stores the digest length in n, 16 for MD5 and 20 for SHA-1, so one buffer of the library's
// maximum size serves both and only the bytes written are converted.
std::string RefHmac(const EVP_MD* md, const std::vector<uint8_t>& data, const std::vector<uint8_t>& key) {
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(md, key.data(), key.size(), data.data(), data.size(), out, &n);
  return Bytes(out, n);
}

// The length is taken up to the terminating zero, which is itself left out of the message.
std::vector<uint8_t> Text(const char* s) { return std::vector<uint8_t>(s, s + std::string(s).size()); }
// The parentheses matter: with braces this would be a two-element list of n and b instead of n
// copies of b.
std::vector<uint8_t> Fill(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

// RFC 2202: the seven cases for each digest (keys differ where the RFC's do).
struct Rfc2202Case {
  std::vector<uint8_t> md5Key;
  std::vector<uint8_t> sha1Key;
  std::vector<uint8_t> data;
  const char* md5;
  const char* sha1;
};

// The order matters to callers: the incremental test picks its case by index 6, the last one.
std::vector<Rfc2202Case> Rfc2202() {
  return {
      {Fill(0x0b, 16), Fill(0x0b, 20), Text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Text("Jefe"), Text("Jefe"), Text("what do ya want for nothing?"),
       "750c783e6ab0b503eaa86e310a5db738", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Fill(0xaa, 16), Fill(0xaa, 20), Fill(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6",
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Fill(0xcd, 50),
       "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Fill(0x0c, 16), Fill(0x0c, 20), Text("Test With Truncation"),
       "56461ef2342edc00f9bab995690efd4c", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Fill(0xaa, 80), Fill(0xaa, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Fill(0xaa, 80), Fill(0xaa, 80),
       Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
}

TEST(HmacTest, Rfc2202Cases) {
  int n = 0;
  for (const auto& c : Rfc2202()) {
    SCOPED_TRACE(++n);
    // The expected text goes through Hex and ToHex so that both sides are written in the same
    // format.
    EXPECT_EQ(OurMd5(c.data, c.md5Key), ToHex(Hex(c.md5)));
    EXPECT_EQ(OurSha1(c.data, c.sha1Key), ToHex(Hex(c.sha1)));
  }
}

TEST(HmacTest, IncrementalFormsMatchOneShot) {
  // An 80-byte key with 73 bytes of data, so both exceed one block. MD5 gets the data as 5 + 68
  // bytes, a cut inside the first block; SHA-1 gets it as 64 + 9, a cut on the block boundary.
  const auto c = Rfc2202()[6];
  Md5Context m;
  HmacMd5Init(&m, c.md5Key.data(), static_cast<int32_t>(c.md5Key.size()));
  HmacMd5Update(&m, c.data.data(), 5);
  HmacMd5Update(&m, c.data.data() + 5, static_cast<int32_t>(c.data.size()) - 5);
  uint8_t md5[kMd5DigestSize];
  // The key is passed again because HMAC hashes it a second time in its outer pass, and it must be
  // the key given to the init call.
  HmacMd5Final(&m, c.md5Key.data(), static_cast<int32_t>(c.md5Key.size()), md5);
  EXPECT_EQ(Bytes(md5, sizeof(md5)), ToHex(Hex(c.md5)));

  Sha1Context s;
  HmacSha1Init(&s, c.sha1Key.data(), static_cast<int32_t>(c.sha1Key.size()));
  HmacSha1Update(&s, c.data.data(), 64);
  HmacSha1Update(&s, c.data.data() + 64, static_cast<int32_t>(c.data.size()) - 64);
  uint8_t sha1[kSha1DigestSize];
  HmacSha1Final(&s, c.sha1Key.data(), static_cast<int32_t>(c.sha1Key.size()), sha1);
  EXPECT_EQ(Bytes(sha1, sizeof(sha1)), ToHex(Hex(c.sha1)));
}

// Keys of every length around the 64-byte block: up to 64 the key is used as
// it stands, from 65 on it is replaced by its digest.
TEST(HmacTest, KeyLengthsAroundTheBlockMatchReference) {
  std::vector<uint8_t> key(130);
  // Since 7 is odd, the 130 values are all different modulo 256 (index 36 gives 253, index 37
  // gives 4), so a misplaced key byte changes the result.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  const auto data = Text("message for the keyed digests");
  for (size_t n = 0; n <= key.size(); ++n) {
    const std::vector<uint8_t> k(key.begin(), key.begin() + static_cast<long>(n));
    ASSERT_EQ(OurMd5(data, k), RefHmac(EVP_md5(), data, k)) << "key length " << n;
    ASSERT_EQ(OurSha1(data, k), RefHmac(EVP_sha1(), data, k)) << "key length " << n;
  }
  // A 65-byte key is its digest; a 64-byte key is not replaced.
  const std::vector<uint8_t> k65(key.begin(), key.begin() + 65);
  uint8_t d[kMd5DigestSize];
  Md5Digest(k65.data(), 65, d);
  EXPECT_EQ(OurMd5(data, k65), OurMd5(data, std::vector<uint8_t>(d, d + 16)));
  const std::vector<uint8_t> k64(key.begin(), key.begin() + 64);
  Md5Digest(k64.data(), 64, d);
  // If a key of exactly 64 bytes were hashed too, these two would be equal.
  EXPECT_NE(OurMd5(data, k64), OurMd5(data, std::vector<uint8_t>(d, d + 16)));
}

TEST(HmacTest, NullOrNegativeKeyIsTheEmptyKey) {
  const auto data = Text("abc");
  uint8_t a[kSha1DigestSize], b[kSha1DigestSize];
  // The length of 10 must not cause a read through the null key; the next call pairs a real
  // pointer with a negative length instead.
  HmacSha1(data.data(), 3, nullptr, 10, a);
  HmacSha1(data.data(), 3, "ignored", -3, b);
  EXPECT_EQ(Bytes(a, 20), RefHmac(EVP_sha1(), data, {}));
  EXPECT_EQ(Bytes(b, 20), RefHmac(EVP_sha1(), data, {}));
  uint8_t m[kMd5DigestSize];
  HmacMd5(data.data(), 3, nullptr, 0, m);
  EXPECT_EQ(Bytes(m, 16), RefHmac(EVP_md5(), data, {}));
}

}  // namespace
}  // namespace apkscan
