#include "package/signature/cert_digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using apkscan_test::Hex;

std::string DataPath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/../package/signature/data/" + name;
}

// The digests openssl computed for a block, one per line (see make_data.sh).
std::vector<std::string> ExpectedDigests(const std::string& name) {
  std::ifstream in(DataPath(name));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> List(const std::vector<uint8_t>& block, int max = kMaxCertificatesPerBlock) {
  std::vector<std::string> out = {"stale"};
  // An exact-size copy, so that a read past the block is caught by the sanitizers.
  std::vector<uint8_t> exact(block);
  Pkcs7CertMd5List(&out, exact.data(), static_cast<int>(exact.size()), max);
  return out;
}

// DER element with a definite length.
std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out = {tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<uint8_t> kSignedDataOid = Hex("06 09 2A 86 48 86 F7 0D 01 07 02");
const std::vector<uint8_t> kDataOid = Hex("06 09 2A 86 48 86 F7 0D 01 07 01");
// Two stand-in certificates (any SEQUENCE is digested as it stands) and their MD5.
const std::vector<uint8_t> kCertA = Hex("30 03 02 01 05");
const std::vector<uint8_t> kCertB = Hex("30 03 02 01 07");
const char kMd5A[] = "AB4DCEB8505175AC960985047035A0AC";
const char kMd5B[] = "3436C78C4378833932C1EFCBBACC5F7F";

// ContentInfo { oid, [0] SignedData { version, digestAlgorithms, contentInfo,
// <fields> } }.
std::vector<uint8_t> Block(const std::vector<uint8_t>& fields,
                           const std::vector<uint8_t>& oid = kSignedDataOid,
                           const std::vector<uint8_t>& version = Hex("02 01 01")) {
  const std::vector<uint8_t> signedData =
      Tlv(0x30, Cat({version, Tlv(0x31, {}), Tlv(0x30, kDataOid), fields}));
  return Tlv(0x30, Cat({oid, Tlv(0xA0, signedData)}));
}

TEST(Pkcs7CertMd5List, BlocksMadeByRealToolsGiveOpensslsDigests) {
  struct Case {
    const char* block;
    const char* digests;
  };
  const Case cases[] = {
      {"one.p7s", "one.md5"},              // openssl smime -sign: one certificate
      {"chain3.p7b", "chain3.md5"},        // a chain of three, in the block's order
      {"ber.p7s", "ber.md5"},              // BER with indefinite lengths
      {"ber_as_der.p7s", "ber.md5"},       // the same block as DER
      {"nocerts.p7s", "nocerts.md5"},      // SignedData without certificates
      {"jarsigner.p7s", "jarsigner.md5"},  // jarsigner's DSA block
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = apkscan_test::ReadFileBytes(DataPath(c.block));
    ASSERT_FALSE(block.empty()) << c.block;
    EXPECT_EQ(List(block), ExpectedDigests(c.digests)) << c.block;
  }
  EXPECT_EQ(ExpectedDigests("chain3.md5").size(), 3u);
  EXPECT_EQ(ExpectedDigests("ber.md5").size(), 2u);
}

TEST(Pkcs7CertMd5List, ListsAtMostMaxCertificates) {
  const std::vector<uint8_t> block = apkscan_test::ReadFileBytes(DataPath("twelve.p7b"));
  const std::vector<std::string> all = ExpectedDigests("twelve.md5");
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(List(block), std::vector<std::string>(all.begin(), all.begin() + 10));
  EXPECT_EQ(List(block, 3), std::vector<std::string>(all.begin(), all.begin() + 3));
  EXPECT_EQ(List(block, 12), all);
  EXPECT_EQ(List(block, 100), all);
  EXPECT_TRUE(List(block, 0).empty());
  EXPECT_TRUE(List(block, -1).empty());
}

TEST(Pkcs7CertMd5List, WalksOnlyASignedDataWithCertificates) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    std::vector<std::string> digests;
  };
  const std::vector<uint8_t> certs = Tlv(0xA0, Cat({kCertA, kCertB}));
  const std::vector<uint8_t> signerInfos = Tlv(0x31, {});
  const Case cases[] = {
      {"two certificates", Block(Cat({certs, signerInfos})), {kMd5A, kMd5B}},
      {"crls and signerInfos are not interpreted",
       Block(Cat({certs, Hex("A1 03 02 01 00"), Hex("31 03 04 01 00")})), {kMd5A, kMd5B}},
      {"elements after the ContentInfo are not read", Cat({Block(certs), Hex("05 00 02 01 07")}),
       {kMd5A, kMd5B}},
      // The BER-to-DER step checks the whole input, so malformed bytes anywhere
      // make the block unreadable.
      {"malformed bytes after the ContentInfo", Cat({Block(certs), Hex("30 05 00")}), {}},
      {"malformed signerInfos", Block(Cat({certs, Hex("31 05 00")})), {}},
      {"a certificate that is not a SEQUENCE ends the list",
       Block(Tlv(0xA0, Cat({kCertA, Hex("31 00"), kCertB}))), {kMd5A}},
      {"a certificate cut short", Block(Tlv(0xA0, Cat({kCertB, Hex("30 05 01")}))), {}},
      {"empty certificates", Block(Tlv(0xA0, {})), {}},
      {"no certificates field, only crls", Block(Hex("A1 00")), {}},
      {"no certificates field at all", Block({}), {}},
      {"certificates with an implicit SET tag", Block(Tlv(0x31, kCertA)), {}},
      {"content type data", Block(certs, kDataOid), {}},
      {"content type with a longer identifier", Block(certs, Hex("06 0A 2A 86 48 86 F7 0D 01 07 02 00")), {}},
      {"version 0", Block(certs, kSignedDataOid, Hex("02 01 00")), {}},
      {"version 3", Block(certs, kSignedDataOid, Hex("02 01 03")), {kMd5A, kMd5B}},
      {"negative version", Block(certs, kSignedDataOid, Hex("02 01 FF")), {}},
      {"version wider than 64 bits", Block(certs, kSignedDataOid, Hex("02 09 01 00 00 00 00 00 00 00 00")), {}},
      {"not a SEQUENCE", Cat({Hex("31 03"), kSignedDataOid}), {}},
      {"explicit content tagged [1]",
       Tlv(0x30, Cat({kSignedDataOid, Tlv(0xA1, Tlv(0x30, Hex("02 01 01")))})), {}},
      {"non-minimal length", Hex("30 81 05 02 01 01 05 00"), {}},
      {"empty input", {}, {}},
      {"one byte", Hex("30"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(c.block), c.digests) << c.what;
}

TEST(Pkcs7CertMd5List, IndefiniteLengthsAreConvertedBeforeTheWalk) {
  // ContentInfo and [0] with indefinite lengths around DER certificates.
  const std::vector<uint8_t> signedData =
      Tlv(0x30, Cat({Hex("02 01 01"), Tlv(0x31, {}), Tlv(0x30, kDataOid),
                     Tlv(0xA0, Cat({kCertA, kCertB}))}));
  const std::vector<uint8_t> ber =
      Cat({Hex("30 80"), kSignedDataOid, Hex("A0 80"), signedData, Hex("00 00 00 00")});
  EXPECT_EQ(List(ber), (std::vector<std::string>{kMd5A, kMd5B}));
  // A converted block that is not SignedData: the converted copy is released
  // on that path too (the sanitizer build checks for leaks).
  const std::vector<uint8_t> berData =
      Cat({Hex("30 80"), kDataOid, Hex("A0 80"), signedData, Hex("00 00 00 00")});
  EXPECT_TRUE(List(berData).empty());
  // An indefinite length without its end-of-contents is malformed BER.
  EXPECT_TRUE(List(Cat({Hex("30 80"), kSignedDataOid, Hex("A0 80"), signedData})).empty());
}

TEST(Pkcs7CertMd5List, EveryTruncationAndByteFlipIsSafe) {
  for (const char* name : {"one.p7s", "ber.p7s"}) {
    const std::vector<uint8_t> block = apkscan_test::ReadFileBytes(DataPath(name));
    ASSERT_FALSE(block.empty());
    for (size_t n = 0; n < block.size(); ++n) {
      // A block cut anywhere inside its outer element lists nothing.
      EXPECT_TRUE(List(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<long>(n))).empty())
          << name << " cut to " << n;
    }
    for (size_t i = 0; i < block.size(); ++i) {
      std::vector<uint8_t> flipped = block;
      flipped[i] ^= 0x81;
      EXPECT_LE(List(flipped).size(), 2u);
    }
  }
  std::vector<std::string> out = {"stale"};
  Pkcs7CertMd5List(&out, nullptr, 0, 10);
  EXPECT_TRUE(out.empty());
  const std::vector<uint8_t> one = apkscan_test::ReadFileBytes(DataPath("one.p7s"));
  out = {"stale"};
  Pkcs7CertMd5List(&out, one.data(), -1, 10);
  EXPECT_TRUE(out.empty());
}

TEST(IsPkcs7SignedDataOid, MatchesExactlyTheNineBytes) {
  struct Case {
    std::vector<uint8_t> content;
    bool signedData;
  };
  const Case cases[] = {
      {Hex("2A 86 48 86 F7 0D 01 07 02"), true},
      {Hex("2A 86 48 86 F7 0D 01 07 01"), false},
      {Hex("2A 86 48 86 F7 0D 01 07"), false},
      {Hex("2A 86 48 86 F7 0D 01 07 02 00"), false},
      {Hex("2B 86 48 86 F7 0D 01 07 02"), false},
      {{}, false},
  };
  for (const Case& c : cases) {
    CBS oid;
    CBS_init(&oid, c.content.data(), c.content.size());
    EXPECT_EQ(IsPkcs7SignedDataOid(&oid) == 0, c.signedData) << apkscan_test::ToHex(c.content);
  }
}

}  // namespace
}  // namespace apkscan
