// APK information without a scan, on the committed fixture APKs and on a few
// generated ones for the digest-list rules.
#include "scanner/apk_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "tests/common/test_util.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"
#include "tests/scanner/scan_test_support.h"

namespace {

// An MD5 value has 16 bytes, hence 32 hexadecimal characters; a file with two signers yields two
// such texts joined by a semicolon.
const char kBasicCert[] = "6A58946DEC2498FFF2CBB963D7F31E26";
// A SHA-1 value has 20 bytes, which base64 turns into 28 characters including one padding sign.
const char kBasicDigest[] = "dAgxnYPj9IvRoAUQjE+EIiZpRHQ=";

// Joins the first upTo digests with commas, giving an empty text for 0. The table holds five
// entries, so upTo must not exceed 5.
std::string Seven(int upTo) {
  static const char* const kImages[] = {"3zhpEaaIE8WJEXtJbrdBo6pGKKQ=", "m+85HwRv3Ylaz0npSf+IapLJJRo=",
                                        "rcJYQK1wBkIfpZ7+E83uYxzE+1w=", "GM70c+7ZmA+DBczVfEzOLLIWKcg=",
                                        "lWpbjiUY3n09UQZ4e3uBGhWFub8="};
  std::string out;
  for (int i = 0; i < upTo; ++i) out += (i > 0 ? "," : "") + std::string(kImages[i]);
  return out;
}

// Every field of a result against the default one, but for the two written.
void ExpectOnlyExtractionFields(const oru::VelScanResult& r, const std::string& cert,
                                const std::string& digests) {
  EXPECT_EQ(r.apkKey.certMd5, cert);
  EXPECT_EQ(r.dexDigests, digests);
  // The fixture test fills the name, version, size and path of the request key, so finding
  // defaults here shows that the request is not copied into the result.
  EXPECT_EQ(r.apkKey.packageName, "");
  EXPECT_EQ(r.apkKey.keyText1, "");
  EXPECT_EQ(r.apkKey.keyText3, "");
  EXPECT_EQ(r.apkKey.versionCode, 0);
  EXPECT_EQ(r.apkKey.apkSize, 0);
  EXPECT_EQ(r.apkKey.apkPath, "");
  EXPECT_EQ(r.apkKey.keyValue7, 0);
  EXPECT_EQ(r.recordType, 0);
  EXPECT_EQ(r.recordId, 0);
  EXPECT_EQ(r.text5, "");
  EXPECT_TRUE(r.matchedRecords.empty());
  EXPECT_TRUE(r.values17.empty());
}

struct ExtractCase {
  const char* what;
  const char* fixture;
  const char* requestCert;
  // The expected texts are std::string because Seven returns a temporary, to which a stored
  // character pointer would dangle.
  std::string cert;
  std::string digests;
};

// Each row pairs a fixture with the certificate and digest texts expected from it. The digest may
// come from the manifest or be computed from the entry, and the rows cover both sources as well as
// several entries of the same name.
TEST(ApkInfoTest, FixtureApks) {
  const ExtractCase cases[] = {
      {"digest from MANIFEST.MF", "basic.apk", "", kBasicCert, kBasicDigest},
      {"certificate given: the result's key stays default", "basic.apk", "GIVEN", "", kBasicDigest},
      {"no signature, no MANIFEST.MF: digest of the entry", "unsigned.apk", "", "", kBasicDigest},
      {"only the entry named classes.dex", "multidex.apk", "", kBasicCert, "2W4kDo6CMI0eiWCpi6DCMrReym8="},
      {"seven differently named entries: one found, MANIFEST.MF lists it", "sevendex.apk", "", kBasicCert,
       "3zhpEaaIE8WJEXtJbrdBo6pGKKQ="},
      {"seven entries named classes.dex: five digests", "dupdex.apk", "", "", Seven(5)},
      {"the manifest reader's first match", "decoy.apk", "", kBasicCert, "doDwHK0B6Edcvwp3hh1aWx4Q6bQ="},
      {"no classes.dex, no MANIFEST.MF", "nodex.apk", "", "", ""},
      {"two signers", "twosigners.apk", "", "6A58946DEC2498FFF2CBB963D7F31E26;F22F7D4FA7185E3DF4F7D1CFF25DA061",
       kBasicDigest},
      {"SHA-256 only: digest of the entry", "sha256.apk", "", kBasicCert, kBasicDigest},
      {"EC block is not read", "ecsigned.apk", "", "", kBasicDigest},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.what);
    oru::ApkKey key;
    key.packageName = "pkg";
    key.versionCode = 3;
    key.apkSize = 4;
    // A non-empty value here means the caller already has the certificate; the result's own field
    // then stays empty, as the second row expects.
    key.certMd5 = c.requestCert;
    key.apkPath = apkscan_test::FixturePath(c.fixture);
    oru::VelScanResult result;
    EXPECT_EQ(apkscan::ExtractApkInfo(key, &result), apkscan::kApkInfoOk);
    ExpectOnlyExtractionFields(result, c.cert, c.digests);
  }
}

TEST(ApkInfoTest, PathThatDoesNotOpenLeavesTheResultAsPassed) {
  // Covers a missing file, an empty path and a fixture that exists but does not open as an
  // archive.
  for (const char* path : {"/nonexistent/none.apk", "", "bad_21_bytes.apk"}) {
    SCOPED_TRACE(path);
    oru::ApkKey key;
    // A bare file name is looked up among the fixtures. The empty path is excluded from that, as
    // it would otherwise be turned into a fixture path and no longer be tested as empty.
    key.apkPath = std::string(path).find('/') == std::string::npos && *path != '\0'
                      ? apkscan_test::FixturePath(path)
                      : path;
    oru::VelScanResult result;
    // The marker distinguishes a field left alone from one that was cleared.
    result.dexDigests = "as passed";
    // The status is the same as after a successful extraction, so a caller cannot learn from it
    // that the file failed to open.
    EXPECT_EQ(apkscan::ExtractApkInfo(key, &result), apkscan::kApkInfoOk);
    EXPECT_EQ(result.dexDigests, "as passed");
    EXPECT_EQ(result.apkKey.certMd5, "");
    EXPECT_EQ(result.recordType, 0);
  }
}

// The class name contains n, so different numbers give different images and digests. The same n
// has to give identical bytes each time, because the test builds an image once for the archive and
// again for the expected digest.
std::vector<uint8_t> ImageDex(int n) {
  apkscan_test::DexBuilder dex;
  dex.addClass("Lgen/Image" + std::to_string(n) + ";");
  return dex.build();
}

using apkscan_test::DigestOf;

TEST(ApkInfoTest, GeneratedDigestLists) {
  // An invented digest that belongs to none of the entries, so its presence in a result shows that
  // it was taken from the manifest.
  const std::string listed = "BBBBBBBBBBBBBBBBBBBBBBBBBBB=";
  const std::string mf = "Manifest-Version: 1.0\r\n\r\nName: classes.dex\r\nSHA1-Digest: " + listed + "\r\n";
  // 64 equal bytes lack the "dex\n" that starts a dex image, so no digest can be computed for this
  // entry.
  const std::vector<uint8_t> broken(64, 0x33);
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> entries;
    bool withMf;
    std::string digests;
  };
  // With at most one classes.dex entry, a digest listed in the manifest is used as it stands, even
  // for a broken entry. With two, the manifest is ignored and each entry is digested; one that
  // fails adds neither text nor comma, so a broken entry followed by image 2 gives just the digest
  // of image 2.
  const Case cases[] = {
      {"no classes.dex, MANIFEST.MF names one", {}, true, listed},
      {"one listed entry is not extracted", {broken}, true, listed},
      {"one broken unlisted entry", {broken}, false, ""},
      {"two entries ignore MANIFEST.MF", {ImageDex(1), ImageDex(2)}, true,
       DigestOf(ImageDex(1)) + "," + DigestOf(ImageDex(2))},
      {"failed first entry: no leading separator", {broken, ImageDex(2)}, true, DigestOf(ImageDex(2))},
      {"failed last entry: no trailing separator", {ImageDex(1), broken}, false, DigestOf(ImageDex(1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apkscan_test::ZipTestArchive zip;
    for (const auto& bytes : c.entries) {
      apkscan_test::ZipTestEntry e;
      e.name = "classes.dex";
      e.data = bytes;
      // Method 8 is deflate, so the entry has to be decompressed before its digest can match that
      // of the plain image.
      e.method = 8;
      zip.entries.push_back(e);
    }
    if (c.withMf) zip.add("META-INF/MANIFEST.MF", mf, 8);
    apkscan_test::ZipTempFile file(zip.build());
    oru::ApkKey key;
    key.apkPath = file.path();
    oru::VelScanResult result;
    EXPECT_EQ(apkscan::ExtractApkInfo(key, &result), apkscan::kApkInfoOk);
    EXPECT_EQ(result.dexDigests, c.digests);
    // The generated archives contain no signature file, so no certificate can be found.
    EXPECT_EQ(result.apkKey.certMd5, "");
  }
}

// Runs the extraction on damaged archives, dex images, manifests and signatures. The exact outcome
// per file is left open; the test asks for the usual status and a digest text of plausible form.
TEST(ApkInfoTest, HostileFixturesGiveAResult) {
  for (const char* name :
       {"bad_21_bytes.apk", "bad_cd_namelen.apk", "bad_cd_offset.apk", "bad_count_0.apk", "bad_count_65535.apk",
        "bad_dex_classdefs.apk", "bad_dex_classdefs_off.apk", "bad_dex_classidx.apk", "bad_dex_datasection.apk",
        "bad_dex_empty.apk", "bad_dex_filesize.apk", "bad_dex_noclasses.apk", "bad_dex_stringcount.apk",
        "bad_dex_stringdata.apk", "bad_dex_strings.apk", "bad_dex_typeids.apk", "bad_dex_version.apk",
        "bad_empty.apk", "bad_eocd_in_comment.apk", "bad_local_offset.apk", "bad_local_offset_cd.apk",
        "bad_manifest_attrcount.apk", "bad_manifest_chunks.apk", "bad_manifest_docsize.apk",
        "bad_manifest_nameidx.apk", "bad_manifest_strpool.apk", "bad_manifest_truncated.apk", "bad_method12.apk",
        "bad_mf_end27.apk", "bad_mf_lf.apk", "bad_mf_nul.apk", "bad_name_nul.apk", "bad_not_local.apk",
        "bad_overlap.apk", "bad_sig_first.apk", "bad_sig_garbage.apk", "bad_sig_nocerts.apk", "bad_sig_oid.apk",
        "bad_sig_truncated.apk", "bad_size_4g.apk", "bad_truncated_cd.apk", "bad_zipbomb.apk"}) {
    SCOPED_TRACE(name);
    oru::ApkKey key;
    key.apkPath = apkscan_test::FixturePath(name);
    oru::VelScanResult result;
    EXPECT_EQ(apkscan::ExtractApkInfo(key, &result), apkscan::kApkInfoOk);
    // Whatever could be read: no digests or one 28-character text.
    EXPECT_TRUE(result.dexDigests.empty() || result.dexDigests.size() == 28u) << result.dexDigests;
  }
}

// The one value is what the native method hands to the host.
TEST(ApkInfoStatusTest, ValueAndName) {
  EXPECT_EQ(apkscan::kApkInfoOk, 0);
  EXPECT_STREQ(apkscan::ApkInfoStatusName(apkscan::kApkInfoOk), "ok");
  // The values next to 0 have no name and give a null pointer, so a caller has to check the result
  // before using it as text.
  for (int32_t unused : {-2, -1, 1}) EXPECT_EQ(apkscan::ApkInfoStatusName(unused), nullptr) << unused;
}

}  // namespace
