/*
 * Drives ApkArchive through its public calls and compares the status codes, output arguments and
 * current-DEX state they leave. The first part builds ZIP and DEX images in memory, damages chosen
 * fields, writes them to a temporary file and opens that. The second part, in the fixtures
 * namespace, opens prebuilt APKs and checks them against text reports stored beside them. Order
 * matters within a test: an archive is opened first, then one of its DEX entries, and only then
 * can class names and strings be listed. Each DEX open replaces the archive's current DEX and
 * mapping, so results are compared before the next open. Output arguments are usually preset to a
 * marker such as "untouched" or a junk pointer, so that a write, or its absence, shows.
 */
#include "package/apk_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "primitives/sha1.h"
#include "tests/common/test_util.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::Bytes;
using apkscan_test::Bzip2Entry;
using apkscan_test::DexBuilder;
using apkscan_test::GetU32;
using apkscan_test::PutU32;
using apkscan_test::Entry;
using apkscan_test::ZipTempFile;
using apkscan_test::ZipTestArchive;
using apkscan_test::ZipTestEntry;

// The range constructor takes its length from the iterators, so zero bytes inside a DEX image are
// kept and the comparison covers the whole image.
std::string Str(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An archive file on disk and an ApkArchive opened over it.
struct OpenApk {
  // Members are constructed in declaration order, so the file exists before the archive is opened.
  // They are destroyed in reverse, so the archive lets go of the file before the ZipTempFile goes
  // away. Keep file declared before apk.
  explicit OpenApk(const std::vector<uint8_t>& bytes) : file(bytes) {
    // The status is stored and not asserted, because a fatal gtest assertion cannot be used in a
    // constructor and several tests expect a failure here.
    status = apk.open(file.path());
  }
  ZipTempFile file;
  ApkArchive apk;
  int status;
};

// Classes are defined in the order given, and the tests rely on getClassNames returning them in
// that same order.
std::vector<uint8_t> DexWithClasses(const std::vector<std::string>& descriptors) {
  DexBuilder b;
  for (const std::string& d : descriptors) b.addClass(d);
  return b.build();
}

// An APK holding one classes.dex with these bytes, opened with its DEX loaded.
struct DexApk : OpenApk {
  // Build is static because it runs to make the argument of the base constructor, before any part
  // of this object exists.
  explicit DexApk(const std::vector<uint8_t>& dex) : OpenApk(Build(dex)) {
    // Skipped when the archive did not open, in which case dexStatus keeps its starting value and
    // a later ASSERT_EQ with kApkOk fails.
    if (status == kApkOk) dexStatus = apk.openClassesDex(&out);
  }
  static std::vector<uint8_t> Build(const std::vector<uint8_t>& dex) {
    ZipTestArchive z;
    z.entries.push_back(Entry("classes.dex", dex));
    return z.build();
  }
  // Points at the DEX that the archive itself holds as its current one, so nothing here deletes
  // it.
  DexFile* out = nullptr;
  // The value 1 is none of the archive's status codes, so a DEX open that was not attempted cannot
  // be taken for a success or for a real failure.
  int dexStatus = 1;
};

// The values are what the native methods hand to the host.
TEST(ApkStatusTest, ValuesAndNames) {
  const struct {
    int status;
    int value;
    const char* name;
  } cases[] = {{kApkOk, 0, "ok"},
               {kApkEntryAbsent, -1, "entry absent"},
               {kApkFailure, -2, "failure"},
               {kApkMappingFailed, -4, "mapping failed"},
               {kApkBadDex, -5, "bad dex"},
               {kApkBadBounds, -7, "bad bounds"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, c.value);
    EXPECT_STREQ(ApkStatusName(c.status), c.name);
  }
  // The gaps in the numbering are pinned as well: a number without a meaning has no name and gives
  // a null pointer, not an empty text.
  for (int unused : {-3, -6, 1}) EXPECT_EQ(ApkStatusName(unused), nullptr) << unused;
}

// The return value is the text length. A SHA-1 digest has 20 bytes, which base64 writes as 7
// groups of 4 characters, 28 in all, the last group padded with one "=". The earlier content of
// the output is replaced, and a null data pointer is accepted with length 0.
TEST(Sha1Base64Test, KnownDigests) {
  std::string out = "old";
  EXPECT_EQ(Sha1Base64(&out, nullptr, 0), 28);
  EXPECT_EQ(out, "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Sha1Base64(&out, abc, 3), 28);
  EXPECT_EQ(out, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
}

TEST(ZipEntryInfoTest, NameLessComparesUnsignedBytesThenLength) {
  auto info = [](const std::string& n) {
    ZipEntryInfo e;
    e.name = n;
    return e;
  };
  EXPECT_TRUE(ZipEntryInfo_NameLess(info("a"), info("b")));
  EXPECT_FALSE(ZipEntryInfo_NameLess(info("b"), info("a")));
  EXPECT_TRUE(ZipEntryInfo_NameLess(info("ab"), info("abc")));
  EXPECT_FALSE(ZipEntryInfo_NameLess(info("abc"), info("ab")));
  // Equal names must compare false in both directions, because std::sort needs a strict ordering
  // and may run out of range without one.
  EXPECT_FALSE(ZipEntryInfo_NameLess(info("ab"), info("ab")));
  // "z" is 0x7A and the other name starts with 0xC3. Unsigned, 122 is less than 195; as signed
  // char the second byte would be -61 and the order would turn round.
  EXPECT_TRUE(ZipEntryInfo_NameLess(info("z"), info("\xC3\xA9"))) << "bytes compare unsigned";
  // The explicit length 3 keeps the zero byte in the name. A comparison that stopped at the zero
  // would see "a" twice and answer false.
  EXPECT_TRUE(ZipEntryInfo_NameLess(info(std::string("a\0b", 3)), info(std::string("a\0c", 3))));
}

TEST(ApkArchiveTest, OpenStatus) {
  {
    ApkArchive apk;
    EXPECT_EQ(apk.open("/nonexistent/dir/x.apk"), kApkFailure);
  }
  {
    OpenApk bad(Bytes("this is not a zip file at all, not even close"));
    EXPECT_EQ(bad.status, kApkFailure);
    DexFile* out = nullptr;
    // The status is "entry absent" and not "failure": the lookup runs on an archive with no
    // entries and finds nothing, so callers must check the status of open itself to tell a bad
    // file from an APK without DEX.
    EXPECT_EQ(bad.apk.openClassesDex(&out), kApkEntryAbsent) << "a failed open leaves an empty archive";
  }
  {
    ZipTestArchive z;
    z.add("a.txt", "hello");
    OpenApk good(z.build());
    EXPECT_EQ(good.status, kApkOk);
  }
  ApkArchive neverOpened;  // destruction without open releases nothing
}

// Both entries carry the same name but different classes, so the class name that comes back shows
// which of the two was opened.
TEST(ApkArchiveTest, OpenClassesDexOpensTheEarlierOfTwo) {
  ZipTestArchive z;
  z.entries.push_back(Entry("classes.dex", DexWithClasses({"Lfirst/One;"})));
  z.add("res/x.txt", "x");
  z.entries.push_back(Entry("classes.dex", DexWithClasses({"Lsecond/Two;"}), 0));
  OpenApk o(z.build());
  ASSERT_EQ(o.status, kApkOk);

  long handles[5] = {};
  // Handles come in the order of the entries, and the first equals what findEntry returns.
  ASSERT_EQ(o.apk.findEntries("classes.dex", handles, 5), 2);
  EXPECT_EQ(handles[0], o.apk.zip.findEntry("classes.dex"));
  // The result counts the handles written, so it is capped by the array's capacity. With room for
  // 1 it returns 1, although two entries match.
  EXPECT_EQ(o.apk.findEntries("classes.dex", handles, 1), 1);

  DexFile* dex = nullptr;
  ASSERT_EQ(o.apk.openClassesDex(&dex), kApkOk);
  // The caller receives the archive's own DEX object, and that object reads straight from the
  // archive's mapping. Both are replaced by the next successful open.
  EXPECT_EQ(dex, o.apk.dex);
  EXPECT_EQ(dex->baseAddr, o.apk.dexMapping.addr);
  std::vector<std::string> names;
  ASSERT_EQ(o.apk.getClassNames(&names), kApkOk);
  EXPECT_EQ(names, std::vector<std::string>{"first.One"});

  ASSERT_EQ(o.apk.findEntries("classes.dex", handles, 5), 2);
  std::string digest;
  // Opening by handle is the way to reach the second entry, since a lookup by name stops at the
  // first. It takes over as the current DEX, which the next listing shows.
  ASSERT_EQ(o.apk.openDexEntry(handles[1], &digest, true), kApkOk);
  names.clear();
  ASSERT_EQ(o.apk.getClassNames(&names), kApkOk);
  EXPECT_EQ(names, std::vector<std::string>{"second.Two"});
}

// Each case is a single-entry archive that opens without trouble, so the status tells at which
// step of the DEX open it stopped: lookup, mapping, extraction or parsing.
TEST(ApkArchiveTest, OpenClassesDexStatuses) {
  std::vector<uint8_t> dex = DexWithClasses({"La;"});
  struct Case {
    const char* what;
    ZipTestEntry entry;
    int expected;
  };
  // The entry is marked with ZIP method 12, bzip2, while the archive reads only stored and
  // deflated data.
  ZipTestEntry method12 = Bzip2Entry("classes.dex", dex);
  ZipTestEntry truncatedDeflate = Entry("classes.dex", dex, 8);
  // Raw data is used so that the compressed stream can be cut in half while the declared sizes
  // still describe the full image. Inflation then runs out of input before the end of the stream.
  truncatedDeflate.useRawData = true;
  truncatedDeflate.rawData = apkscan_test::RawDeflate(dex);
  truncatedDeflate.rawData.resize(truncatedDeflate.rawData.size() / 2);
  ZipTestEntry wrongSize = Entry("classes.dex", dex, 8);
  wrongSize.overrideUncompSize = true;
  // The stream inflates to dex.size() bytes, one fewer than declared. The lengths must be equal,
  // so even one missing byte fails the open.
  wrongSize.uncompSize = static_cast<uint32_t>(dex.size() + 1);
  ZipTestEntry hugeSize = Entry("classes.dex", dex, 8);
  hugeSize.overrideUncompSize = true;
  hugeSize.uncompSize = 0xFFFFFFFFu;
  std::vector<uint8_t> dex37 = dex;
  // The DEX magic is "dex", a line feed, then three version digits and a zero, so index 6 is the
  // last digit and the version becomes 037.
  dex37[6] = '7';
  Case cases[] = {
      {"absent", Entry("classes.dex.bak", dex), kApkEntryAbsent},
      {"empty entry", Entry("classes.dex", {}, 0), kApkMappingFailed},
      {"not a DEX image", Entry("classes.dex", Bytes("PK plain text, no dex magic here at all....")), kApkBadDex},
      {"version 037", Entry("classes.dex", dex37), kApkBadDex},
      {"method 12", method12, kApkFailure},
      {"truncated deflate data", truncatedDeflate, kApkFailure},
      {"declared size one too many", wrongSize, kApkFailure},
      {"declared size 4 GiB", hugeSize, kApkFailure},
      {"good", Entry("classes.dex", dex), kApkOk},
  };
  for (const Case& c : cases) {
    ZipTestArchive z;
    z.entries.push_back(c.entry);
    OpenApk o(z.build());
    ASSERT_EQ(o.status, kApkOk) << c.what;
    DexFile* out = nullptr;
    EXPECT_EQ(o.apk.openClassesDex(&out), c.expected) << c.what;
    // The output pointer and the archive's own current DEX must agree: both are set on success and
    // both stay null on every failing case.
    EXPECT_EQ(out != nullptr, c.expected == kApkOk) << c.what;
    EXPECT_EQ(o.apk.dex != nullptr, c.expected == kApkOk) << c.what;
  }
}

// An empty entry fails where its image would be mapped (-4), before its data
// is looked at: also when the directory's compressed size runs past the end
// of the file, which only the extraction would refuse. Both forms of the open.
TEST(ApkArchiveTest, EmptyEntryFailsAtTheMappingWhateverItsCompressedSize) {
  // Method 0 is stored and 8 is deflated. Both must give the same status, so the check for an
  // empty entry may not depend on the method.
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    ZipTestArchive z;
    z.entries.push_back(Entry("classes.dex", {}, method));
    apkscan_test::ZipTestLayout layout;
    std::vector<uint8_t> bytes = z.build(&layout);
    // Offset of the compressed size in a central directory record: the 4-byte signature, six
    // 2-byte fields and the 4-byte CRC-32 come before it, 4 + 12 + 4 = 20.
    constexpr size_t kCentralCompSize = 20;
    // Written into the finished bytes, since the layout gives the record's position only after
    // building. The new size is far beyond the file, while the uncompressed size stays 0, and it
    // is the latter that must decide.
    PutU32(&bytes, layout.centralOffsets[0] + kCentralCompSize, 0xFFFFFFF0u);
    OpenApk o(bytes);
    ASSERT_EQ(o.status, 0);
    const ZipSlotHandle h = o.apk.zip.findEntry("classes.dex");
    DexFile* out = nullptr;
    EXPECT_EQ(o.apk.openClassesDex(&out), -4);
    EXPECT_EQ(o.apk.openDexEntry(h, nullptr, true), -4);
    EXPECT_EQ(o.apk.openDexEntryTwoPass(h, nullptr, true), -4);
  }
}

// A current DEX is either the one last opened with success or none at all. An open that gets as
// far as replacing it and then fails must not leave the old one in place, or listings would
// describe the wrong entry.
TEST(ApkArchiveTest, FailedOpenDexEntryLeavesNoCurrentDex) {
  std::vector<uint8_t> dex = DexWithClasses({"La;"});
  ZipTestArchive z;
  z.entries.push_back(Entry("classes.dex", dex));
  z.entries.push_back(Entry("classes2.dex", Bytes("not a dex image, but long enough to look at")));
  z.entries.push_back(Entry("empty.dex", {}, 0));
  OpenApk o(z.build());
  ASSERT_EQ(o.status, kApkOk);
  const ZipSlotHandle good = o.apk.zip.findEntry("classes.dex");
  std::vector<std::string> names;
  EXPECT_EQ(o.apk.getClassNames(&names), kApkFailure) << "nothing loaded yet";
  EXPECT_EQ(o.apk.getDexStrings(&names), kApkFailure);

  for (const char* failing : {"classes2.dex", "empty.dex"}) {
    std::string digest = "untouched";
    // The good entry is loaded again in every round, so that the failing open which follows has a
    // current DEX to drop.
    ASSERT_EQ(o.apk.openDexEntry(good, &digest, false), kApkOk);
    EXPECT_EQ(digest, "untouched") << "no digest unless asked";
    EXPECT_NE(o.apk.openDexEntry(o.apk.zip.findEntry(failing), &digest, true), kApkOk);
    // A digest was asked for this time, but a failed open leaves the caller's text alone.
    EXPECT_EQ(digest, "untouched");
    EXPECT_EQ(o.apk.dex, nullptr);
    EXPECT_EQ(o.apk.getClassNames(&names), kApkFailure) << failing;
    EXPECT_EQ(o.apk.getDexStrings(&names), kApkFailure) << failing;
  }

  // An invalid handle fails before anything is released.
  ASSERT_EQ(o.apk.openDexEntry(good, nullptr, false), kApkOk);
  // Kept to show by pointer identity that a bad handle leaves the current DEX untouched, unlike a
  // valid handle whose entry cannot be loaded.
  DexFile* before = o.apk.dex;
  // Zero is never a valid handle, and a number well past the table is refused in the same way.
  // Both must be caught before the handle is used to look anything up.
  EXPECT_EQ(o.apk.openDexEntry(0, nullptr, true), kApkFailure);
  EXPECT_EQ(o.apk.openDexEntry(good + 100000, nullptr, true), kApkFailure);
  EXPECT_EQ(o.apk.dex, before);
  EXPECT_EQ(o.apk.getClassNames(&names), kApkOk);
}

TEST(ApkArchiveTest, OpenDexEntryDigestIsSha1OfTheEntryBytes) {
  std::vector<uint8_t> dex = DexWithClasses({"La;", "Lb;"});
  ZipTestArchive z;
  z.entries.push_back(Entry("classes.dex", dex));
  OpenApk o(z.build());
  ASSERT_EQ(o.status, kApkOk);
  std::string expected;
  Sha1Base64(&expected, dex.data(), static_cast<uint32_t>(dex.size()));
  // Preset to other text to show that the digest replaces the string and is not appended to it.
  std::string digest = "previous text";
  ASSERT_EQ(o.apk.openDexEntry(o.apk.zip.findEntry("classes.dex"), &digest, true), kApkOk);
  EXPECT_EQ(digest, expected);
  EXPECT_EQ(digest.size(), 28u);
  // The mapping begins with the first byte of the entry. The length is given explicitly because a
  // DEX image contains zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.apk.dexMapping.addr), dex.size()), Str(dex));
}

// The one-pass openDexEntry against the two-pass form it replaced, on
// stored and deflated entries, sound and broken, small and spanning many
// inflation pieces and huge pages: the same status, current DEX, digest
// (asked for or not, under every SHA-1 implementation here) and image bytes.
TEST(ApkArchiveTest, OpenDexEntryEqualsTwoPassForm) {
  std::vector<std::string> descriptors;
  // The running number keeps each descriptor distinct while the packages repeat: i = 97 gives
  // "Lcom/example/m0/C97;", the same package as i = 0.
  for (int i = 0; i < 60000; ++i) descriptors.push_back("Lcom/example/m" + std::to_string(i % 97) + "/C" + std::to_string(i) + ";");
  const std::vector<uint8_t> large = DexWithClasses(descriptors);  // several MiB
  // Guards the purpose of the test: at 3 MiB or less the image might no longer span several of the
  // pieces the extraction works in.
  ASSERT_GT(large.size(), size_t{3} << 20);
  const std::vector<uint8_t> small = DexWithClasses({"La;", "Lb/C;"});
  ZipTestArchive z;
  for (uint16_t method : {0, 8}) {
    // The prefix makes the names unique over both methods, so that each entry can be found by name
    // later.
    const std::string m = method == 0 ? "stored-" : "deflated-";
    z.entries.push_back(Entry(m + "large", large, method));
    z.entries.push_back(Entry(m + "small", small, method));
    z.entries.push_back(Entry(m + "empty", {}, method));
    z.entries.push_back(Entry(m + "not-dex", Bytes("no dex magic in these bytes, only text......"), method));
    ZipTestEntry longer = Entry(m + "declared-longer", small, method);
    longer.overrideUncompSize = true;
    longer.uncompSize = static_cast<uint32_t>(small.size() + 1);
    z.entries.push_back(longer);
    ZipTestEntry shorter = Entry(m + "declared-shorter", large, method);
    shorter.overrideUncompSize = true;
    // Here the data holds one byte more than declared, the reverse of the case above. The final
    // count of successful opens shows that both mismatches are refused for both methods.
    shorter.uncompSize = static_cast<uint32_t>(large.size() - 1);
    z.entries.push_back(shorter);
  }
  ZipTestEntry huge = Entry("declared-4gib", small, 8);
  huge.overrideUncompSize = true;
  huge.uncompSize = 0xFFFFFFFFu;
  z.entries.push_back(huge);
  ZipTestEntry truncated = Entry("truncated", large, 8);
  truncated.useRawData = true;
  truncated.rawData = apkscan_test::RawDeflate(large);
  truncated.rawData.resize(truncated.rawData.size() * 3 / 4);
  z.entries.push_back(truncated);
  // Copied for its raw-data setting and its declared size; the stream itself is then replaced by a
  // full one, so that only the damage below makes it fail.
  ZipTestEntry corrupt = truncated;
  corrupt.name = "corrupt";
  corrupt.rawData = apkscan_test::RawDeflate(large);
  // Exclusive-or with a nonzero value changes every one of the 64 bytes. Starting at a third of
  // the stream lets inflation produce output before it meets the damage.
  for (size_t i = corrupt.rawData.size() / 3; i < corrupt.rawData.size() / 3 + 64; ++i) corrupt.rawData[i] ^= 0xA7;
  z.entries.push_back(corrupt);
  z.entries.push_back(Bzip2Entry("method-12", small));
  // Two archives over identical bytes are needed because each holds only one current DEX, and the
  // two results have to be in memory together to be compared. Equal bytes also give equal handles,
  // which the loop asserts.
  OpenApk fast(z.build());
  OpenApk reference(z.build());
  ASSERT_EQ(fast.status, kApkOk);
  ASSERT_EQ(reference.status, kApkOk);

  Sha1Implementation implementations[4];
  const int count = Sha1AvailableImplementations(implementations, 4);
  int opened = 0;
  for (int k = 0; k < count; ++k) {
    // Forces one SHA-1 implementation for both archives, so a digest that is wrong in only one of
    // them still shows up against the other form.
    ASSERT_TRUE(Sha1ForceImplementationForTesting(implementations[k]));
    for (const ZipTestEntry& e : z.entries) {
      for (bool wantDigest : {true, false}) {
        SCOPED_TRACE(e.name + (wantDigest ? " with digest " : " without digest ") +
                     Sha1ImplementationName(implementations[k]));
        const ZipSlotHandle h = fast.apk.zip.findEntry(e.name.c_str());
        ASSERT_EQ(h, reference.apk.zip.findEntry(e.name.c_str()));
        std::string fastDigest = "previous";
        std::string referenceDigest = "previous";
        const int status = fast.apk.openDexEntry(h, &fastDigest, wantDigest);
        EXPECT_EQ(status, reference.apk.openDexEntryTwoPass(h, &referenceDigest, wantDigest));
        EXPECT_EQ(fastDigest, referenceDigest);
        EXPECT_EQ(fast.apk.dex != nullptr, reference.apk.dex != nullptr);
        // After a failure only the status, the digest text and the absence of a DEX can be
        // compared, as there is no image to look at.
        if (status != 0) continue;
        ++opened;
        ASSERT_EQ(fast.apk.dexMapping.length, reference.apk.dexMapping.length);
        EXPECT_EQ(std::memcmp(fast.apk.dexMapping.addr, reference.apk.dexMapping.addr,
                              static_cast<size_t>(fast.apk.dexMapping.length)),
                  0);
        EXPECT_EQ(fast.apk.dex->baseAddr, fast.apk.dexMapping.addr);
        // Only the plain large and small entries get this far, so the name is enough to choose the
        // source image. Comparing with it catches an error that both forms share.
        const std::vector<uint8_t>& bytes = e.name.find("large") != std::string::npos ? large : small;
        ASSERT_EQ(fast.apk.dexMapping.length, bytes.size());
        EXPECT_EQ(std::memcmp(fast.apk.dexMapping.addr, bytes.data(), bytes.size()), 0);
        if (wantDigest) {
          std::string expected;
          Sha1Base64(&expected, bytes.data(), static_cast<uint32_t>(bytes.size()));
          EXPECT_EQ(fastDigest, expected);
        }
        std::vector<std::string> fastNames;
        std::vector<std::string> referenceNames;
        EXPECT_EQ(fast.apk.getClassNames(&fastNames), reference.apk.getClassNames(&referenceNames));
        EXPECT_EQ(fastNames, referenceNames);
      }
    }
  }
  // Gives the choice of implementation back to the library, so that tests running later in this
  // process do not inherit the last forced one.
  Sha1ClearForcedImplementationForTesting();
  // Two sizes, two methods and two digest settings make 8 successful opens for each
  // implementation. Without the count, a pair of forms that both failed everywhere would still
  // agree and pass.
  EXPECT_EQ(opened, count * 8);  // large and small, stored and deflated, with and without digest
}

TEST(ApkArchiveTest, ReadEntry) {
  ZipTestArchive z;
  // The length 5 keeps both zero bytes, so a read that treats the data as zero-terminated text
  // would return only "a".
  const std::string withZeros("a\0b\0c", 5);
  z.add("stored", withZeros, 0);
  z.add("deflated", std::string(5000, 'q') + "end", 8);
  z.add("empty", "", 0);
  z.add("AndroidManifest.xml", std::string("\x03\x00\x08\x00", 4) + "binary", 8);
  ZipTestEntry method12 = Bzip2Entry("method12", Bytes("abc"));
  z.entries.push_back(method12);
  ZipTestEntry bomb = Entry("bomb", Bytes("tiny"), 8);
  // Four bytes of content are declared as nearly 4 GiB. The read has to fail and still leave a
  // pointer that can be passed to delete[].
  bomb.overrideUncompSize = true;
  bomb.uncompSize = 0xFFFFFFFFu;
  z.entries.push_back(bomb);
  OpenApk o(z.build());
  ASSERT_EQ(o.status, kApkOk);

  // A junk pointer that must be overwritten; if readEntry left it alone, the delete[] would act on
  // address 1.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  int64_t length = -5;
  ASSERT_EQ(o.apk.readEntry(&data, &length, "stored"), kApkOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), withZeros);
  // readEntry hands over an array that the caller owns and must release with delete[].
  delete[] data;

  struct Case {
    const char* name;
    int status;
    std::string text;  // expected string after readEntryString from "before"
  } cases[] = {
      {"stored", kApkOk, withZeros},
      {"deflated", kApkOk, std::string(5000, 'q') + "end"},
      {"empty", kApkOk, "before"},
      {"absent", kApkFailure, "before"},
      {"method12", kApkFailure, "before"},
      {"bomb", kApkFailure, "before"},
      {"Stored", kApkFailure, "before"},
  };
  // Some rules of the table are easy to miss. An empty entry reads with success yet leaves the
  // string at "before". A missing name is a plain failure here, not "entry absent". Names are
  // compared with case, so "Stored" is not found.
  for (const Case& c : cases) {
    std::string out = "before";
    EXPECT_EQ(o.apk.readEntryString(&out, c.name), c.status) << c.name;
    EXPECT_EQ(out, c.text) << c.name;
    data = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(o.apk.readEntry(&data, &length, c.name), c.status) << c.name;
    delete[] data;  // the caller deletes on failure too; null when nothing was made
  }

  std::string manifest;
  EXPECT_EQ(o.apk.readManifest(&manifest), kApkOk);
  EXPECT_EQ(manifest, std::string("\x03\x00\x08\x00", 4) + "binary");
}

TEST(ApkArchiveTest, ManifestDexDigest) {
  // A base64 SHA-1 digest is 28 characters long, and the lookup copies exactly that many. The
  // cases use this length as the boundary: 27 characters before the end of the entry fail, 28
  // succeed.
  const std::string d28 = "0123456789abcdefghijklmnopq=";  // 28 characters
  ASSERT_EQ(d28.size(), 28u);
  // The search takes the first "classes.dex" followed by CR LF, wherever in a line it stands, and
  // needs "SHA1-Digest: " right after it. So "lib/classes.dex" can win over the real section, and
  // when another attribute follows the first hit, the later correct section is not tried. The
  // search stops at a zero byte, and the 28 characters are not checked to be base64.
  struct Case {
    const char* what;
    std::string manifest;
    int status;
    std::string digest;
  } cases[] = {
      {"digest ends the entry", "Manifest-Version: 1.0\r\n\r\nName: classes.dex\r\nSHA1-Digest: " + d28, kApkOk,
       d28},
      {"digest then more lines",
       "Name: classes.dex\r\nSHA1-Digest: " + d28 + "\r\n\r\nName: x\r\nSHA1-Digest: zz\r\n", 0, d28},
      {"27 characters", "Name: classes.dex\r\nSHA1-Digest: " + d28.substr(0, 27), kApkFailure, ""},
      {"attribute name only", "Name: classes.dex\r\nSHA1-Digest: ", kApkFailure, ""},
      {"line end only", "Name: classes.dex\r\n", kApkFailure, ""},
      {"LF line ends", "Name: classes.dex\nSHA1-Digest: " + d28 + "\n", kApkFailure, ""},
      {"SHA-256", "Name: classes.dex\r\nSHA-256-Digest: " + d28 + "abcdefghijklmnop\r\n", kApkFailure, ""},
      {"no section", "Manifest-Version: 1.0\r\n", kApkFailure, ""},
      {"empty manifest", "", kApkFailure, ""},
      {"first occurrence ends a longer name",
       "Name: lib/classes.dex\r\nSHA1-Digest: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n"
       "Name: classes.dex\r\nSHA1-Digest: " + d28 + "\r\n",
       kApkOk, "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"first occurrence followed by another attribute",
       "Name: lib/classes.dex\r\nSHA-256-Digest: AAAA\r\n\r\n"
       "Name: classes.dex\r\nSHA1-Digest: " + d28 + "\r\n",
       kApkFailure, ""},
      {"zero byte ends the search",
       std::string("Name: a\0\r\n", 10) + "Name: classes.dex\r\nSHA1-Digest: " + d28, kApkFailure, ""},
      {"not base64 is copied as it stands", "classes.dex\r\nSHA1-Digest: " + std::string(28, '!'), kApkOk,
       std::string(28, '!')},
  };
  for (const Case& c : cases) {
    ZipTestArchive z;
    // Deflated, so the text has to pass through extraction before it is searched.
    z.add("META-INF/MANIFEST.MF", c.manifest, 8);
    OpenApk o(z.build());
    ASSERT_EQ(o.status, kApkOk) << c.what;
    std::string out = "untouched";
    EXPECT_EQ(o.apk.getManifestDexDigest(&out), c.status) << c.what;
    // The output is written only on success; each failure, whatever its cause, leaves the marker
    // in place.
    EXPECT_EQ(out, c.status == kApkOk ? c.digest : "untouched") << c.what;
  }

  ZipTestArchive absent;
  // The signature file holds text that would match, but only META-INF/MANIFEST.MF is consulted, so
  // the answer is "entry absent".
  absent.add("META-INF/CERT.SF", "Name: classes.dex\r\nSHA1-Digest: " + d28);
  OpenApk o(absent.build());
  std::string out = "untouched";
  EXPECT_EQ(o.apk.getManifestDexDigest(&out), kApkEntryAbsent);
  EXPECT_EQ(out, "untouched");

  ZipTestArchive unreadable;
  // The manifest is there but cannot be extracted, which is a failure and not an absence. Callers
  // can therefore tell an APK without a manifest from one that cannot be read.
  ZipTestEntry e = Bzip2Entry("META-INF/MANIFEST.MF", Bytes("classes.dex\r\nSHA1-Digest: " + d28));
  unreadable.entries.push_back(e);
  OpenApk u(unreadable.build());
  EXPECT_EQ(u.apk.getManifestDexDigest(&out), kApkFailure);
  EXPECT_EQ(out, "untouched");
}

TEST(ApkArchiveTest, ClassNamesFromDescriptors) {
  const std::vector<std::string> descriptors = {
      "Lcom/a/B;", "L;", "Lcom/a/NoSemicolon", "L", "I", "[Lcom/x/Y;", "Lx;", "Ldollar$Inner;",
      std::string("Lbad\xC3\xA9/\xED\xA0\x80;"),
  };
  // The leading "L" and the trailing ";" are dropped only as a pair, so "L" and
  // "Lcom/a/NoSemicolon" keep their first letter while "L;" becomes empty. Slashes turn into dots
  // in all forms, arrays included. Other bytes pass unchanged, even those that are not valid
  // UTF-8.
  const std::vector<std::string> expected = {
      "com.a.B", "", "Lcom.a.NoSemicolon", "L", "I", "[Lcom.x.Y;", "x", "dollar$Inner",
      std::string("bad\xC3\xA9.\xED\xA0\x80"),
  };
  DexApk d(DexWithClasses(descriptors));
  ASSERT_EQ(d.dexStatus, kApkOk);
  std::vector<std::string> names;
  ASSERT_EQ(d.apk.getClassNames(&names), kApkOk);
  EXPECT_EQ(names, expected);
}

// A DEX with three classes whose header or tables a case damages; the damage
// must pass the shallow parse and be caught by the collectors.
TEST(ApkArchiveTest, ClassNameBoundChecks) {
  DexBuilder b;
  b.addClass("Lone;");
  b.addClass("Ltwo;");
  b.addClass("Lthree;");
  // The undamaged image is kept, and each case patches one 32-bit value in a copy, so a failure
  // can be traced to that value alone.
  const std::vector<uint8_t> good = b.build();
  // Positions are read from the built header and not written as constants, so the cases stay right
  // if the builder lays out its tables in another way.
  const uint32_t typeIdsSize = GetU32(good, DexBuilder::kTypeIdsSize);
  const uint32_t classDefsOff = GetU32(good, DexBuilder::kClassDefsOff);
  const uint32_t typeIdsOff = GetU32(good, DexBuilder::kTypeIdsOff);
  const uint32_t stringIdsOff = GetU32(good, DexBuilder::kStringIdsOff);
  const uint32_t dataOff = GetU32(good, DexBuilder::kDataOff);
  const uint32_t size = static_cast<uint32_t>(good.size());

  // Items have fixed sizes: 32 bytes for a class definition, 4 for a type or string id. The third
  // class thus starts at classDefsOff + 64. A table at size - 64 has room for two of the three
  // classes. A class count of 0x08000000 times 32 is 0x100000000, which is 0 in 32 bits, so the
  // size check must be made in wider arithmetic.
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t filledBefore;  // names filled before the failing item
  } cases[] = {
      {"class_idx equal to type_ids_size", classDefsOff + 32 * 2, typeIdsSize, 2},
      {"class_idx 0xFFFFFFFF", classDefsOff, 0xFFFFFFFFu, 0},
      {"class_defs_size too large for the image", DexBuilder::kClassDefsSize, 0x08000000u, 0},
      {"class_defs_size 0xFFFFFFFF", DexBuilder::kClassDefsSize, 0xFFFFFFFFu, 0},
      {"class_defs_off past the image", DexBuilder::kClassDefsOff, 0xFFFFFFF0u, 0},
      {"class_defs table ends past the image", DexBuilder::kClassDefsOff, size - 64, 0},
      {"type_ids_off past the image", DexBuilder::kTypeIdsOff, 0xFFFFFFFCu, 0},
      {"type_ids table near the end", DexBuilder::kTypeIdsOff, size - 2, 0},
      {"descriptor_idx equal to string_ids_size", typeIdsOff + 4, 3, 1},
      {"string_ids_off past the image", DexBuilder::kStringIdsOff, 0xFFFFFFFFu, 0},
      {"string data before the data section", stringIdsOff + 4, dataOff - 1, 1},
      {"string data at the section end", stringIdsOff + 8, size, 2},
      {"string data past the image", stringIdsOff, 0xFFFFFFF0u, 0},
      {"data section past the image", DexBuilder::kDataSize, size, 0},
      {"data_off + data_size wraps in 32 bits", DexBuilder::kDataOff, 0xFFFFFFF0u, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    PutU32(&image, c.offset, c.value);
    DexApk d(image);
    // The DEX open must succeed first; otherwise the listing would fail for want of a DEX and the
    // bound check would not be reached.
    ASSERT_EQ(d.dexStatus, kApkOk) << c.what;
    std::vector<std::string> names;
    EXPECT_EQ(d.apk.getClassNames(&names), kApkBadBounds) << c.what;
    // The second condition keeps the index in range when the listing failed before it sized the
    // vector. Names converted before the bad item must not be cleared.
    for (size_t i = 0; i < c.filledBefore && i < names.size(); ++i) {
      EXPECT_FALSE(names[i].empty()) << c.what << " element " << i << " stays filled";
    }
  }
}

// The listings as views give the statuses and the bytes of the listings as
// strings: over every DEX of every fixture APK, over descriptors of every
// shape, and over images whose tables a case damages.
void ExpectViewsEqualStrings(ApkArchive& apk, const std::string& what) {
  std::vector<std::string> names, strings;
  std::vector<std::string_view> nameViews, stringViews;
  // Backing storage for the converted class names that the name views refer to, so it has to live
  // as long as nameViews is read.
  std::vector<char> arena;
  const int nameStatus = apk.getClassNames(&names);
  ASSERT_EQ(nameStatus, apk.getClassNameViews(&nameViews, &arena)) << what;
  if (nameStatus == 0) {
    ASSERT_EQ(names.size(), nameViews.size()) << what;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i], nameViews[i]) << what << " name " << i;
      // Reads the byte just after the view on purpose: each name is followed by a zero that its
      // size does not count, so its data pointer can serve as a C string.
      EXPECT_EQ('\0', nameViews[i].data()[nameViews[i].size()]) << what << " name " << i;
    }
  } else {
    // On failure the views are left empty, while the string form may hold the names converted
    // before the bad item. Only the statuses are therefore comparable.
    EXPECT_TRUE(nameViews.empty()) << what;
  }
  // Run whatever the first status was, since damaged class tables can leave the string table
  // readable.
  const int stringStatus = apk.getDexStrings(&strings);
  ASSERT_EQ(stringStatus, apk.getDexStringViews(&stringViews)) << what;
  if (stringStatus == 0) {
    ASSERT_EQ(strings.size(), stringViews.size()) << what;
    for (size_t i = 0; i < strings.size(); ++i) EXPECT_EQ(strings[i], stringViews[i]) << what << " string " << i;
  } else {
    EXPECT_TRUE(stringViews.empty()) << what;
  }
}

TEST(ApkArchiveTest, ListingsAsViewsEqualTheListingsAsStrings) {
  int dexes = 0;
  for (const auto& file : std::filesystem::directory_iterator(APKSCAN_FIXTURE_DIR)) {
    if (file.path().extension() != ".apk") continue;
    ApkArchive apk;
    // Some fixtures are malformed on purpose and do not open; they have no listings to compare.
    if (apk.open(file.path().string()) != 0) continue;
    long handles[8];
    const int n = apk.findEntries("classes.dex", handles, 8);
    for (int i = 0; i < n; ++i) {
      std::string digest;
      if (apk.openDexEntry(handles[i], &digest, false) != 0) continue;
      ++dexes;
      ExpectViewsEqualStrings(apk, file.path().filename().string());
    }
  }
  // Both loops skip quietly, so this count keeps the test from passing when the directory is empty
  // or nothing in it opens.
  EXPECT_GT(dexes, 10);

  DexBuilder b;
  for (const char* d : {"Lcom/a/B;", "L;", "Lcom/a/NoSemicolon", "L", "I", "[Lcom/x/Y;", "Lx;", "L/a//b/;"}) {
    b.addClass(d);
  }
  // Lengths of 63, 64 and 300 lie on both sides of the limit at which a string is returned empty,
  // so the two forms must agree on that cut too.
  b.strings.push_back(std::string(63, 'x'));
  b.strings.push_back(std::string(64, 'y'));
  b.strings.push_back(std::string(300, 'z'));
  const std::vector<uint8_t> good = b.build();
  {
    DexApk d(good);
    ASSERT_EQ(d.dexStatus, kApkOk);
    ExpectViewsEqualStrings(d.apk, "descriptors of every shape");
  }
  for (size_t offset : {DexBuilder::kClassDefsSize, DexBuilder::kClassDefsOff, DexBuilder::kTypeIdsOff,
                        DexBuilder::kStringIdsOff, DexBuilder::kDataSize, DexBuilder::kStringIdsSize}) {
    // Zero and one give empty or misplaced tables, 0xFFFFFFF0 lies far past the image, and size -
    // 4 leaves room for just one 4-byte item before the end.
    for (uint32_t value : {0u, 1u, 0xFFFFFFF0u, static_cast<uint32_t>(good.size() - 4)}) {
      std::vector<uint8_t> image = good;
      PutU32(&image, offset, value);
      DexApk d(image);
      // Some of these values are already refused when the DEX is opened, and then there is nothing
      // to list.
      if (d.dexStatus != 0) continue;
      ExpectViewsEqualStrings(d.apk, "field " + std::to_string(offset) + " = " + std::to_string(value));
    }
  }
  ApkArchive none;
  // An archive that was not opened has no current DEX, and both forms must report this in the same
  // way.
  ExpectViewsEqualStrings(none, "no DEX");
}

TEST(ApkArchiveTest, StringDataMustEndInsideTheDataSection) {
  // The last string is the last thing in the data section; cutting the
  // section short removes its terminating zero, then its length prefix.
  DexBuilder b;
  b.addClass("La;");
  // 200 does not fit in 7 bits: the low bits are 72, written with the continuation bit as 0xC8,
  // and the rest is 1, giving the two bytes C8 01.
  b.strings.push_back(std::string(200, 'x'));  // two-byte ULEB128 length
  std::vector<uint8_t> image = b.build();
  const uint32_t dataOff = GetU32(image, DexBuilder::kDataOff);
  // String ids are 4-byte offsets. Index 0 is the class descriptor, so the entry at +4 belongs to
  // the long string.
  const uint32_t lastString = GetU32(image, GetU32(image, DexBuilder::kStringIdsOff) + 4);
  ASSERT_EQ(image[lastString] & 0x80, 0x80);
  // The three ends fall after the first length byte, after the whole length prefix, and after the
  // 200 characters but before their terminating zero.
  for (uint32_t end : {lastString + 1, lastString + 2, lastString + 2 + 200}) {
    // Only the declared section size shrinks. The image keeps its length, so the bytes are still
    // present and just the section limit can stop the read.
    PutU32(&image, DexBuilder::kDataSize, end - dataOff);
    DexApk d(image);
    ASSERT_EQ(d.dexStatus, kApkOk);
    std::vector<std::string> strings;
    // The string is over the length limit and would come back empty anyway, so this also shows
    // that bounds are checked before a string is passed over for its length.
    EXPECT_EQ(d.apk.getDexStrings(&strings), kApkBadBounds) << end - lastString;
  }
  // Two prefix bytes, 200 characters and one zero, 203 bytes in all, is the smallest size that
  // holds the string.
  PutU32(&image, DexBuilder::kDataSize, lastString + 2 + 200 + 1 - dataOff);
  DexApk d(image);
  std::vector<std::string> strings;
  EXPECT_EQ(d.apk.getDexStrings(&strings), kApkOk);
  std::vector<std::string> names;
  EXPECT_EQ(d.apk.getClassNames(&names), kApkOk);

  // A ULEB128 that never ends runs into the end of the section.
  std::vector<uint8_t> endless = b.build();
  const uint32_t first = GetU32(endless, GetU32(endless, DexBuilder::kStringIdsOff) + 4);
  // In ULEB128 a set high bit says that another byte follows, so with 0x80 up to the end the
  // length has no last byte and decoding has to stop at the section limit.
  std::fill(endless.begin() + first, endless.end(), 0x80);
  DexApk e(endless);
  ASSERT_EQ(e.dexStatus, kApkOk);
  EXPECT_EQ(e.apk.getDexStrings(&strings), kApkBadBounds);
}

TEST(ApkArchiveTest, DexStringLimits) {
  DexBuilder b;
  b.addClass("La;");
  b.strings.push_back(std::string(63, 'k'));
  b.strings.push_back(std::string(64, 'd'));
  b.strings.push_back("");
  // With the four strings above there are 25004, about 5000 more than the listing returns.
  for (int i = 0; i < 25000; ++i) b.strings.push_back("s" + std::to_string(i));
  DexApk d(b.build());
  ASSERT_EQ(d.dexStatus, kApkOk);
  std::vector<std::string> strings;
  ASSERT_EQ(d.apk.getDexStrings(&strings), kApkOk);
  // The listing is cut without an error: too many strings is still a success.
  ASSERT_EQ(strings.size(), 20000u);
  EXPECT_EQ(strings[0], "La;");
  EXPECT_EQ(strings[1], std::string(63, 'k'));
  EXPECT_EQ(strings[2], "") << "64 bytes or more leaves the element empty";
  EXPECT_EQ(strings[3], "");
  EXPECT_EQ(strings[4], "s0");
  // Four strings come before "s0", so index n holds "s" followed by n - 4. The empty elements at 2
  // and 3 keep their places, so an index in the result is still the DEX string index.
  EXPECT_EQ(strings[19999], "s19995");

  // A damaged string beyond the first 20000 is never looked at.
  std::vector<uint8_t> image = b.build();
  PutU32(&image, GetU32(image, DexBuilder::kStringIdsOff) + 4 * 24000, 0xFFFFFFFFu);
  DexApk far(image);
  EXPECT_EQ(far.apk.getDexStrings(&strings), kApkOk);
  // The same image keeps its damage at 24000 and gets more at 100, inside the part that is read,
  // which turns success into a bounds error.
  PutU32(&image, GetU32(image, DexBuilder::kStringIdsOff) + 4 * 100, 0xFFFFFFFFu);
  DexApk near(image);
  EXPECT_EQ(near.apk.getDexStrings(&strings), kApkBadBounds);
  // A string count far beyond the image is cut to 20000 before anything is
  // read; a table that starts near the image's end fails at its first item
  // outside it.
  image = b.build();
  PutU32(&image, DexBuilder::kStringIdsSize, 0xFFFFFFFFu);
  DexApk huge(image);
  ASSERT_EQ(huge.dexStatus, kApkOk);
  // The real table has 25004 items, so the 20000 that are read all lie inside it despite the false
  // count.
  EXPECT_EQ(huge.apk.getDexStrings(&strings), kApkOk);
  EXPECT_EQ(strings.size(), 20000u);
  PutU32(&image, DexBuilder::kStringIdsOff, static_cast<uint32_t>(image.size() - 8));
  DexApk off(image);
  EXPECT_EQ(off.apk.getDexStrings(&strings), kApkBadBounds);
}

TEST(ApkArchiveTest, MatchZipEntry) {
  ZipTestArchive z;
  ZipTestEntry ab = Entry("lib/x.so", Bytes("payload"), 8);
  ab.overrideCrc = true;
  ab.crc = 171;  // hexadecimal ab
  z.entries.push_back(ab);
  ZipTestEntry big = Entry("res/big", Bytes("12345"), 0);
  big.overrideCrc = true;
  // The top bit is set. Sign extension to 64 bits would print ffffffffdeadbeef, and the comparison
  // would fail.
  big.crc = 0xDEADBEEFu;
  z.entries.push_back(big);
  ZipTestEntry zero = Entry("zero", Bytes(""), 0);
  z.entries.push_back(zero);  // CRC-32 of nothing is 0
  OpenApk o(z.build());
  ASSERT_EQ(o.status, kApkOk);

  // A size of -1 accepts any size and the CRC text "*" accepts any CRC. Otherwise the text must
  // equal the hexadecimal CRC without prefix or leading zeros, in either case: 171 matches "ab"
  // and "AB" but not "00ab" or "0xab". An empty text and "**" are not wildcards.
  struct Case {
    const char* name;
    int64_t size;
    const char* crc;
    bool expected;
  } cases[] = {
      {"lib/x.so", -1, "*", true},
      {"absent", -1, "*", false},
      {"lib/x.so", 7, "*", true},
      {"lib/x.so", 8, "*", false},
      {"lib/x.so", -1, "AB", true},
      {"lib/x.so", -1, "ab", true},
      {"lib/x.so", -1, "00ab", false},
      {"lib/x.so", -1, "0xab", false},
      {"lib/x.so", -1, "abc", false},
      {"lib/x.so", -1, "", false},
      {"lib/x.so", 7, "Ab", true},
      {"res/big", 5, "deadbeef", true},
      {"res/big", 5, "DEADBEEF", true},
      {"res/big", -1, "**", false},
      {"zero", 0, "0", true},
      {"zero", 0, "00", false},
      {"lib/x.s", -1, "*", false},
  };
  for (const Case& c : cases) {
    ZipEntryInfo e;
    e.name = c.name;
    e.size = c.size;
    e.crc = c.crc;
    EXPECT_EQ(o.apk.matchZipEntry(e), c.expected) << c.name << " " << c.size << " " << c.crc;
  }
  ZipEntryInfo embedded;
  embedded.name = "lib/x.so";
  // The five characters hold "ab", a zero and "zz", and the comparison stops at the zero. The size
  // is left at its default, which restricts nothing.
  embedded.crc = std::string("ab\0zz", 5);
  EXPECT_TRUE(o.apk.matchZipEntry(embedded)) << "compared as zero-terminated texts";
}

TEST(ApkArchiveTest, MatchZipEntryWhoseDataLiesPastTheEnd) {
  // A stored entry whose declared size makes its data reach the last byte of
  // the file: getEntryInfo delivers no size, the directory record still has one.
  apkscan_test::ZipTestLayout layout;
  ZipTestArchive last;
  ZipTestEntry e = Entry("a", Bytes("abcdef"), 0);
  last.entries.push_back(e);
  std::vector<uint8_t> b2 = last.build(&layout);
  // Declare the stored size as the rest of the file, so data + size reaches its end.
  uint32_t dataStart = layout.localOffsets[0] + 30 + 1;
  uint32_t declared = static_cast<uint32_t>(b2.size() - dataStart);
  // Offset 24 in a central directory record is the uncompressed size, right after the compressed
  // size at 20.
  apkscan_test::SetLe32(&b2, layout.centralOffsets[0] + 24, declared);
  OpenApk o(b2);
  ASSERT_EQ(o.status, kApkOk);
  int64_t len = 0;
  // First shows that getEntryInfo refuses this entry, so the match below cannot have got its size
  // from there.
  ASSERT_FALSE(o.apk.zip.getEntryInfo(o.apk.zip.findEntry("a"), nullptr, &len, nullptr, nullptr,
                                      nullptr, nullptr));
  ZipEntryInfo info;
  info.name = "a";
  info.size = declared;
  info.crc = "*";
  EXPECT_TRUE(o.apk.matchZipEntry(info));
  // Six is the true length of the content, yet it does not match: the size compared is the one
  // that the directory declares.
  info.size = 6;
  EXPECT_FALSE(o.apk.matchZipEntry(info));
}

TEST(ApkArchiveTest, ListZipEntries) {
  ZipTestArchive z;
  z.add("b.txt", "bbb");
  z.add("a.txt", "a");
  ZipTestEntry small = Entry("c", Bytes("x"), 0);
  small.overrideCrc = true;
  // A small CRC shows the padding: the listing writes at least four uppercase digits, "00AB",
  // whereas matchZipEntry compares with the form without leading zeros.
  small.crc = 0xAB;
  z.entries.push_back(small);
  // The stored name is 8 bytes long, and the listing reports it only up to the zero byte, as "d".
  ZipTestEntry withZero = Entry(std::string("d\0hidden", 8), Bytes("dd"), 0);
  z.entries.push_back(withZero);
  z.add("a.txt", "again");
  OpenApk o(z.build());
  ASSERT_EQ(o.status, kApkOk);
  // The vector starts with three elements, and the listing must replace them. Appending would give
  // 8 entries and not 5.
  std::vector<ZipEntryInfo> list(3);
  o.apk.listZipEntries(&list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].name, "a.txt");
  EXPECT_EQ(list[1].name, "a.txt");
  EXPECT_EQ(list[2].name, "b.txt");
  EXPECT_EQ(list[2].size, 3);
  EXPECT_EQ(list[3].name, "c");
  EXPECT_EQ(list[3].crc, "00AB");
  EXPECT_EQ(list[4].name, "d");
  EXPECT_EQ(list[4].size, 2);
  char crc[16];
  std::snprintf(crc, sizeof(crc), "%04X", static_cast<unsigned>(::crc32(0, reinterpret_cast<const Bytef*>("bbb"), 3)));
  EXPECT_EQ(list[2].crc, crc);
  std::vector<int64_t> aSizes = {list[0].size, list[1].size};
  // Both "a.txt" entries are listed, but their order between themselves is not fixed by a
  // comparison on names, so the two sizes are sorted before the check.
  std::sort(aSizes.begin(), aSizes.end());
  EXPECT_EQ(aSizes, (std::vector<int64_t>{1, 5}));
}


// ---- Fixture APKs made by the Android tools, checked against the tools' reports ----

namespace fixtures {

// Callers take an empty result to mean that a fixture has no such report.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = apkscan_test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Empty lines are kept and a final line feed adds no extra element: "a", an empty line and "b",
// each ended by a line feed, give three elements. This matters for lists of class names and
// strings, where an element may be empty and its position counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Compares the key together with its "=", so a key that is merely the beginning of a longer one
// does not match. For example the line "entry_count=12" gives "12". A key that is not listed gives
// an empty string, which the manifest test uses as an answer.
std::string Facts(const std::string& fixture, const std::string& key) {
  for (const std::string& line : Lines(ReadText(apkscan_test::FixturePath("expected/" + fixture + "/facts.txt")))) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "";
}

struct TsvEntry {
  std::string name;
  int64_t size;
  uint32_t crc;
  int method = 0;
  int64_t compressed = 0;
  int64_t localOffset = 0;
};

// The columns are name, method, compressed size, uncompressed size, CRC in hexadecimal and local
// header offset. Repeated names stay separate, in the order of the report.
std::vector<TsvEntry> Entries(const std::string& fixture) {
  std::vector<TsvEntry> out;
  std::vector<std::string> lines =
      Lines(ReadText(apkscan_test::FixturePath("expected/" + fixture + "/entries.tsv")));
  // Starts at 1 because the first line holds the column headings.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f;
    size_t start = 0;
    // Splits on every tab, so an empty field still counts and the later columns keep their
    // positions.
    for (;;) {
      size_t tab = lines[i].find('\t', start);
      f.push_back(lines[i].substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() < 6) continue;
    TsvEntry e{f[0], std::stoll(f[3]), static_cast<uint32_t>(std::stoul(f[4], nullptr, 16))};
    e.method = std::stoi(f[1]);
    e.compressed = std::stol(f[2]);
    e.localOffset = std::stol(f[5]);
    out.push_back(e);
  }
  return out;
}

const char* const kGoodFixtures[] = {
    "basic", "multidex", "sevendex", "dupdex", "unsigned", "nodex", "chain",
    "twosigners", "ecsigned", "sha256", "ber_sig", "twelvecerts", "twelveblocks", "rsa_bak",
    "decoy",
};

TEST(ApkArchiveFixtureTest, EntriesMatchTheZipReport) {
  for (const char* fixture : kGoodFixtures) {
    SCOPED_TRACE(fixture);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(fixture) + ".apk")), kApkOk);
    std::vector<TsvEntry> expected = Entries(fixture);
    ASSERT_FALSE(expected.empty());
    std::vector<ZipEntryInfo> listed;
    apk.listZipEntries(&listed);
    ASSERT_EQ(listed.size(), expected.size());
    std::vector<TsvEntry> sorted = expected;
    // Orders the report with the archive's own comparison, so that it can be checked against the
    // listing by index.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TsvEntry& a, const TsvEntry& b) {
      ZipEntryInfo x, y;
      x.name = a.name;
      y.name = b.name;
      return ZipEntryInfo_NameLess(x, y);
    });
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, sorted[i].name);
      // Several entries of this fixture share the name, and the listing may place them in another
      // order than the report, so only their names are compared.
      if (sorted[i].name == "classes.dex" && std::string(fixture) == "dupdex") continue;
      EXPECT_EQ(listed[i].size, sorted[i].size) << sorted[i].name;
      char crc[16];
      std::snprintf(crc, sizeof(crc), "%04X", sorted[i].crc);
      EXPECT_EQ(listed[i].crc, crc) << sorted[i].name;
    }
    for (const TsvEntry& e : expected) {
      if (std::string(fixture) == "dupdex" && e.name == "classes.dex") continue;
      ZipEntryInfo info;
      info.name = e.name;
      info.size = e.size;
      char crc[16];
      // Without padding, the form that matchZipEntry requires. The listing check above uses
      // four-digit padding instead.
      std::snprintf(crc, sizeof(crc), "%x", e.crc);
      info.crc = crc;
      EXPECT_TRUE(apk.matchZipEntry(info)) << e.name << " " << crc;
      std::snprintf(crc, sizeof(crc), "%X", e.crc);
      info.crc = crc;
      EXPECT_TRUE(apk.matchZipEntry(info)) << e.name << " " << crc;
      // A 32-bit value has at most eight hexadecimal digits, so a width of nine adds at least one
      // leading zero whatever the CRC is.
      std::snprintf(crc, sizeof(crc), "%09x", e.crc);
      info.crc = crc;
      EXPECT_FALSE(apk.matchZipEntry(info)) << "leading zeros never match: " << crc;
      info.crc = "*";
      info.size = e.size + 1;
      EXPECT_FALSE(apk.matchZipEntry(info)) << e.name;
      std::string content;
      EXPECT_EQ(apk.readEntryString(&content, e.name.c_str()), kApkOk) << e.name;
      EXPECT_EQ(static_cast<int64_t>(content.size()), e.size) << e.name;
      // Computing the CRC over the extracted bytes proves the content itself, where the checks
      // before it prove only directory fields and the length.
      EXPECT_EQ(static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                              static_cast<uInt>(content.size()))),
                e.crc)
          << e.name;
    }
  }
}

// The directory fields getEntryInfo reports, entry by entry in directory
// order (the k-th of a repeated name is its k-th handle), against the tool's
// listing; every entry is dated 2020-01-01 00:00 (DOS date 0x5021, time 0).
TEST(ApkArchiveFixtureTest, EntryInfoMatchesTheZipReport) {
  for (const char* fixture : kGoodFixtures) {
    SCOPED_TRACE(fixture);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(fixture) + ".apk")), kApkOk);
    std::vector<TsvEntry> expected = Entries(fixture);
    EXPECT_EQ(std::to_string(apk.zip.entryCount), Facts(fixture, "entry_count"));
    EXPECT_EQ(apk.zip.entryCount, static_cast<int>(expected.size()));
    std::vector<std::string> seen;
    for (const TsvEntry& e : expected) {
      SCOPED_TRACE(e.name);
      // Counts the earlier entries of the same name. The third "classes.dex" gives 2, which picks
      // the third handle.
      const int repeat = static_cast<int>(std::count(seen.begin(), seen.end(), e.name));
      seen.push_back(e.name);
      long handles[8] = {};
      ASSERT_GT(apk.findEntries(e.name.c_str(), handles, 8), repeat);
      int method = -1;
      int64_t uncomp = -1, comp = -1, data = -1, when = -1, crc = -1;
      ASSERT_TRUE(apk.zip.getEntryInfo(handles[repeat], &method, &uncomp, &comp, &data, &when, &crc));
      EXPECT_EQ(method, e.method);
      EXPECT_EQ(uncomp, e.size);
      EXPECT_EQ(comp, e.compressed);
      EXPECT_EQ(crc, static_cast<int64_t>(e.crc));
      // The date is in the upper 16 bits and the time in the lower. 2020 is 40 years after 1980,
      // and 40 shifted left by 9 is 0x5000; month 1 adds 0x20 and day 1 adds 1.
      EXPECT_EQ(when, 0x50210000L);
      // A lower bound and not an equality, since a local header may carry an extra field between
      // the name and the data.
      EXPECT_GE(data, e.localOffset + 30 + static_cast<int64_t>(e.name.size()));
      EXPECT_EQ(std::memcmp(apk.zip.mapping.addr + e.localOffset, "PK\x03\x04", 4), 0)
          << "the report's local header offset";
    }
  }
}

// Every DEX report of a fixture: <entry>.classes/.names/.strings/.sha1,
// "classes.dex#k" naming the k-th entry of a duplicated name.
TEST(ApkArchiveFixtureTest, DexImagesMatchTheDexReports) {
  int checked = 0;
  for (const char* fixture : kGoodFixtures) {
    SCOPED_TRACE(fixture);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(fixture) + ".apk")), kApkOk);
    // Tries each possible report name up to the seventh image and the seventh repeat, and lets the
    // reports that exist decide what is tested.
    for (int image = 1; image <= 7; ++image) {
      for (int repeat = 1; repeat <= 7; ++repeat) {
        std::string entry = image == 1 ? "classes.dex" : "classes" + std::to_string(image) + ".dex";
        std::string label = repeat == 1 ? entry : entry + "#" + std::to_string(repeat);
        std::string base = apkscan_test::FixturePath("expected/" + std::string(fixture) + "/" + label);
        std::string sha1 = ReadText(base + ".sha1");
        // No digest report means that this image or repeat does not exist in the fixture.
        if (sha1.empty()) continue;
        SCOPED_TRACE(label);
        long handles[7] = {};
        ASSERT_GE(apk.findEntries(entry.c_str(), handles, 7), repeat);
        std::string digest;
        ASSERT_EQ(apk.openDexEntry(handles[repeat - 1], &digest, true), kApkOk);
        EXPECT_EQ(digest, Lines(sha1)[0]);

        std::vector<std::string> names;
        ASSERT_EQ(apk.getClassNames(&names), kApkOk);
        EXPECT_EQ(names, Lines(ReadText(base + ".names")));

        std::vector<std::string> expectedStrings = Lines(ReadText(base + ".strings"));
        // The report lists all strings in full, so the archive's two limits are applied to it
        // first: the number of strings is cut, and those that are too long become empty without
        // moving the others.
        if (expectedStrings.size() > kApkMaxDexStrings) expectedStrings.resize(kApkMaxDexStrings);
        for (std::string& s : expectedStrings) {
          if (s.size() >= kApkMaxDexStringLength) s.clear();
        }
        std::vector<std::string> strings;
        ASSERT_EQ(apk.getDexStrings(&strings), kApkOk);
        EXPECT_EQ(strings, expectedStrings);
        ++checked;
      }
    }
    // openClassesDex opens the earliest "classes.dex".
    DexFile* dex = nullptr;
    if (std::string(fixture) == "nodex") {
      EXPECT_EQ(apk.openClassesDex(&dex), kApkEntryAbsent);
      // This fixture has no DEX, so there are no class names to compare.
      continue;
    }
    ASSERT_EQ(apk.openClassesDex(&dex), kApkOk);
    std::vector<std::string> names;
    ASSERT_EQ(apk.getClassNames(&names), kApkOk);
    EXPECT_EQ(names, Lines(ReadText(apkscan_test::FixturePath("expected/" + std::string(fixture) +
                                                               "/classes.dex.names"))));
  }
  // No report was left out by the naming loop above.
  int reports = 0;
  for (const char* fixture : kGoodFixtures) {
    for (const auto& file : std::filesystem::directory_iterator(
             apkscan_test::FixturePath("expected/" + std::string(fixture)))) {
      if (file.path().extension() == ".sha1") ++reports;
    }
  }
  EXPECT_EQ(checked, reports);
  EXPECT_GE(checked, 20);
}

TEST(ApkArchiveFixtureTest, DuplicateClassesDexInDirectoryOrder) {
  ApkArchive apk;
  ASSERT_EQ(apk.open(apkscan_test::FixturePath("dupdex.apk")), kApkOk);
  long handles[5] = {};
  ASSERT_EQ(apk.findEntries("classes.dex", handles, 5), 5);
  // The first handle must be the entry that a lookup by name gives, so both ways of opening
  // "classes.dex" agree.
  EXPECT_EQ(handles[0], apk.zip.findEntry("classes.dex"));
  for (int k = 0; k < 5; ++k) {
    std::string digest;
    ASSERT_EQ(apk.openDexEntry(handles[k], &digest, true), kApkOk);
    // Reports number repeats from 1 and leave the first without a suffix, so k = 1 reads
    // "classes.dex#2".
    std::string label = k == 0 ? "classes.dex" : "classes.dex#" + std::to_string(k + 1);
    EXPECT_EQ(digest, Lines(ReadText(apkscan_test::FixturePath("expected/dupdex/" + label + ".sha1")))[0])
        << label;
  }
}

TEST(ApkArchiveFixtureTest, ManifestDexDigest) {
  for (const char* fixture : kGoodFixtures) {
    SCOPED_TRACE(fixture);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(fixture) + ".apk")), kApkOk);
    // decoy.apk's first "classes.dex\r\n" ends a longer name; its own test covers it.
    if (std::string(fixture) == "decoy") continue;
    std::string expected = Facts(fixture, "manifest_dex_SHA1-Digest");
    // Whether there is a manifest is decided from the extracted copy beside the reports and not by
    // asking the archive under test.
    bool hasManifest = !ReadText(apkscan_test::FixturePath("expected/" + std::string(fixture) +
                                                          "/MANIFEST.MF"))
                            .empty();
    std::string out = "untouched";
    int status = apk.getManifestDexDigest(&out);
    // Three outcomes are kept apart: no manifest, a manifest without a SHA-1 line for classes.dex,
    // as with other digest types, and a digest.
    if (!hasManifest) {
      EXPECT_EQ(status, kApkEntryAbsent);
      EXPECT_EQ(out, "untouched");
    } else if (expected.empty()) {
      EXPECT_EQ(status, kApkFailure) << "no SHA1-Digest line for classes.dex";
      EXPECT_EQ(out, "untouched");
    } else {
      EXPECT_EQ(status, kApkOk);
      EXPECT_EQ(out, expected);
    }
    std::string manifest;
    EXPECT_EQ(apk.readManifest(&manifest), kApkOk);
    // The length 4 is explicit because two of the four bytes are zeros, at which a C string would
    // end.
    EXPECT_EQ(manifest.compare(0, 4, std::string("\x03\x00\x08\x00", 4)), 0) << "binary XML";
  }
  // The digest in MANIFEST.MF is the SHA-1 of the entry itself.
  ApkArchive basic;
  ASSERT_EQ(basic.open(apkscan_test::FixturePath("basic.apk")), kApkOk);
  std::string fromManifest, fromEntry;
  ASSERT_EQ(basic.getManifestDexDigest(&fromManifest), kApkOk);
  ASSERT_EQ(basic.openDexEntry(basic.zip.findEntry("classes.dex"), &fromEntry, true), kApkOk);
  EXPECT_EQ(fromManifest, fromEntry);
  // A fixed value in addition to the comparison above, which two equally wrong digests would
  // satisfy.
  EXPECT_EQ(fromEntry, "dAgxnYPj9IvRoAUQjE+EIiZpRHQ=");
}

// MANIFEST.MF variants: the digest line rules on files written by the tools.
TEST(ApkArchiveFixtureTest, ManifestDigestLineRules) {
  struct Case {
    const char* file;
    int status;
    const char* digest;
  } cases[] = {
      {"mf_end28", kApkOk, "dAgxnYPj9IvRoAUQjE+EIiZpRHQ="},
      {"bad_mf_end27", kApkFailure, ""},
      {"bad_mf_lf", kApkFailure, ""},
      {"bad_mf_nul", kApkFailure, ""},
      // "Name: assets/classes.dex" comes first: its digest is the answer.
      {"decoy", kApkOk, "doDwHK0B6Edcvwp3hh1aWx4Q6bQ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(c.file) + ".apk")), kApkOk);
    std::string out = "untouched";
    EXPECT_EQ(apk.getManifestDexDigest(&out), c.status);
    EXPECT_EQ(out, c.status == kApkOk ? std::string(c.digest) : "untouched");
  }
  // The decoy's answer is the SHA-1 of assets/classes.dex, not of classes.dex.
  ApkArchive apk;
  ASSERT_EQ(apk.open(apkscan_test::FixturePath("decoy.apk")), kApkOk);
  std::string digest;
  ASSERT_EQ(apk.openDexEntry(apk.zip.findEntry("assets/classes.dex"), &digest, true), kApkOk);
  EXPECT_EQ(digest, "doDwHK0B6Edcvwp3hh1aWx4Q6bQ=");
  ASSERT_EQ(apk.openDexEntry(apk.zip.findEntry("classes.dex"), &digest, true), kApkOk);
  EXPECT_EQ(digest, "dAgxnYPj9IvRoAUQjE+EIiZpRHQ=");
}

// Hostile fixtures: each status is the specified one, and nothing reads
// outside the mapping or the image (the sanitizer build runs these too).
TEST(ApkArchiveFixtureTest, MalformedFixtures) {
  constexpr int kAny = 99;  // not checked
  // The columns follow the order of the calls below. A file that does not open gives -1 for the
  // DEX, since its entry is absent, and -2 for both listings, since none is loaded. The listings
  // fail independently: damaged class tables give -7 for names while strings still succeed, and a
  // damaged string count does the reverse.
  struct Case {
    const char* file;
    int open;
    int classesDex;
    int classNames;
    int strings;
  } cases[] = {
      {"bad_21_bytes", -2, -1, -2, -2},
      {"bad_empty", -2, -1, -2, -2},
      {"bad_count_0", -2, -1, -2, -2},
      {"bad_cd_namelen", -2, -1, -2, -2},
      {"bad_not_local", -2, -1, -2, -2},
      {"bad_truncated_cd", -2, -1, -2, -2},
      {"bad_cd_offset", -2, -1, -2, -2},
      {"bad_count_65535", -2, -1, -2, -2},
      {"bad_eocd_in_comment", -2, -1, -2, -2},
      {"bad_local_offset", -2, -1, -2, -2},
      {"bad_local_offset_cd", -2, -1, -2, -2},
      {"bad_overlap", 0, 0, 0, 0},
      {"bad_name_nul", 0, 0, 0, 0},
      // A 4 GiB anonymous mapping is reserved lazily here, so the inflation
      // length mismatch reports -2; where the mapping is refused it is -4.
      {"bad_size_4g", 0, kAny, -2, -2},
      // The data is a bzip2 stream, which raw inflation refuses.
      {"bad_method12", 0, -2, -2, -2},
      {"bad_zipbomb", 0, kAny, -2, -2},
      {"bad_dex_classdefs", 0, 0, -7, 0},
      {"bad_dex_classdefs_off", 0, 0, -7, 0},
      {"bad_dex_classidx", 0, 0, -7, 0},
      {"bad_dex_typeids", 0, 0, -7, 0},
      {"bad_dex_strings", 0, 0, -7, -7},
      {"bad_dex_stringcount", 0, 0, 0, -7},
      {"bad_dex_stringdata", 0, 0, 0, -7},
      {"bad_dex_datasection", 0, 0, -7, -7},
      {"bad_dex_version", 0, -5, -2, -2},
      {"bad_dex_filesize", 0, -5, -2, -2},
      {"bad_dex_noclasses", 0, -5, -2, -2},
      {"bad_dex_empty", 0, -4, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(c.file) + ".apk")), c.open);
    DexFile* dex = nullptr;
    // Must come before the two listings, which work on the DEX that it loads.
    int status = apk.openClassesDex(&dex);
    if (c.classesDex != kAny) {
      EXPECT_EQ(status, c.classesDex);
    }
    // The string conversion makes this a comparison of content; two char pointers would compare by
    // address.
    if (c.file == std::string("bad_size_4g") || c.file == std::string("bad_zipbomb")) {
      EXPECT_TRUE(status == kApkFailure || status == kApkMappingFailed) << status;
    }
    std::vector<std::string> names, strings;
    status = apk.getClassNames(&names);
    if (c.classNames != kAny) {
      EXPECT_EQ(status, c.classNames);
    }
    EXPECT_EQ(apk.getDexStrings(&strings), c.strings);
    std::string text = "untouched";
    // The results from here on are ignored. The calls are made so that each reading path runs over
    // the damaged file, where a read outside the mapping would stop the test.
    apk.getManifestDexDigest(&text);
    apk.readManifest(&text);
    std::vector<ZipEntryInfo> entries;
    apk.listZipEntries(&entries);
    // The names come from the listing itself, so every entry that the archive reports is also read
    // and matched, however damaged it is.
    for (const ZipEntryInfo& e : entries) {
      std::string content;
      apk.readEntryString(&content, e.name.c_str());
      apk.matchZipEntry(e);
    }
  }
}

TEST(ApkArchiveFixtureTest, NameWithZeroByteIsListedUpToIt) {
  ApkArchive apk;
  ASSERT_EQ(apk.open(apkscan_test::FixturePath("bad_name_nul.apk")), kApkOk);
  std::vector<ZipEntryInfo> entries;
  apk.listZipEntries(&entries);
  bool found = false;
  for (const ZipEntryInfo& e : entries) found = found || e.name == "assets/re";
  EXPECT_TRUE(found);
  ZipEntryInfo info;
  info.name = "assets/readme.txt";
  // The listed name ends at the zero byte, and the name that the entry appears to have matches
  // nothing.
  EXPECT_FALSE(apk.matchZipEntry(info));
}

// Entry reads of the hostile fixtures that still open, as the fixture README
// states them: which entries extract and which fail.
TEST(ApkArchiveFixtureTest, EntryReadsOfOpenableMalformedFixtures) {
  const struct {
    const char* file;
    const char* entry;
    int status;
    int64_t length;  // of a successful read
  } cases[] = {
      // The manifest's record points at classes.dex's data with its own sizes.
      {"bad_overlap", "AndroidManifest.xml", kApkFailure, 0},
      {"bad_overlap", "classes.dex", kApkOk, 1388},
      // 1 GiB declared for 4 MiB of zeros: refused; the truthful 4 MiB copy extracts.
      {"bad_zipbomb", "classes.dex", kApkFailure, 0},
      {"bad_zipbomb", "assets/zeros.bin", kApkOk, 4194304},
      {"bad_zipbomb", "assets/readme.txt", kApkOk, 49},
      {"bad_size_4g", "classes.dex", kApkFailure, 0},
      {"bad_size_4g", "AndroidManifest.xml", kApkOk, 1344},
      {"bad_method12", "classes.dex", kApkFailure, 0},
      {"bad_name_nul", "assets/readme.txt", kApkFailure, 0},
      {"bad_name_nul", "assets/re", kApkFailure, 0},
  };
  // For the name with a zero byte both spellings fail: what the listing shows, "assets/re", is not
  // a name that readEntry can find.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.entry);
    ApkArchive apk;
    ASSERT_EQ(apk.open(apkscan_test::FixturePath(std::string(c.file) + ".apk")), kApkOk);
    // Starts as null so that the delete[] at the end does no harm when the read makes no array.
    uint8_t* data = nullptr;
    int64_t length = -1;
    EXPECT_EQ(apk.readEntry(&data, &length, c.entry), c.status);
    if (c.status == kApkOk) {
      EXPECT_EQ(length, c.length);
    }
    delete[] data;
  }
  // The directory's own size still matches a ZipEntry feature.
  ApkArchive bomb;
  ASSERT_EQ(bomb.open(apkscan_test::FixturePath("bad_zipbomb.apk")), kApkOk);
  ZipEntryInfo info;
  info.name = "classes.dex";
  // 1073741824 is 1 GiB, the declared size. Extraction of the same entry fails above, so the match
  // rests on the directory record and needs no inflation.
  info.size = 1073741824;
  info.crc = "1147406A";
  EXPECT_TRUE(bomb.matchZipEntry(info));
}

}  // namespace fixtures
}  // namespace
}  // namespace apkscan
