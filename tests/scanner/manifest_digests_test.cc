// Manifest digest lists and their SimHash (kinds 20 and 40 of the feature
// check), over hand-made manifest texts, one rule per case, and through an
// archive for the entry's presence. The committed fixture manifests that
// jarsigner and apksigner wrote are checked end to end in
// feature_check_fixture_test.cc.
#include "scanner/manifest_digests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "primitives/base64.h"
#include "tests/common/test_util.h"
#include "tests/package/zip/zip_test_writer.h"
#include "tests/scanner/db_test_support.h"

namespace {

using apkscan::DigestBytes;
using apkscan::DigestList;

// Copies the decoded bytes by iterator range, so zero bytes, which most of the digests here
// contain, stay part of the value instead of ending it.
DigestBytes D(const std::string& hex) {
  std::vector<uint8_t> b = apkscan_test::Hex(hex);
  return DigestBytes(b.begin(), b.end());
}

// The base64 text of the bytes given in hexadecimal.
std::string B64(const std::string& hex) {
  std::vector<uint8_t> b = apkscan_test::Hex(hex);
  // The buffer holds four characters for each started group of three bytes, plus one spare. For
  // the 16-byte digests that is 4 * (5 + 1) + 1 = 25, against 24 characters of padded base64. A
  // length divisible by three gets four characters more than it needs.
  std::string out(4 * (b.size() / 3 + 1) + 1, '\0');
  int32_t n = apkscan::Base64Encode(b.data(), static_cast<int32_t>(b.size()), &out[0],
                                    static_cast<int32_t>(out.size()));
  // Base64Encode returns the number of characters written. Cutting the string to that length keeps
  // the zero filling out of the manifest text, where a zero byte would end the parse early.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Turns collected digests into text in list order, so that a failed comparison prints readable
// values and a wrong order fails as well.
std::vector<std::string> Hexes(const DigestList& list) {
  std::vector<std::string> out;
  for (const DigestBytes& d : list) out.push_back(apkscan_test::ToHex(d));
  return out;
}

// Decodes and re-encodes the expected values, which gives them the same spelling as the output of
// Hexes. The letter case used in the tables therefore does not matter.
std::vector<std::string> HexesOf(const std::vector<std::string>& hex) {
  std::vector<std::string> out;
  for (const std::string& h : hex) out.push_back(apkscan_test::ToHex(apkscan_test::Hex(h)));
  return out;
}

// Five distinct 16-byte digests with a known SimHash behaviour: A..E.
const std::string kA = "01000000000000000000000000000080";
// Bytes 1 to 14 are zero in all five, so only bytes 0 and 15 can show up in a SimHash. In byte 0
// each value contains the bits of the one before it. The hash of the first two, three or five
// digests therefore differs, and a case can tell from it how many were counted.
const std::string kB = "03000000000000000000000000000080";
const std::string kC = "07000000000000000000000000000000";
const std::string kD = "0F000000000000000000000000000001";
const std::string kE = "FF00000000000000000000000000000F";

// Writes one manifest section with CRLF line ends and the closing blank line. The digest is given
// in hexadecimal and stored as base64, as the parser expects it.
std::string Section(const std::string& name, const std::string& attr, const std::string& hex) {
  return "Name: " + name + "\r\n" + attr + ": " + B64(hex) + "\r\n\r\n";
}

// A main section without any "-Digest" text. Putting it in front of other sections does not
// influence which attribute becomes the digest key.
const std::string kHead = "Manifest-Version: 1.0\r\nCreated-By: 1.0 (Android)\r\n\r\n";

// The sections use the names a to e, none of which begins with a skipped entry name, so all five
// digests are eligible and arrive in the order A to E.
std::string FiveSections() {
  return kHead + Section("a", "SHA1-Digest", kA) + Section("b", "SHA1-Digest", kB) +
         Section("c", "SHA1-Digest", kC) + Section("d", "SHA1-Digest", kD) + Section("e", "SHA1-Digest", kE);
}

// A value that no count can have. It separates "the count was not written" from "the count was
// written as 0", which are different outcomes in the table.
constexpr int32_t kUntouched = -777;

// One call of CollectManifestDigestsFromText: the text, its three limits, and what the call must
// add to or store in its three outputs.
struct TextCase {
  const char* what;
  std::string text;
  // The limits act separately. maxTotal ends collection after that many distinct digests;
  // maxListed caps what is copied to the list but not what is counted or hashed; minForHash is the
  // number of digests needed before the count and the SimHash are written. With five digests,
  // maxListed 2 and maxTotal 10, two are listed and the count is 5. With maxTotal 3 and minForHash
  // 4 the count stays as it was.
  int32_t maxListed, minForHash, maxTotal;
  std::vector<std::string> listed;  // hexadecimal
  int32_t count;                    // kUntouched: the output keeps its value
  std::string simHash;              // hexadecimal, "" for none
};

// SimHash of A..E: byte 0 is 01,03,07,0F,FF: bit 0 five set, bit 1 four, bit 2
// three, bit 3 two of five (counter 5-... : +5,+3,+1,-1), bits 4..7 one of
// five; byte 15: 80,80,00,01,0F: bit 7 two of five, bit 0 two, bits 1..3 one.
const std::string kSimAE = "07000000000000000000000000000000";
// Byte 0 of A, B and C is 01, 03, 07, so the counters are +3 for bit 0, +1 for bit 1 and -1 for
// bit 2, which gives 03. In byte 15 bit 7 is set in two of three, counter +1, which gives 80.
const std::string kSimABC = "03000000000000000000000000000080";
// With A and B, bit 1 of byte 0 is set in one of two. Its counter ends at 0, and a bit needs a
// counter above 0, so byte 0 is 01. Bit 7 of byte 15 is set in both and stays.
const std::string kSimAB = "01000000000000000000000000000080";

// Rows that are about parsing alone pass minForHash 99 with a maxTotal of 10 or 2. The minimum
// cannot be reached, so the count stays kUntouched, no hash is added, and the row checks just the
// listed digests. Rows with minForHash 0 check the count too, which is then written even when
// nothing was found.
std::vector<TextCase> TextCases() {
  // Two rows need arithmetic. The wrapped value keeps 12 base64 characters on its first line,
  // which decode to 9 bytes: 01 and eight zeros. In the invalid base64 row, "AQID*garbage" and
  // "AQID=AAAA" both decode to 010203, while "!!!!" and "?" both decode to nothing. Since repeats
  // are dropped, four lines leave two digests, one of them empty.
  const std::string five = FiveSections();
  return {
      {"five distinct digests, all listed, SimHash with the default 0", five, 10, 0, 10, {kA, kB, kC, kD, kE}, 5,
       kSimAE},
      {"maxListed 2 of five: two listed, count 5, SimHash of all five", five, 2, 0, 10, {kA, kB}, 5, kSimAE},
      {"maxTotal 3: collection stops after the third; minForHash 4 unreached", five, 10, 4, 3, {kA, kB, kC},
       kUntouched, ""},
      {"maxTotal 3, minForHash 3: count 3, SimHash of the three", five, 10, 3, 3, {kA, kB, kC}, 3, kSimABC},
      {"fewer digests than simHashMinDigests: listed only", five, 10, 6, 10, {kA, kB, kC, kD, kE}, kUntouched, ""},
      {"minForHash above maxTotal: never a SimHash", five, 10, 11, 10, {kA, kB, kC, kD, kE}, kUntouched, ""},
      {"maxTotal 0: nothing collected, count 0, no SimHash", five, 10, 0, 0, {}, 0, ""},
      {"maxTotal negative: nothing collected, minForHash 1 leaves count", five, 10, 1, -5, {}, kUntouched, ""},
      {"maxListed 0: nothing listed, still counted", five, 0, 0, 10, {}, 5, kSimAE},
      {"maxListed negative: nothing listed", five, -1, 0, 10, {}, 5, kSimAE},
      {"minForHash negative with nothing to collect: count 0", kHead, 10, -3, 10, {}, 0, ""},
      {"empty text: count 0, no SimHash", "", 10, 0, 10, {}, 0, ""},
      {"empty text, minForHash 1: untouched", "", 10, 1, 10, {}, kUntouched, ""},
      {"text of whitespace only", " \t\r\n \r\n", 10, 0, 10, {}, 0, ""},
      // Digest key from the first line with -Digest before its first ':'.
      {"key from the first -Digest line: SHA-256 values only",
       kHead + "Name: a\r\nSHA-256-Digest: " + B64(kA) + "\r\nSHA1-Digest: " + B64(kB) + "\r\n\r\n" +
           Section("b", "SHA1-Digest", kC) + Section("c", "SHA-256-Digest", kD),
       10, 0, 10, {kA, kD}, 2, "01000000000000000000000000000000"},
      {"-Digest after the first ':' does not make the key",
       "X-Note: not-a-Digest: here\r\n" + Section("a", "SHA1-Digest", kA) + Section("b", "SHA-256-Digest", kB), 10,
       99, 10, {kA}, kUntouched, ""},
      {"the key is the compacted name up to its ':', spaces removed",
       "Manifest-Version: 1.0\r\n\r\nName: a\r\nSHA- 256 -Digest : " + B64(kA) + "\r\nSHA-256-Digest:" + B64(kB) +
           "\r\n",
       10, 99, 10, {kA, kB}, kUntouched, ""},
      {"no -Digest line at all: SHA1-Digest: is the key, nothing found",
       kHead + "Name: a\r\nMD5-Hash: " + B64(kA) + "\r\n", 10, 0, 10, {}, 0, ""},
      {"a line that names a custom -Digest attribute first makes that the key",
       "Manifest-Version: 1.0\r\nX-Digest-Of: " + B64(kE) + "\r\n\r\n" + Section("a", "SHA1-Digest", kA), 10, 0, 10,
       {kE}, 1, kE},
      // Name: prefixes.
      {"sections of AndroidManifest.xml, resources.arsc and classes.dex are left out",
       kHead + Section("AndroidManifest.xml", "SHA1-Digest", kA) + Section("resources.arsc", "SHA1-Digest", kB) +
           Section("classes.dex", "SHA1-Digest", kC) + Section("classes2.dex", "SHA1-Digest", kD),
       10, 99, 10, {kD}, kUntouched, ""},
      {"prefix tests: classes.dex.bak and AndroidManifest.xml2 are skipped too, res/classes.dex is not",
       kHead + Section("classes.dex.bak", "SHA1-Digest", kA) + Section("AndroidManifest.xml2", "SHA1-Digest", kB) +
           Section("res/classes.dex", "SHA1-Digest", kC),
       10, 99, 10, {kC}, kUntouched, ""},
      {"digest lines before the first Name: line are collected",
       "Manifest-Version: 1.0\r\nSHA1-Digest: " + B64(kA) + "\r\n\r\n" + Section("classes.dex", "SHA1-Digest", kB) +
           Section("x", "SHA1-Digest", kC),
       10, 99, 10, {kA, kC}, kUntouched, ""},
      {"the skip holds until the next Name: line, blank lines included",
       kHead + "Name: classes.dex\r\nSHA1-Digest: " + B64(kA) + "\r\n\r\n\r\nSHA1-Digest: " + B64(kB) +
           "\r\nName: y\r\nSHA1-Digest: " + B64(kC) + "\r\n",
       10, 99, 10, {kC}, kUntouched, ""},
      {"Name: compacted: \"Name :classes.dex\" is skipped as well",
       kHead + "Name :classes.dex\r\nSHA1-Digest: " + B64(kA) + "\r\n" + Section("z", "SHA1-Digest", kB), 10, 99, 10,
       {kB}, kUntouched, ""},
      // Continuation lines.
      {"a continuation line is a line of its own: the section's digest still counts",
       kHead + "Name: res/a-very-long-name-that-a-jar-tool-wraps-at-seventy-two-bytes-in-\r\n all\r\nSHA1-Digest: " +
           B64(kA) + "\r\n\r\n" + Section("x", "SHA1-Digest", kB),
       10, 99, 10, {kA, kB}, kUntouched, ""},
      {"a wrapped Name is tested by its first line only: classes.de + x is not skipped",
       kHead + "Name: classes.de\r\n x\r\nSHA1-Digest: " + B64(kA) + "\r\n\r\n" +
           "Name: classes.dex\r\n 2\r\nSHA1-Digest: " + B64(kB) + "\r\n\r\n",
       10, 99, 10, {kA}, kUntouched, ""},
      {"a continuation that begins with the key counts as a digest line",
       kHead + "Name: res/long\r\n SHA1-Digest:" + B64(kA) + "\r\n", 10, 99, 10, {kA}, kUntouched, ""},
      {"a wrapped digest value: only its first line is decoded",
       kHead + "Name: x\r\nSHA1-Digest: " + B64(kA).substr(0, 12) + "\r\n " + B64(kA).substr(12) + "\r\n", 10, 99,
       10, {"010000000000000000"}, kUntouched, ""},
      // Line ends.
      {"LF line ends", "Manifest-Version: 1.0\n\nName: a\nSHA1-Digest: " + B64(kA) + "\n", 10, 99, 10, {kA},
       kUntouched, ""},
      {"CR line ends", "Manifest-Version: 1.0\r\rName: a\rSHA1-Digest: " + B64(kA) + "\r", 10, 99, 10, {kA},
       kUntouched, ""},
      {"the last line without a line break is not examined",
       kHead + Section("a", "SHA1-Digest", kA) + "Name: b\r\nSHA1-Digest: " + B64(kB), 10, 99, 10, {kA}, kUntouched,
       ""},
      {"a zero byte ends the text", kHead + Section("a", "SHA1-Digest", kA) + std::string(1, '\0') +
                                        Section("b", "SHA1-Digest", kB),
       10, 99, 10, {kA}, kUntouched, ""},
      {"a zero byte as the first byte: nothing", std::string(1, '\0') + FiveSections(), 10, 0, 10, {}, 0, ""},
      {"tabs and form feeds inside a line are removed too",
       kHead + "Name: a\r\nSHA1-Digest:\t\f" + B64(kA).substr(0, 10) + " \v" + B64(kA).substr(10) + "\r\n", 10, 99,
       10, {kA}, kUntouched, ""},
      // Values.
      {"a key line with nothing after it is ignored and not counted",
       kHead + "Name: a\r\nSHA1-Digest: \r\nName: b\r\nSHA1-Digest:\r\n" + Section("c", "SHA1-Digest", kC), 10, 0,
       10, {kC}, 1, kC},
      {"the same digest under two names counts once",
       kHead + Section("a", "SHA1-Digest", kA) + Section("b", "SHA1-Digest", kA) + Section("c", "SHA1-Digest", kB),
       10, 0, 10, {kA, kB}, 2, kSimAB},
      {"a repeat does not count towards maxTotal",
       kHead + Section("a", "SHA1-Digest", kA) + Section("b", "SHA1-Digest", kA) + Section("c", "SHA1-Digest", kB) +
           Section("d", "SHA1-Digest", kC),
       10, 99, 2, {kA, kB}, kUntouched, ""},
      {"invalid base64: what decodes before the first bad byte, possibly nothing, once",
       kHead + "Name: a\r\nSHA1-Digest: AQID*garbage\r\nName: b\r\nSHA1-Digest: !!!!\r\nName: c\r\nSHA1-Digest: "
               "?\r\nName: d\r\nSHA1-Digest: AQID=AAAA\r\n",
       10, 99, 10, {"010203", ""}, kUntouched, ""},
      {"digests of other lengths are collected as decoded",
       kHead + Section("a", "SHA1-Digest", "0102") + Section("b", "SHA1-Digest", kA + "AABBCCDD"), 10, 99, 10,
       {"0102", kA + "AABBCCDD"}, kUntouched, ""},
      {"a SimHash of a short digest lengthens only the collected copy",
       kHead + Section("a", "SHA1-Digest", "0102"), 10, 1, 10, {"0102"}, 1, "01020202020202020202020202020202"},
  };
}

// Runs each row with outputs that already hold something, so that a call which replaces or clears
// an output fails just like one that collects the wrong digests.
TEST(ManifestDigestsTest, TextCases) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.what);
    DigestList listed = {D("EE")};  // appended to, never replaced
    int32_t count = kUntouched;
    // The SimHash is appended as well. The output must become AA followed by the sixteen hash
    // bytes, or remain AA alone when the row expects no hash.
    DigestBytes simHash = D("AA");
    apkscan::CollectManifestDigestsFromText(c.text, c.maxListed, c.minForHash, c.maxTotal, &listed, &count,
                                            &simHash);
    std::vector<std::string> want = HexesOf(c.listed);
    // This literal bypasses HexesOf, so it has to be spelled the way ToHex spells the byte that
    // was placed in the list beforehand.
    want.insert(want.begin(), "EE");
    // The list is compared after hashing has taken place. In the row with the two-byte digest 0102
    // this shows that the lengthening done for the SimHash does not reach the listed value.
    EXPECT_EQ(want, Hexes(listed));
    EXPECT_EQ(c.count, count);
    // An empty simHash leaves just "AA" here, so the same comparison covers both rows with a hash
    // and rows without one.
    EXPECT_EQ(apkscan_test::ToHex(apkscan_test::Hex("AA" + c.simHash)), apkscan_test::ToHex(simHash));
  }
}

// The key is the attribute name of the first complete line that has "-Digest" ahead of its first
// colon, with white space removed and the colon kept. Without such a line it falls back to
// "SHA1-Digest:". The collector accepts values of this one attribute, so a wrong key loses all
// digests of a manifest.
TEST(ManifestDigestsTest, DigestKey) {
  struct KeyCase {
    const char* what;
    std::string text;
    std::string key;
  };
  // In the "compacted" row the \t is a tab inside the word Digest; once blanks and the tab are
  // gone the line reads "SHA1-Digest:y". In the row after it the first colon follows "Name", so
  // the later "-Digest" is part of the value and the search moves on to the next line.
  const KeyCase cases[] = {
      {"no line with -Digest", "Manifest-Version: 1.0\r\nName: a\r\n", "SHA1-Digest:"},
      {"SHA-256", "Manifest-Version: 1.0\r\n\r\nName: a\r\nSHA-256-Digest: xx\r\n", "SHA-256-Digest:"},
      {"first of two", "Name: a\r\nSHA-512-Digest: x\r\nSHA1-Digest: y\r\n", "SHA-512-Digest:"},
      {"compacted", "Name: a\r\n  SHA 1-Dig\test : y\r\n", "SHA1-Digest:"},
      {"-Digest behind the colon", "Name: a-b: c-Digest\r\nSHA1-Digest: y\r\n", "SHA1-Digest:"},
      {"a colon only in a later line", "Foo-Digest\r\nMD5-Digest:x\r\n", "MD5-Digest:"},
      {"a line without a break is not examined", "Name: a\r\nSHA-256-Digest: x", "SHA1-Digest:"},
      {"-Digest with a colon anywhere after it", "A-Digest-B-C:\r\n", "A-Digest-B-C:"},
      {"empty", "", "SHA1-Digest:"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(c.key, apkscan::ManifestDigestKey(c.text)) << c.what;
  }
}

// Gives the collector more distinct digests than it may take, with a smaller listing limit on top,
// and checks that the list, the count and the hash each follow their own limit: 5, 200, and a hash
// over 200.
TEST(ManifestDigestsTest, MoreDigestsThanMaxTotalStopsAtTheLimit) {
  std::string text = kHead;
  for (int i = 0; i < 300; ++i) {
    char hex[40];
    // The index fills the first four bytes with the most significant one first. Below 256 it
    // therefore sits in byte 3 alone, and bytes 0 to 2 are zero. The digests all differ, so none
    // is dropped as a repeat before the limit is reached.
    std::snprintf(hex, sizeof hex, "%08X000000000000000000000000", i);
    text += Section("e" + std::to_string(i), "SHA-256-Digest", hex);
  }
  DigestList listed;
  int32_t count = kUntouched;
  DigestBytes simHash;
  // minForHash 0 makes the count and the hash due whatever number was collected, so both outputs
  // can be checked at the limit.
  apkscan::CollectManifestDigestsFromText(text, 5, 0, 200, &listed, &count, &simHash);
  EXPECT_EQ(5u, listed.size());
  EXPECT_EQ(200, count);
  EXPECT_EQ(16u, simHash.size());
  // Digests 0..199: byte 3 runs 00..C7, bytes 0 to 2 stay 00.
  int counters[8] = {};
  for (int i = 0; i < 200; ++i) {
    // Each digest votes +1 for a set bit and -1 for a clear one. The shift binds before the mask,
    // so this tests bit k of i.
    for (int k = 0; k < 8; ++k) counters[k] += (i >> k & 1) ? 1 : -1;
  }
  int byte3 = 0;
  // A tie leaves the bit clear. Of the values 0 to 199, bits 0 to 2 are set in exactly 100, bits 3
  // to 5 in 96, and bits 6 and 7 in 72. No bit has a majority and byte3 works out as 0.
  for (int k = 0; k < 8; ++k) byte3 |= counters[k] > 0 ? 1 << k : 0;
  // The digest elements may be signed characters, so a byte from 80 upwards would compare as
  // negative without the cast.
  EXPECT_EQ(byte3, static_cast<unsigned char>(simHash[3]));
  EXPECT_EQ(0, simHash[0]);
}

// One call of SimHash128. The function takes the list by pointer and can change it, which is why a
// row states the digests after the call besides the hash.
struct SimCase {
  const char* what;
  std::vector<std::string> digests;  // hexadecimal
  std::string simHash;               // "" for none
  // Digests shorter than 16 bytes come back filled with zeros in front. That differs from how they
  // are counted, where the last byte is repeated at the end: A1B2 counts as A1, B2 and fourteen
  // more B2, but is left behind as fourteen zeros, A1, B2.
  std::vector<std::string> after;    // the digests afterwards
};

// The hash is a majority vote per bit over sixteen bytes of every digest, with ties giving 0. For
// 01, 03 and 02, repeated to sixteen bytes, bits 0 and 1 are both set in two of three, so every
// byte of the hash is 03.
TEST(ManifestDigestsTest, SimHash128) {
  const std::string a16 = "00112233445566778899AABBCCDDEEFF";
  // Twenty bytes, the length of a SHA-1 value. The last four must influence neither the hash nor
  // the list afterwards.
  const std::string sha1 = a16 + "01020304";
  const SimCase cases[] = {
      {"empty list: nothing appended", {}, "", {}},
      {"one 16-byte digest is itself", {a16}, a16, {a16}},
      {"a longer digest counts by its first 16 bytes and is left as it is", {sha1}, a16, {sha1}},
      {"two digests: bitwise AND (a bit set in one leaves its counter 0)",
       {"F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0", "FF00FF00FF00FF00FF00FF00FF00FF00"},
       "F000F000F000F000F000F000F000F000",
       {"F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0", "FF00FF00FF00FF00FF00FF00FF00FF00"}},
      {"three digests: majority", {"01", "03", "02"}, "03030303030303030303030303030303",
       {"00000000000000000000000000000001", "00000000000000000000000000000003", "00000000000000000000000000000002"}},
      {"a two-byte digest a, b counts as a, b and b fourteen more times", {"A1B2"},
       "A1B2B2B2B2B2B2B2B2B2B2B2B2B2B2B2", {"0000000000000000000000000000A1B2"}},
      {"an empty digest counts as sixteen zero bytes", {"", "FF"}, "00000000000000000000000000000000",
       {"00000000000000000000000000000000", "000000000000000000000000000000FF"}},
      {"a 15-byte digest repeats its last byte once", {"0102030405060708090A0B0C0D0E0F"},
       "0102030405060708090A0B0C0D0E0F0F", {"000102030405060708090A0B0C0D0E0F"}},
  };
  for (const SimCase& c : cases) {
    SCOPED_TRACE(c.what);
    DigestList digests;
    for (const std::string& h : c.digests) digests.push_back(D(h));
    // Starts with a byte of its own because the hash is appended; for an empty list this byte must
    // be all that is left.
    DigestBytes out = D("5A");
    apkscan::SimHash128(&digests, &out);
    EXPECT_EQ(apkscan_test::ToHex(D("5A" + c.simHash)), apkscan_test::ToHex(out));
    // Checks the change made in place. Callers that still need the original short digests have to
    // keep a copy, since the list no longer holds them after the call.
    EXPECT_EQ(HexesOf(c.after), Hexes(digests));
  }
}

// Through an archive: the entry read, or the archive's status with every
// output left as it was.
TEST(ManifestDigestsTest, ThroughTheArchive) {
  apkscan_test::TempDir dir;
  struct ArchiveCase {
    const char* what;
    bool withManifest;
    bool unreadable;
    std::string manifest;
    int32_t status;
    size_t listed;
    int32_t count;
  };
  const ArchiveCase cases[] = {
      {"manifest present", true, false, FiveSections(), apkscan::kApkOk, 5, 5},
      {"manifest absent", false, false, "", apkscan::kApkFailure, 0, kUntouched},
      {"manifest cannot be extracted", true, true, FiveSections(), apkscan::kApkFailure, 0, kUntouched},
      {"empty manifest entry: read, nothing in it", true, false, "", apkscan::kApkOk, 0, 0},
  };
  int n = 0;
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    apkscan_test::ZipTestArchive zip;
    zip.add("AndroidManifest.xml", "x");
    if (c.withManifest) {
      if (c.unreadable) {
        // The entry is present in the archive under the right name, but its content cannot be
        // obtained. This covers the extraction step separately from the lookup by name.
        zip.entries.push_back(apkscan_test::Bzip2Entry("META-INF/MANIFEST.MF", apkscan_test::Bytes(c.manifest)));
      } else {
        zip.add("META-INF/MANIFEST.MF", c.manifest, 8);
      }
    }
    // The running number gives each case its own file in the shared temporary directory, so no
    // archive is written over an earlier one.
    std::string path = dir.file("m" + std::to_string(n++) + ".apk");
    std::vector<uint8_t> bytes = zip.build();
    ASSERT_TRUE(apkscan_test::WriteFileBytes(path, bytes.data(), bytes.size()));
    apkscan::ApkArchive archive;
    // Opening has to succeed in all four cases, including the unreadable manifest. The failure
    // status expected below then comes from collecting the digests and not from the archive as a
    // whole.
    ASSERT_EQ(apkscan::kApkOk, archive.open(path));
    DigestList listed;
    int32_t count = kUntouched;
    DigestBytes simHash;
    EXPECT_EQ(c.status, apkscan::CollectManifestDigests(&archive, 10, 0, 10, &listed, &count, &simHash));
    EXPECT_EQ(c.listed, listed.size());
    EXPECT_EQ(c.count, count);
    // With minForHash 0 a hash is due as soon as there is one digest. A count of 5 means 16 bytes;
    // 0 and the negative kUntouched both mean that nothing was appended.
    EXPECT_EQ(c.count > 0 ? 16u : 0u, simHash.size());
  }
}

}  // namespace
