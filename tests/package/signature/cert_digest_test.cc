#include "package/signature/cert_digest.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <openssl/mem.h>

#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "package/signature/ber_to_der.h"
#include "tests/common/test_util.h"
#include "tests/package/signature/ber_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::BerNode;
using apkscan_test::Hex;

std::string DataPath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/../package/signature/data/" + name;
}

// The digests openssl computed for a block, one per line (see make_data.sh
// and make_fixture_blocks.sh).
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

// The MD5 of bytes as they stand, by BoringSSL's MD5 rather than the
// library's text path.
std::string BoringSslMd5Hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5(bytes.data(), bytes.size(), digest);
  std::string text;
  char two[3];
  for (uint8_t b : digest) {
    snprintf(two, sizeof(two), "%02X", b);
    text += two;
  }
  return text;
}

// A fixture APK's signature block (DER as apksigner wrote it, see
// make_fixture_blocks.sh) as a tree to re-encode, with openssl's digests of
// its certificates.
struct FixtureBlock {
  explicit FixtureBlock(const std::string& name)
      : der(apkscan_test::ReadFileBytes(DataPath("fixture_" + name + ".rsa"))),
        tree(apkscan_test::ParseDer(der)),
        md5(ExpectedDigests("fixture_" + name + ".md5")) {
    EXPECT_FALSE(md5.empty());
    EXPECT_EQ(certificates().identifier, 0xA0);
    EXPECT_EQ(certificates().children.size(), md5.size());
    EXPECT_EQ(signerInfos().identifier, 0x31);
    EXPECT_EQ(apkscan_test::WriteBer(tree), der);
  }
  BerNode& contentInfo() { return tree; }
  BerNode& explicitContent() { return tree.at({1}); }
  BerNode& signedData() { return tree.at({1, 0}); }
  BerNode& certificates() { return tree.at({1, 0, 3}); }
  BerNode& signerInfos() { return tree.at({1, 0, 4}); }
  // Certificate i; its children are tbsCertificate, signatureAlgorithm and
  // signatureValue; the tbsCertificate's are version, serialNumber,
  // signature, issuer, validity, subject, subjectPublicKeyInfo, extensions.
  BerNode& cert(size_t i) { return tree.at({1, 0, 3, i}); }
  std::vector<uint8_t> block() const { return apkscan_test::WriteBer(tree); }
  std::vector<uint8_t> storedCert(size_t i) { return apkscan_test::WriteBer(cert(i)); }

  std::vector<uint8_t> der;
  BerNode tree;
  std::vector<std::string> md5;
};

// The node, after checking that it is what the test takes it for.
BerNode& Is(BerNode& node, uint8_t identifier) {
  EXPECT_EQ(node.identifier, identifier);
  return node;
}

constexpr BerNode::Length kIndefinite = BerNode::Length::kIndefinite;
constexpr BerNode::Length kFourOctets = BerNode::Length::kFourOctets;

// What BerToDer hands the walk for a block: its DER copy, or the block
// itself when nothing was converted.
std::vector<uint8_t> WalkedBytes(const std::vector<uint8_t>& block, bool* copied) {
  CBS in, out;
  CBS_init(&in, block.data(), block.size());
  uint8_t* storage = nullptr;
  EXPECT_EQ(BerToDer(&in, &out, &storage), 1);
  *copied = storage != nullptr;
  std::vector<uint8_t> bytes(CBS_data(&out), CBS_data(&out) + CBS_len(&out));
  OPENSSL_free(storage);
  return bytes;
}

TEST(Pkcs7CertMd5List, AnIndefiniteLengthAnywhereIsConvertedDespiteTheElementsAfterIt) {
  // One certificate, or a part of one, with an indefinite length, and the
  // signerInfos (and more) after it at outer levels: the finding stands, and the
  // certificates are digested in their DER form, which is the fixture's DER,
  // so the expected digests are openssl's.
  struct Case {
    const char* what;
    const char* fixture;
    std::function<void(FixtureBlock&)> edit;
  };
  const Case cases[] = {
      {"the certificate", "basic", [](FixtureBlock& b) { b.cert(0).length = kIndefinite; }},
      {"its tbsCertificate", "basic", [](FixtureBlock& b) { b.cert(0).at({0}).length = kIndefinite; }},
      {"an AttributeTypeAndValue of its issuer", "basic",
       [](FixtureBlock& b) { Is(b.cert(0).at({0, 3, 0, 0}), 0x30).length = kIndefinite; }},
      {"its validity", "basic", [](FixtureBlock& b) { b.cert(0).at({0, 4}).length = kIndefinite; }},
      {"its extensions", "basic", [](FixtureBlock& b) { Is(b.cert(0).at({0, 7}), 0xA3).length = kIndefinite; }},
      {"the certificates field", "basic", [](FixtureBlock& b) { b.certificates().length = kIndefinite; }},
      {"an indefinite certificate that also has non-minimal lengths", "basic",
       [](FixtureBlock& b) {
         b.cert(0).length = kIndefinite;
         b.cert(0).at({0}).length = kFourOctets;
         b.cert(0).at({0, 1}).length = kFourOctets;
       }},
      {"an indefinite certificate that also has a constructed string", "basic",
       [](FixtureBlock& b) {
         b.cert(0).length = kIndefinite;
         Is(b.cert(0).at({0, 3, 1, 0, 1}), 0x13).segments = 2;  // the issuer's commonName
       }},
      {"an indefinite tbsCertificate, non-minimal lengths outside the certificate", "basic",
       [](FixtureBlock& b) {
         b.cert(0).at({0}).length = kIndefinite;
         b.signedData().length = kFourOctets;
         b.signerInfos().length = kFourOctets;
       }},
      {"the middle certificate of a chain", "chain", [](FixtureBlock& b) { b.cert(1).length = kIndefinite; }},
      {"the first certificate's subject", "chain", [](FixtureBlock& b) { b.cert(0).at({0, 5}).length = kIndefinite; }},
      {"the last certificate's signature algorithm", "chain",
       [](FixtureBlock& b) { b.cert(2).at({1}).length = kIndefinite; }},
  };
  for (const Case& c : cases) {
    FixtureBlock b(c.fixture);
    c.edit(b);
    const std::vector<uint8_t> block = b.block();
    ASSERT_NE(block, b.der) << c.what;
    EXPECT_EQ(List(block), b.md5) << c.what;
    bool copied = false;
    EXPECT_EQ(WalkedBytes(block, &copied), b.der) << c.what;
    EXPECT_TRUE(copied) << c.what;
  }
  // The digest of an indefinite certificate as stored is not the one given.
  FixtureBlock b("basic");
  b.cert(0).length = kIndefinite;
  EXPECT_NE(BoringSslMd5Hex(b.storedCert(0)), b.md5[0]);
}

TEST(Pkcs7CertMd5List, MalformedBytesAfterAConvertedElementEmptyTheBlock) {
  {
    FixtureBlock b("basic");
    b.cert(0).length = kIndefinite;
    Is(b.signerInfos().at({0, 0}), 0x02).length = kIndefinite;  // an indefinite length on a primitive
    EXPECT_TRUE(List(b.block()).empty());
  }
  {
    FixtureBlock b("basic");
    b.cert(0).length = kIndefinite;
    std::vector<uint8_t> block = b.block();
    const std::vector<uint8_t> cut = Hex("30 05 00");  // after the ContentInfo
    block.insert(block.end(), cut.begin(), cut.end());
    EXPECT_TRUE(List(block).empty());
  }
  {
    FixtureBlock b("chain");
    b.cert(0).length = kIndefinite;
    Is(b.cert(2).at({2}), 0x03).content.clear();  // a BIT STRING without its count octet
    EXPECT_TRUE(List(b.block()).empty());
  }
}

TEST(Pkcs7CertMd5List, WithoutAnIndefiniteLengthNothingIsConverted) {
  // Non-minimal lengths and constructed strings are valid BER, but with no
  // indefinite length anywhere the walk reads the block as stored: a
  // certificate is digested as its bytes stand, and an element that the walk
  // itself reads (ContentInfo down to each certificate) with a non-minimal
  // length is refused by its DER reads, ending the walk or the list.
  struct Case {
    const char* what;
    const char* fixture;
    std::function<void(FixtureBlock&)> edit;
    // The expected texts: certificate i of the block as stored (>= 0), the
    // openssl digest of certificate ~i of the fixture (< 0).
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"the tbsCertificate's length in four octets", "basic",
       [](FixtureBlock& b) { b.cert(0).at({0}).length = kFourOctets; }, {0}},
      {"the issuer's commonName as a constructed string", "basic",
       [](FixtureBlock& b) { Is(b.cert(0).at({0, 3, 1, 0, 1}), 0x13).segments = 2; }, {0}},
      {"the signature as a constructed BIT STRING", "basic",
       [](FixtureBlock& b) { Is(b.cert(0).at({2}), 0x03).segments = 3; }, {0}},
      {"a key identifier extension's value as a constructed OCTET STRING", "basic",
       [](FixtureBlock& b) { Is(b.cert(0).at({0, 7, 0, 0, 1}), 0x04).segments = 2; }, {0}},
      {"the certificate's own length in four octets: not read", "basic",
       [](FixtureBlock& b) { b.cert(0).length = kFourOctets; }, {}},
      {"the second certificate's own length in four octets: the list ends", "chain",
       [](FixtureBlock& b) { b.cert(1).length = kFourOctets; }, {~0}},
      {"the second certificate's validity in four octets", "chain",
       [](FixtureBlock& b) { b.cert(1).at({0, 4}).length = kFourOctets; }, {~0, 1, ~2}},
      {"the certificates field in four octets", "basic",
       [](FixtureBlock& b) { b.certificates().length = kFourOctets; }, {}},
      {"the SignedData in four octets", "basic", [](FixtureBlock& b) { b.signedData().length = kFourOctets; }, {}},
      {"the explicit [0] in four octets", "basic",
       [](FixtureBlock& b) { b.explicitContent().length = kFourOctets; }, {}},
      {"the ContentInfo in four octets", "basic", [](FixtureBlock& b) { b.contentInfo().length = kFourOctets; }, {}},
      {"the digestAlgorithms in four octets", "basic",
       [](FixtureBlock& b) { b.signedData().at({1}).length = kFourOctets; }, {}},
      {"the signerInfos in four octets: never read", "chain",
       [](FixtureBlock& b) { b.signerInfos().length = kFourOctets; }, {~0, ~1, ~2}},
      {"a constructed OCTET STRING in the signerInfos: never read", "basic",
       [](FixtureBlock& b) {
         BerNode& signerInfo = b.signerInfos().at({0});
         for (BerNode& field : signerInfo.children) {
           if (field.identifier == 0x04) field.segments = 2;  // the encrypted digest
         }
       },
       {~0}},
  };
  for (const Case& c : cases) {
    FixtureBlock b(c.fixture);
    c.edit(b);
    const std::vector<uint8_t> block = b.block();
    ASSERT_NE(block, b.der) << c.what;
    std::vector<std::string> expected;
    for (int i : c.expected) {
      expected.push_back(i >= 0 ? BoringSslMd5Hex(b.storedCert(static_cast<size_t>(i)))
                                : b.md5[static_cast<size_t>(~i)]);
      if (i >= 0) {
        EXPECT_NE(expected.back(), b.md5[static_cast<size_t>(i)]) << c.what;
      }
    }
    EXPECT_EQ(List(block), expected) << c.what;
    bool copied = true;
    EXPECT_EQ(WalkedBytes(block, &copied), block) << c.what;
    EXPECT_FALSE(copied) << c.what;
  }
}

TEST(Pkcs7CertMd5List, ConstructedBitStringsInAConvertedBlockBecomePrimitive) {
  // A converted copy is DER, every string primitive, so here it is the
  // fixture's own DER block and the digests are openssl's.
  struct Case {
    const char* what;
    const char* fixture;
    std::function<void(FixtureBlock&)> edit;
  };
  const Case cases[] = {
      {"the signature split in three, the ContentInfo indefinite", "basic",
       [](FixtureBlock& b) {
         Is(b.cert(0).at({2}), 0x03).segments = 3;
         b.contentInfo().length = kIndefinite;
       }},
      {"the public key split in two, the certificate indefinite", "basic",
       [](FixtureBlock& b) {
         Is(b.cert(0).at({0, 6, 1}), 0x03).segments = 2;
         b.cert(0).length = kIndefinite;
       }},
      {"the signature split, itself the one indefinite element", "basic",
       [](FixtureBlock& b) {
         Is(b.cert(0).at({2}), 0x03).segments = 4;
         b.cert(0).at({2}).length = kIndefinite;
       }},
      {"every certificate's signature split, the SignedData indefinite", "chain",
       [](FixtureBlock& b) {
         for (size_t i = 0; i < 3; ++i) Is(b.cert(i).at({2}), 0x03).segments = 2;
         b.signedData().length = kIndefinite;
       }},
      {"the signerInfos' signature split too", "chain",
       [](FixtureBlock& b) {
         Is(b.cert(1).at({0, 6, 1}), 0x03).segments = 5;
         b.signerInfos().length = kIndefinite;
         for (BerNode& field : b.signerInfos().at({0}).children) {
           if (field.identifier == 0x04) field.segments = 2;
         }
       }},
  };
  for (const Case& c : cases) {
    FixtureBlock b(c.fixture);
    c.edit(b);
    const std::vector<uint8_t> block = b.block();
    ASSERT_NE(block, b.der) << c.what;
    EXPECT_EQ(List(block), b.md5) << c.what;
    bool copied = false;
    EXPECT_EQ(WalkedBytes(block, &copied), b.der) << c.what;
    EXPECT_TRUE(copied) << c.what;
  }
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
