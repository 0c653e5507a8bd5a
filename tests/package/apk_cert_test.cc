#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "package/signature/cert_digest.h"
#include "tests/common/test_util.h"
#include "tests/package/signature/ber_test_writer.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::Bzip2Entry;
using apkscan_test::Entry;
using apkscan_test::ZipTempFile;
using apkscan_test::ZipTestArchive;
using apkscan_test::ZipTestEntry;

std::string DataPath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/../package/signature/data/" + name;
}

std::vector<uint8_t> Block(const std::string& name) {
  std::vector<uint8_t> bytes = apkscan_test::ReadFileBytes(DataPath(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The certificate text openssl's digests give for one block (see
// tests/package/signature/data/make_data.sh), optionally only the first n.
std::string BlockText(const std::string& md5File, size_t n = 100) {
  std::ifstream in(DataPath(md5File));
  std::string text;
  size_t count = 0;
  for (std::string line; std::getline(in, line) && count < n;) {
    if (line.empty()) continue;
    if (count++ > 0) text += ',';
    text += line;
  }
  return text;
}

struct OpenApk {
  explicit OpenApk(const std::vector<ZipTestEntry>& entries) : file(Build(entries)) {
    status = apk.open(file.path());
  }
  static std::vector<uint8_t> Build(const std::vector<ZipTestEntry>& entries) {
    ZipTestArchive z;
    z.entries = entries;
    return z.build();
  }
  std::string certText() {
    std::string out = "stale";
    EXPECT_EQ(apk.getCertMd5(&out), kApkOk);
    return out;
  }
  ZipTempFile file;
  ApkArchive apk;
  int status;
};

// The hash-table slot of a name in an archive of `entries` entries, as long
// as no two names share a slot.
uint32_t SlotOf(const std::string& name, uint32_t entries) {
  const uint32_t slots = RoundUpToPowerOfTwo(entries * 4 / 3 + 1);
  return ZipNameHash(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size())) &
         (slots - 1);
}

TEST(ApkCertMd5, OneBlockGivesItsCertificatesJoinedByCommas) {
  struct Case {
    const char* what;
    const char* block;
    const char* md5;
  };
  const Case cases[] = {
      {"one certificate", "one.p7s", "one.md5"},
      {"a chain of three", "chain3.p7b", "chain3.md5"},
      {"BER with indefinite lengths", "ber.p7s", "ber.md5"},
      {"no certificates field", "nocerts.p7s", "nocerts.md5"},
  };
  for (const Case& c : cases) {
    OpenApk a({Entry("AndroidManifest.xml", apkscan_test::Bytes("x")),
               Entry("META-INF/CERT.RSA", Block(c.block))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), BlockText(c.md5)) << c.what;
  }
  EXPECT_EQ(BlockText("one.md5").size(), 32u);
  EXPECT_EQ(BlockText("chain3.md5").size(), 3 * 32u + 2);
  EXPECT_EQ(BlockText("nocerts.md5"), "");
}

TEST(ApkCertMd5, BlocksAreJoinedBySemicolonsInSlotOrder) {
  // Directory order puts OTHER.DSA first; the slot order puts CERT.RSA first.
  const std::string cert = "META-INF/CERT.RSA", other = "META-INF/OTHER.DSA";
  ASSERT_LT(SlotOf(cert, 2), SlotOf(other, 2));
  {
    OpenApk a({Entry(other, Block("ber.p7s")), Entry(cert, Block("one.p7s"))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), BlockText("one.md5") + ";" + BlockText("ber.md5"));
  }
  {
    // A first block that is not PKCS#7 gives the empty text before the ";".
    OpenApk a({Entry(other, Block("chain3.p7b")), Entry(cert, apkscan_test::Bytes("not a block"))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), ";" + BlockText("chain3.md5"));
  }
  {
    // So does a SignedData without certificates.
    OpenApk a({Entry(other, Block("one.p7s")), Entry(cert, Block("nocerts.p7s"))});
    EXPECT_EQ(a.certText(), ";" + BlockText("one.md5"));
  }
  {
    // A block that cannot be extracted adds nothing, not even a separator.
    OpenApk a({Entry(other, Block("one.p7s")), Bzip2Entry(cert, Block("chain3.p7b"))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), BlockText("one.md5"));
  }
}

TEST(ApkCertMd5, WhichEntriesAreSignatureBlocks) {
  struct Case {
    const char* name;
    bool taken;
  };
  const Case cases[] = {
      {"META-INF/X.RSA.bak", true},  // ".RSA" anywhere in the name
      {"META-INF/cert.rsa", true},   {"META-INF/CERT.DSA", true},  {"META-INF/key.dsa", true},
      {"META-INF/sub/A.RSA", true},  {"META-INF/CERT.EC", false}, {"META-INF/CERT.Rsa", false},
      {"assets/CERT.RSA", false},    {"meta-inf/CERT.RSA", false}, {"CERT.RSA", false},
      {"META-INF/CERT.SF", false},
  };
  for (const Case& c : cases) {
    OpenApk a({Entry("META-INF/MANIFEST.MF", apkscan_test::Bytes("Manifest-Version: 1.0\r\n")),
               Entry(c.name, Block("one.p7s"), 0)});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), c.taken ? BlockText("one.md5") : "") << c.name;
  }
}

TEST(ApkCertMd5, AtMostTenBlocksAndTenCertificatesPerBlock) {
  {
    std::vector<ZipTestEntry> entries;
    for (int i = 0; i < 12; ++i) {
      entries.push_back(Entry("META-INF/S" + std::to_string(i) + ".RSA", Block("one.p7s")));
    }
    OpenApk a(entries);
    ASSERT_EQ(a.status, kApkOk);
    std::string ten = BlockText("one.md5");
    for (int i = 1; i < 10; ++i) ten += ";" + BlockText("one.md5");
    EXPECT_EQ(a.certText(), ten);
  }
  {
    OpenApk a({Entry("META-INF/CERT.RSA", Block("twelve.p7b"))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), BlockText("twelve.md5", 10));
    EXPECT_EQ(BlockText("twelve.md5").size(), 12 * 33u - 1);
  }
}

// A deflated entry whose directory claims far more bytes than its data can
// inflate to.
ZipTestEntry Overclaimed(const std::string& name, const std::vector<uint8_t>& data) {
  ZipTestEntry e = Entry(name, data, 8);
  e.overrideUncompSize = true;
  e.uncompSize = 0x7fffffffu;
  return e;
}

TEST(ApkCertMd5, OfEntry) {
  OpenApk a({Entry("META-INF/CERT.RSA", Block("twelve.p7b")),
             Bzip2Entry("META-INF/BAD.RSA", Block("one.p7s")),
             Overclaimed("META-INF/HUGE.RSA", Block("one.p7s")),
             Entry("META-INF/EMPTY.RSA", {}, 0)});
  ASSERT_EQ(a.status, kApkOk);
  std::string out = "stale";
  const long none = kNoZipEntry;
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &none, 10), kApkEntryAbsent);
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, nullptr, 10), kApkEntryAbsent);
  const long bogus = kZipSlotHandleBase + 100000;
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &bogus, 10), kApkFailure);
  const long bad = a.apk.zip.findEntry("META-INF/BAD.RSA");
  ASSERT_NE(bad, kNoZipEntry);
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &bad, 10), kApkFailure);
  // Refused before a buffer of the claimed 2 GiB is allocated.
  const long huge = a.apk.zip.findEntry("META-INF/HUGE.RSA");
  ASSERT_NE(huge, kNoZipEntry);
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &huge, 10), kApkFailure);
  EXPECT_EQ(out, "stale");  // untouched on failure

  const long cert = a.apk.zip.findEntry("META-INF/CERT.RSA");
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &cert, 2), kApkOk);
  EXPECT_EQ(out, BlockText("twelve.md5", 2));
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &cert, 0), kApkOk);
  EXPECT_EQ(out, "");  // extracted, nothing listed

  out = "stale";
  const long empty = a.apk.zip.findEntry("META-INF/EMPTY.RSA");
  EXPECT_EQ(a.apk.getCertMd5OfEntry(&out, &empty, 10), kApkOk);
  EXPECT_EQ(out, "");
}

TEST(ApkCertMd5, NoSignatureBlocks) {
  OpenApk a({Entry("AndroidManifest.xml", apkscan_test::Bytes("x"))});
  ASSERT_EQ(a.status, kApkOk);
  EXPECT_EQ(a.certText(), "");
  ApkArchive unopened;
  std::string out = "stale";
  EXPECT_EQ(unopened.getCertMd5(&out), kApkOk);
  EXPECT_EQ(out, "");
}

TEST(ApkCertMd5, BerBlocksMadeFromAFixtureBlock) {
  // basic.apk's CERT.RSA (DER), re-encoded: its DER form gives the text
  // that apksigner's certificate has by openssl (fixture_basic.md5, the same
  // as the fixture's own text); a block with no indefinite length is read as
  // stored.
  const std::vector<uint8_t> der = Block("fixture_basic.rsa");
  const std::string text = BlockText("fixture_basic.md5");
  ASSERT_EQ(text.size(), 32u);
  {
    ApkArchive fixture;
    ASSERT_EQ(fixture.open(apkscan_test::FixturePath("basic.apk")), kApkOk);
    std::string out;
    fixture.getCertMd5(&out);
    EXPECT_EQ(out, text);
  }
  using apkscan_test::BerNode;
  // Path of the certificate: ContentInfo, [0], SignedData, certificates, first.
  const std::initializer_list<size_t> certPath = {1, 0, 3, 0};
  BerNode indefiniteCert = apkscan_test::ParseDer(der);
  indefiniteCert.at(certPath).length = BerNode::Length::kIndefinite;
  BerNode splitSignature = apkscan_test::ParseDer(der);
  splitSignature.at(certPath).at({2}).segments = 3;  // the signature BIT STRING
  splitSignature.length = BerNode::Length::kIndefinite;
  BerNode longTbs = apkscan_test::ParseDer(der);
  longTbs.at(certPath).at({0}).length = BerNode::Length::kFourOctets;
  // The MD5 of that certificate as stored, by BoringSSL's MD5.
  const std::vector<uint8_t> stored = apkscan_test::WriteBer(longTbs.at(certPath));
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5(stored.data(), stored.size(), digest);
  std::string storedText;
  for (uint8_t b : digest) {
    char two[3];
    snprintf(two, sizeof(two), "%02X", b);
    storedText += two;
  }
  ASSERT_NE(storedText, text);

  const std::string cert = "META-INF/CERT.RSA", other = "META-INF/OTHER.DSA";
  ASSERT_LT(SlotOf(cert, 2), SlotOf(other, 2));
  {
    OpenApk a({Entry(cert, apkscan_test::WriteBer(indefiniteCert))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), text);  // converted, although the signerInfos follow
  }
  {
    OpenApk a({Entry(cert, apkscan_test::WriteBer(longTbs))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), storedText);  // nothing converted
  }
  {
    OpenApk a({Entry(other, apkscan_test::WriteBer(splitSignature)),
               Entry(cert, apkscan_test::WriteBer(indefiniteCert))});
    ASSERT_EQ(a.status, kApkOk);
    EXPECT_EQ(a.certText(), text + ";" + text);  // the BIT STRING joined
  }
}

TEST(ApkCertMd5, JarSignedByJarsigner) {
  // A real archive signed by jarsigner with a keytool DSA key, checked
  // against openssl's digest of its certificate.
  ApkArchive apk;
  ASSERT_EQ(apk.open(DataPath("jarsigner.jar")), kApkOk);
  std::string out;
  EXPECT_EQ(apk.getCertMd5(&out), kApkOk);
  EXPECT_EQ(out, BlockText("jarsigner.md5"));
  EXPECT_EQ(out.size(), 32u);
}

}  // namespace
}  // namespace apkscan
