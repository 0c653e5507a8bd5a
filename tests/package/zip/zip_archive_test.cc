/*
 * Checks a zip reader from open to extraction. A byte image built in memory goes to a temporary
 * file, the archive maps it and fills a table of slots from the central directory, a name is
 * looked up as a handle, and the handle gives the directory fields or the extracted bytes. The
 * test writer also reports the offsets of its records, so a case can damage one field of a sound
 * archive and know what must follow. A refused archive is expected to come back closed, and a
 * refused handle gives false or -1. The direct inflation also runs beside the staged one, and
 * their results and bytes are compared.
 */
#include "package/zip/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::Bytes;
using apkscan_test::SetLe16;
using apkscan_test::SetLe32;
using apkscan_test::ZipTempFile;
using apkscan_test::ZipTestArchive;
using apkscan_test::ZipTestEntry;
using apkscan_test::ZipTestLayout;

// Gives back the status of open unchanged. The same archive object may be passed again after a
// close.
int OpenBytes(ZipArchive* zip, const std::vector<uint8_t>& bytes) {
  ZipTempFile file(bytes);
  // The mapping outlives the name: the file may go once it is mapped.
  return zip->open(file.path());
}

// The closed state differs from the constructed one: both counts are -1 after a close or a refused
// open, but 0 in an archive that was not opened yet.
void ExpectClosed(const ZipArchive& zip) {
  EXPECT_EQ(zip.fd, -1);
  EXPECT_EQ(zip.entryCount, -1);
  EXPECT_EQ(zip.slotCount, -1);
  EXPECT_EQ(zip.slots, nullptr);
  EXPECT_EQ(zip.mapping.baseAddr, nullptr);
}

// Extracts an entry the way callers do: sized from getEntryInfo.
std::string Extract(const ZipArchive& zip, ZipSlotHandle h) {
  int64_t uncomp = -1;
  // The markers in angle brackets are returned and not asserted, so a failure shows up as an
  // unequal string that names the step that failed.
  if (!zip.getEntryInfo(h, nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr)) return "<info>";
  // The extra byte keeps data() from being null for an entry of size 0, as an empty vector may
  // return null.
  std::vector<uint8_t> buf(static_cast<size_t>(uncomp) + 1);
  int64_t n = zip.extractToMemory(h, buf.data());
  if (n != uncomp) return "<extract>";
  return std::string(buf.begin(), buf.begin() + n);
}

// The sound archive that most damage starts from: two deflated entries and one stored. The
// malformed cases rely on there being three records, with centralOffsets[2] the last one before
// the end record.
ZipTestArchive ThreeEntries() {
  ZipTestArchive a;
  a.add("AndroidManifest.xml", "manifest bytes", 8)
      .add("classes.dex", std::string(5000, 'd'), 8)
      .add("res/raw/note.txt", "stored text", 0);
  return a;
}

// The values are what the host sees; the names tell them from system error
// numbers, which open also returns.
TEST(ZipStatusTest, ValuesAndNames) {
  const struct {
    int status;
    int value;
    const char* name;
  } cases[] = {{kZipOk, 0, "ok"}, {kZipFailure, -1, "failure"}, {kZipBusFault, 7, "bus fault"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, c.value);
    EXPECT_STREQ(ZipStatusName(c.status), c.name);
  }
  EXPECT_EQ(ZipStatusName(ENOENT), nullptr);
}

// The hash starts at 0 and takes h * 31 + byte for each byte. For "abc" that is 97, then 97 * 31 +
// 98 = 3105, then 3105 * 31 + 99 = 96354.
TEST(ZipNameHashTest, MultipliesBy31OverUnsignedBytes) {
  struct Case {
    std::vector<uint8_t> name;
    uint32_t hash;
  } cases[] = {
      {{}, 0u},
      {Bytes("a"), 97u},
      {Bytes("abc"), 96354u},
      {Bytes("hello"), 99162322u},
      {{0x80}, 128u},                // unsigned, not -128
      {{0xFF, 0x00}, 255u * 31u},    // a zero byte still counts
      {Bytes("classes.dex"), 0},     // filled in below: wraps in 32 bits
  };
  // "classes.dex" overflows 32 bits; compare with the wrapped sum done in 64.
  uint64_t wide = 0;
  // Masking after each step keeps the value below 2^32, so the next product stays below 2^37 and
  // the 64-bit sum cannot wrap. That makes it an independent check of the 32-bit wraparound.
  for (char c : std::string("classes.dex")) wide = (wide * 31 + static_cast<uint8_t>(c)) & 0xFFFFFFFFu;
  // Index 6 is the "classes.dex" row. A case inserted before it means changing this index too.
  cases[6].hash = static_cast<uint32_t>(wide);
  for (const Case& c : cases) {
    EXPECT_EQ(ZipNameHash(c.name.data(), static_cast<uint32_t>(c.name.size())), c.hash)
        << apkscan_test::ToHex(c.name);
  }
}

// A power of two maps to itself, anything else to the next one up. 0x80000000 is the largest power
// that fits in 32 bits, so no larger input has an answer.
TEST(RoundUpToPowerOfTwoTest, SmallestPowerNotBelow) {
  const uint32_t cases[][2] = {{2, 2},    {3, 4},       {4, 4},           {5, 8},
                               {1024, 1024}, {1025, 2048}, {87381, 131072}, {0x80000000u, 0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(RoundUpToPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(ZipArchiveTest, SlotCountFollowsEntryCount) {
  // The expected counts fit 1 + entries * 4 / 3, in whole numbers, rounded up to a power of two: 3
  // gives 5 and then 8, 6 gives 9 and then 16, 65535 gives 87381 and then 131072. Each case leaves
  // free slots.
  const int cases[][2] = {{1, 2}, {3, 8}, {6, 16}, {100, 256}, {65535, 131072}};
  for (const auto& c : cases) {
    ZipTestArchive a;
    for (int i = 0; i < c[0]; ++i) a.add("e" + std::to_string(i), "x");
    ZipArchive zip;
    ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk) << c[0];
    EXPECT_EQ(zip.entryCount, c[0]);
    EXPECT_EQ(zip.slotCount, c[1]) << c[0];
    int occupied = 0;
    // A null name marks a free slot, so the used slots must add up to the entry count, with none
    // lost.
    for (int i = 0; i < zip.slotCount; ++i) occupied += zip.slots[i].name != nullptr;
    EXPECT_EQ(occupied, c[0]);
  }
}

TEST(ZipArchiveTest, ConstructedEmptyAndCloseIsRepeatable) {
  ZipArchive zip;
  EXPECT_EQ(zip.fd, -1);
  EXPECT_EQ(zip.entryCount, 0);
  EXPECT_EQ(zip.slotCount, 0);
  EXPECT_EQ(zip.slots, nullptr);
  EXPECT_EQ(zip.mapping.addr, nullptr);
  EXPECT_EQ(zip.findEntry("x"), kNoZipEntry);
  ASSERT_EQ(OpenBytes(&zip, ThreeEntries().build()), kZipOk);
  zip.close();
  ExpectClosed(zip);
  zip.close();
  ExpectClosed(zip);
  EXPECT_EQ(zip.findEntry("classes.dex"), kNoZipEntry);
  // The handle of slot 0 must be refused too, because a closed archive has no slots left to look
  // at.
  EXPECT_FALSE(zip.getEntryInfo(kZipSlotHandleBase, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr));
}

// 0 is a valid descriptor number, so an archive that was not opened has to hold -1. With a zeroed
// field its close or its destructor would shut the standard input of the process.
TEST(ZipArchiveTest, NeverOpenedArchiveDoesNotCloseDescriptorZero) {
  if (fcntl(0, F_GETFD) < 0) GTEST_SKIP() << "descriptor 0 is not open here";
  { ZipArchive zip; }
  ZipArchive zip;
  zip.close();
  EXPECT_GE(fcntl(0, F_GETFD), 0);
}

// An archive whose file was opened on descriptor 0 closes it like any other.
TEST(ZipArchiveTest, ArchiveOpenedOnDescriptorZeroClosesIt) {
  // The minimum of 3 keeps the saved copy away from the standard descriptors, so that closing 0
  // really leaves that number free.
  const int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);  // -1 when descriptor 0 is not open
  ::close(0);
  ZipTempFile file(ThreeEntries().build());
  // open returns the lowest free number, which is 0 here unless something took it in between. In
  // that case rc stays kZipFailure and the assert on openedAtZero reports it.
  const int fd = ::open(file.path(), O_RDONLY);
  ZipArchive zip;
  const int rc = fd == 0 ? zip.openFd(fd) : kZipFailure;
  const int openedAtZero = fd;
  // Results are only recorded until descriptor 0 is restored. An ASSERT that returned here would
  // leave the process without its standard input for the rest of the run.
  const int stillOpen = fcntl(0, F_GETFD);
  zip.close();
  const int afterClose = fcntl(0, F_GETFD);
  // If the file landed on another number, openFd was not called, so the descriptor still belongs
  // to the test.
  if (fd > 0) ::close(fd);
  if (saved >= 0) {
    dup2(saved, 0);
    ::close(saved);
  }
  ASSERT_EQ(openedAtZero, 0);
  EXPECT_EQ(rc, kZipOk);
  EXPECT_GE(stillOpen, 0);
  EXPECT_EQ(afterClose, -1);
  ExpectClosed(zip);
}

TEST(ZipArchiveTest, OpenReportsSystemErrorForMissingPath) {
  ZipArchive zip;
  // A path that cannot be opened gives the system's error number, unlike the -1 for a file that
  // opens but is refused as an archive.
  EXPECT_EQ(zip.open("/nonexistent-dir/none.apk"), ENOENT);
}

TEST(ZipArchiveTest, DirectoryCannotBeMapped) {
  ZipArchive zip;
  // A directory can be opened for reading, so the refusal comes from a later step, and the
  // descriptor taken by then has to be closed again.
  EXPECT_EQ(zip.open("/"), kZipFailure);
  ExpectClosed(zip);
}

TEST(ZipArchiveTest, OpenFdTakesOverDescriptorEvenOnFailure) {
  // An end record takes 22 bytes, so a file of 21 cannot hold one.
  ZipTempFile file(std::vector<uint8_t>(21, 0));
  int fd = ::open(file.path(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ZipArchive zip;
  EXPECT_EQ(zip.openFd(fd), kZipFailure);
  // A closed number makes fcntl fail with EBADF, which shows that openFd closed what it was given.
  // A caller must not close it again, since the number may already belong to another file.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// Each case damages a sound archive so that the open must refuse it with -1.
TEST(ZipArchiveTest, RefusesMalformedArchives) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
  };
  // Wraps an edit into a maker that builds a fresh three-entry archive with its layout, applies
  // the edit and returns the bytes. The edit is captured by copy because the maker runs after this
  // call has returned.
  auto damaged = [](std::function<void(std::vector<uint8_t>*, const ZipTestLayout&)> edit) {
    return [edit]() {
      ZipTestLayout l;
      std::vector<uint8_t> b = ThreeEntries().build(&l);
      edit(&b, l);
      return b;
    };
  };
  const Case cases[] = {
      {"empty file", [] { return std::vector<uint8_t>(); }},
      {"21 bytes", [] {
         // The bytes begin with a local header signature, so the refusal has to come from the
         // length and not from a wrong start.
         std::vector<uint8_t> b = Bytes("PK\x03\x04");
         b.resize(21, 0);
         return b;
       }},
      {"bare end record of an empty zip", [] { return ZipTestArchive().build(); }},
      {"bare end record claiming one entry", [] {
         ZipTestArchive a;
         a.overrideEntryCount = true;
         a.entryCount = 1;
         return a.build();
       }},
      {"self-extracting stub before the first local header", [] {
         ZipTestArchive a = ThreeEntries();
         a.prefix = "MZ\x90\x00stub";
         return a.build();
       }},
      {"entry count 0", [] {
         ZipTestArchive a = ThreeEntries();
         a.overrideEntryCount = true;
         a.entryCount = 0;
         return a.build();
       }},
      {"no end record", damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         (*b)[l.endOffset + 3] = 0;
       })},
      {"directory offset at the file length",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // Offset 16 of the end record holds the directory offset. The file length is the first
         // value that lies outside the file.
         SetLe32(b, l.endOffset + 16, static_cast<uint32_t>(b->size()));
       })},
      {"directory offset past the file", damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // So close to 2^32, adding the 46 bytes of a directory record in 32-bit arithmetic would
         // wrap round to a small offset and pass a careless bound.
         SetLe32(b, l.endOffset + 16, 0xFFFFFFF0u);
       })},
      {"directory offset inside the end record",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // This offset is still inside the file, so comparing it with the file length alone would
         // not be enough to refuse it.
         SetLe32(b, l.endOffset + 16, l.endOffset + 4);
       })},
      {"bad directory record signature",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) { (*b)[l.centralOffsets[1]] = 'X'; })},
      {"local offset past the end record",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // Offset 42 of a directory record holds the local header offset. One byte past the start
         // of the end record is again inside the file.
         SetLe32(b, l.centralOffsets[2] + 42, l.endOffset + 1);
       })},
      {"local offset far outside the file",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         SetLe32(b, l.centralOffsets[0] + 42, 0xFFFFFFFFu);
       })},
      {"local offset not at a local header",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // Read one byte late, the signature no longer begins with 'P', although the offset itself
         // is within bounds.
         SetLe32(b, l.centralOffsets[1] + 42, l.localOffsets[1] + 1);
       })},
      {"name length runs past the end record",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // Offset 28 is the name length. The last record is used, so the 65535 bytes run over the
         // end record and not into further directory records.
         SetLe16(b, l.centralOffsets[2] + 28, 0xFFFF);
       })},
      {"comment length runs into the end record",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         // Offset 32 is the comment length. The last record ends where the end record begins, so a
         // single byte is enough to cross the border.
         SetLe16(b, l.centralOffsets[2] + 32, 1);
       })},
      {"entry count 65535 with three records",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) {
         SetLe16(b, l.endOffset + 8, 0xFFFF);
       })},
      {"entry count one more than the records",
       damaged([](std::vector<uint8_t>* b, const ZipTestLayout& l) { SetLe16(b, l.endOffset + 8, 4); })},
      {"truncated inside the directory", [] {
         ZipTestLayout l;
         std::vector<uint8_t> b = ThreeEntries().build(&l);
         // The end record is cut off and put back behind the shortened directory, so it is still
         // found and still counts three records. The third one now has 10 of its 46 fixed bytes
         // before the end record starts.
         std::vector<uint8_t> end(b.begin() + l.endOffset, b.end());
         b.resize(l.centralOffsets[2] + 10);
         b.insert(b.end(), end.begin(), end.end());
         return b;
       }},
  };
  for (const Case& c : cases) {
    ZipArchive zip;
    EXPECT_EQ(OpenBytes(&zip, c.make()), kZipFailure) << c.what;
    ExpectClosed(zip);
  }
}

TEST(ZipArchiveTest, OpensSoundArchiveAndFindsEntries) {
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, ThreeEntries().build()), kZipOk);
  // The archive holds its descriptor for as long as it is open. The check for above 0 takes it
  // that the process has descriptor 0 in use.
  EXPECT_GT(zip.fd, 0);
  EXPECT_EQ(zip.entryCount, 3);
  EXPECT_EQ(Extract(zip, zip.findEntry("AndroidManifest.xml")), "manifest bytes");
  EXPECT_EQ(Extract(zip, zip.findEntry("classes.dex")), std::string(5000, 'd'));
  EXPECT_EQ(Extract(zip, zip.findEntry("res/raw/note.txt")), "stored text");
  // Near misses: the start of a name, a name with one byte more, other letter case, no name, and a
  // folder that occurs only inside a path. A lookup has to match both length and bytes.
  for (const char* absent : {"classes", "classes.dex2", "CLASSES.DEX", "", "res/raw/"}) {
    EXPECT_EQ(zip.findEntry(absent), kNoZipEntry) << absent;
  }
  long h[4];
  EXPECT_EQ(zip.findAllEntries("classes.dex", h, 4), 1);
  EXPECT_EQ(h[0], zip.findEntry("classes.dex"));
}

// An archive written by another tool (Python's zipfile to a stream that cannot
// seek, so every entry has a data descriptor and zero sizes in its local
// header), with what that tool lists for it.
TEST(ZipArchiveTest, ReadsArchiveWrittenWithDataDescriptors) {
  const std::vector<uint8_t> bytes = apkscan_test::Hex(
      "504b0304140008000800000021000000000000000000000000000c00000073747265616d65642e62696eedc2010d0000"
      "0c02a0ac6aff0e8ff00230d2455555555555555555555555555555bf07504b0708fe43030223000000983a0000504b03"
      "04140008000800a0739b5d000000000000000000000000040000006469722f0300504b07080000000002000000000000"
      "00504b0304140008000000000021000000000000000000000000000a00000073746f7265642e74787473746f72656420"
      "627920707974686f6e504b07080dff54921000000010000000504b0102140314000800080000002100fe430302230000"
      "00983a00000c000000000000000000000080010000000073747265616d65642e62696e504b01021403140008000800a0"
      "739b5d000000000200000000000000040000000000000000001000fd415d0000006469722f504b010214031400080000"
      "00000021000dff549210000000100000000a000000000000000000000080019100000073746f7265642e747874504b05"
      "060000000003000300a4000000d90000000e00707974686f6e20636f6d6d656e74");
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, bytes), kZipOk);
  EXPECT_EQ(zip.entryCount, 3);
  const struct {
    const char* name;
    int method;
    int64_t uncomp, comp, crc;
  } listing[] = {{"streamed.bin", 8, 15000, 35, 0x20343FE},
                 {"dir/", 8, 0, 2, 0},
                 {"stored.txt", 0, 16, 16, 0x9254FF0D}};
  // These sizes and checksums are in the central directory. A reader that took them from the local
  // headers would report zeros.
  for (const auto& e : listing) {
    ZipSlotHandle h = zip.findEntry(e.name);
    int method = -1;
    int64_t uncomp = -1, comp = -1, crc = -1;
    ASSERT_TRUE(zip.getEntryInfo(h, &method, &uncomp, &comp, nullptr, nullptr, &crc)) << e.name;
    EXPECT_EQ(method, e.method) << e.name;
    EXPECT_EQ(uncomp, e.uncomp) << e.name;
    EXPECT_EQ(comp, e.comp) << e.name;
    EXPECT_EQ(crc, e.crc) << e.name;
  }
  std::string abc;
  for (int i = 0; i < 5000; ++i) abc += "abc";
  EXPECT_EQ(Extract(zip, zip.findEntry("streamed.bin")), abc);
  // This entry is deflated: its two compressed bytes are a whole stream without output, so
  // extraction succeeds with a length of 0.
  EXPECT_EQ(Extract(zip, zip.findEntry("dir/")), "");
  EXPECT_EQ(Extract(zip, zip.findEntry("stored.txt")), "stored by python");
}

TEST(ZipArchiveTest, EmptyNameAndNamesWithZeroBytes) {
  ZipTestArchive a;
  // The length of 11 keeps the zero byte and what follows it. Built from the bare literal, the
  // name would end at "lib".
  a.add(std::string("lib\0evil.so", 11), "hidden").add("", "nameless");
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  // A C string stops at the zero byte, so it never equals the full name.
  EXPECT_EQ(zip.findEntry("lib"), kNoZipEntry);
  // The empty name is a real entry, so a slot counts as used by its non-null name pointer and not
  // by the length of the name.
  EXPECT_EQ(Extract(zip, zip.findEntry("")), "nameless");
  std::vector<long> out;
  // The search goes by the stored name length, so ".so" is found behind the zero byte.
  zip.collectMatching(&out, 10, "lib", ".so", nullptr, nullptr, nullptr);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Extract(zip, out[0]), "hidden");
}

// Both cases come from the backwards search for the end record: the last
// "PK\5\6" that leaves 22 bytes is taken, even inside the comment.
TEST(ZipArchiveTest, EndRecordInsideCommentIsTaken) {
  ZipTestLayout l;
  ZipTestArchive base;
  base.add("first", "1").add("second", "2");
  std::vector<uint8_t> sound = base.build(&l);

  // A comment that copies the end record but claims one entry: only the first
  // directory record is then read.
  std::vector<uint8_t> fake(sound.begin() + l.endOffset, sound.begin() + l.endOffset + 22);
  // Only the count at offset 8 changes, while the total at offset 10 still says 2. The expected
  // entryCount of 1 therefore shows which of the two fields is read.
  SetLe16(&fake, 8, 1);
  ZipTestArchive withFake = base;
  // The four bytes behind the copied record show that it need not end where the file ends.
  withFake.archiveComment = std::string(fake.begin(), fake.end()) + "tail";
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, withFake.build()), kZipOk);
  EXPECT_EQ(zip.entryCount, 1);
  EXPECT_NE(zip.findEntry("first"), kNoZipEntry);
  EXPECT_EQ(zip.findEntry("second"), kNoZipEntry);

  // A signature in the last 21 bytes leaves no room for a record and is skipped.
  ZipTestArchive shortTail = base;
  // The signature and the ten zeros make 14 bytes up to the end of the file, fewer than the 22 of
  // an end record, so the search goes on to the real one.
  shortTail.archiveComment = std::string("x\x50\x4b\x05\x06", 5) + std::string(10, '\0');
  ZipArchive zip2;
  ASSERT_EQ(OpenBytes(&zip2, shortTail.build()), kZipOk);
  EXPECT_EQ(zip2.entryCount, 2);

  // A fake record with no entries is taken too, and refused.
  SetLe16(&fake, 8, 0);
  ZipTestArchive emptyFake = base;
  emptyFake.archiveComment = std::string(fake.begin(), fake.end());
  ZipArchive zip3;
  // Once the fake record has been taken, its refusal is final: the search does not go back to the
  // sound record in front of it.
  EXPECT_EQ(OpenBytes(&zip3, emptyFake.build()), kZipFailure);
}

TEST(ZipArchiveTest, DuplicateNamesComeInDirectoryOrder) {
  ZipTestArchive a;
  a.add("dup", "earlier").add("other", "o").add("dup", "later", 8);
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  // Of two entries with the same name, findEntry gives the one that comes first in the directory.
  // Code that needs the others has to call findAllEntries.
  EXPECT_EQ(Extract(zip, zip.findEntry("dup")), "earlier");
  long h[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(zip.findAllEntries("dup", h, 5), 2);
  EXPECT_EQ(h[0], zip.findEntry("dup"));
  EXPECT_EQ(Extract(zip, h[0]), "earlier");
  EXPECT_EQ(Extract(zip, h[1]), "later");
  long one[1] = {0};
  // The result is the number of handles stored, not the number of matches, so a result equal to
  // the limit may mean that there are more.
  ASSERT_EQ(zip.findAllEntries("dup", one, 1), 1);
  EXPECT_EQ(one[0], h[0]);
  EXPECT_EQ(zip.findAllEntries("dup", h, 0), 0);
  // A negative limit acts like 0 and must not be turned into a huge unsigned one.
  EXPECT_EQ(zip.findAllEntries("dup", h, -3), 0);
  EXPECT_EQ(zip.findAllEntries("missing", h, 5), 0);
}

TEST(ZipArchiveTest, CollectMatchingFollowsSlotOrder) {
  // Two names whose masked hashes order them against the directory order.
  const std::string candidates[] = {"META-INF/CERT.RSA", "META-INF/A.DSA", "META-INF/B.rsa",
                                    "META-INF/C.dsa",    "META-INF/D.RSA", "META-INF/E.RSA"};
  const uint32_t mask = 8 - 1;  // three entries give 8 slots
  auto slot = [&](const std::string& s) {
    return ZipNameHash(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())) &
           mask;
  };
  std::string high, low;
  for (const auto& x : candidates) {
    for (const auto& y : candidates) {
      // The pair needs slots at least two apart, for example 5 and 3, so low would still come
      // first even if a collision moved it on by one. The test on high keeps the first pair found.
      if (slot(x) > slot(y) + 1 && high.empty()) {
        high = x;
        low = y;
      }
    }
  }
  // No pair would mean that the candidate names do not suit the hash. The names then need
  // changing; it says nothing about collectMatching.
  ASSERT_FALSE(high.empty());
  ZipTestArchive a;
  // The name with the higher slot goes in first, so directory order and slot order disagree and
  // the result shows which one is followed. The manifest matches the prefix but none of the texts.
  a.add(high, "high").add(low, "low").add("META-INF/MANIFEST.MF", "m");
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  // The mask above was worked out for eight slots. With another table size the computed order
  // would mean nothing.
  ASSERT_EQ(zip.slotCount, 8);
  std::vector<long> out;
  zip.collectMatching(&out, 10, "META-INF/", ".RSA", ".rsa", ".DSA", ".dsa");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Extract(zip, out[0]), "low");
  EXPECT_EQ(Extract(zip, out[1]), "high");

  // Elements already present stay; the scan stops once max is reached.
  std::vector<long> limited = {42};
  // The limit of 2 covers the whole vector and not just what is added, so beside the 42 there is
  // room for one handle.
  zip.collectMatching(&limited, 2, "META-INF/", ".RSA", ".rsa", ".DSA", ".dsa");
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_EQ(limited[0], 42);
  EXPECT_EQ(limited[1], out[0]);
}

TEST(ZipArchiveTest, CollectMatchingLooksOnlyAtTheNameBytes) {
  ZipTestArchive a;
  ZipTestEntry extra;
  extra.name = "META-INF/X";
  // In a directory record the extra field and then the comment follow the name directly, so a
  // search running past the name would find ".RSA" at once.
  extra.centralExtra = ".RSA";
  extra.comment = ".RSA";
  a.entries.push_back(extra);
  a.add("META-INF/Y", "next record follows");        // ".RSA" only after it: in the next record
  a.add("META-INF/.RSA.next", "");                  // the text spans the next record's start
  a.add("META-I", ".RSA");                          // shorter than the prefix
  a.add("OTHER/CERT.RSA", "");                      // wrong prefix
  a.add("META-INF/CERT.RSA", "sig");
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  std::vector<long> out;
  zip.collectMatching(&out, 10, "META-INF/", ".RSA", ".rsa", ".DSA", ".dsa");
  std::vector<std::string> names;
  for (long h : out) names.push_back(Extract(zip, h));
  // The handles come in slot order, which depends on the hashes, so the contents are sorted before
  // they are compared.
  std::sort(names.begin(), names.end());
  // The two matches are META-INF/.RSA.next, whose data is empty, and META-INF/CERT.RSA. The first
  // shows that the text may stand anywhere in the name and not only at its end.
  EXPECT_EQ(names, (std::vector<std::string>{"", "sig"}));

  // Null texts never match; an empty prefix accepts every name.
  out.clear();
  zip.collectMatching(&out, 10, "META-INF/", nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(out.empty());
  zip.collectMatching(&out, 100, "", ".RSA", nullptr, nullptr, nullptr);
  // Without a prefix to satisfy, OTHER/CERT.RSA joins the other two. META-I still does not match,
  // because its ".RSA" is data and not name.
  EXPECT_EQ(out.size(), 3u);
}

TEST(ZipArchiveTest, GetEntryInfoReportsDirectoryFields) {
  ZipTestLayout l;
  ZipTestArchive a;
  ZipTestEntry e;
  e.name = "assets/data.bin";
  e.data = Bytes(std::string(3000, 'q'));
  e.method = 8;
  // These five bytes are only in the local header, so the start of the data has to be worked out
  // from the lengths stored there and not from those in the directory.
  e.localExtra = "12345";
  a.entries.push_back(e);
  std::vector<uint8_t> bytes = a.build(&l);
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, bytes), kZipOk);
  ZipSlotHandle h = zip.findEntry("assets/data.bin");
  int method = -1;
  int64_t uncomp = -1, comp = -1, data = -1, when = -1, crc = -1;
  ASSERT_TRUE(zip.getEntryInfo(h, &method, &uncomp, &comp, &data, &when, &crc));
  EXPECT_EQ(method, 8);
  EXPECT_EQ(uncomp, 3000);
  // The data starts after 30 fixed bytes, a name of 15 and an extra field of 5. It runs up to the
  // first directory record, so the distance between the two is the compressed size.
  EXPECT_EQ(comp, static_cast<int64_t>(l.centralOffsets[0] - (l.localOffsets[0] + 30 + 15 + 5)));
  EXPECT_EQ(data, static_cast<int64_t>(l.localOffsets[0] + 30 + 15 + 5));
  EXPECT_EQ(when, 0x5A5B1234L);
  EXPECT_EQ(crc, static_cast<int64_t>(::crc32(0, e.data.data(), 3000)));
  // With no output wanted, the call serves as a mere check of the handle and its local header.
  EXPECT_TRUE(zip.getEntryInfo(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(ZipArchiveTest, InvalidHandlesAreRefused) {
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, ThreeEntries().build()), kZipOk);
  // Three entries in eight slots leave five free, so the loop is sure to find one. It stays -1
  // only if the table were full.
  long emptySlot = -1;
  for (int i = 0; i < zip.slotCount; ++i) {
    if (zip.slots[i].name == nullptr) emptySlot = kZipSlotHandleBase + i;
  }
  ASSERT_NE(emptySlot, -1);
  // The near misses are one past the last slot and a free slot within the table. The extreme
  // values catch a handle that is cut to 32 bits or overflows before its range is checked.
  const long handles[] = {0, -1, 9999, kZipSlotHandleBase + zip.slotCount, emptySlot, LONG_MIN, LONG_MAX};
  uint8_t buf[16];
  for (long h : handles) {
    int method = 0;
    EXPECT_FALSE(zip.getEntryInfo(h, &method, nullptr, nullptr, nullptr, nullptr, nullptr)) << h;
    EXPECT_EQ(zip.extractToMemory(h, buf), -1) << h;
  }
}

// Damage to one entry's fields after a sound parse: the open succeeds, and
// getEntryInfo / extraction refuse what would read outside the file.
TEST(ZipArchiveTest, EntryDataMustStayInsideTheFile) {
  // getEntryInfo checks only what the requested outputs need, so each case carries three expected
  // answers, one for each combination asked for below. Extraction has to fail in all three cases.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*, const ZipTestLayout&)> edit;
    bool infoWithoutSizes;  // getEntryInfo asking only for the method
    bool infoWithCompLen;
    bool infoWithUncompLen;
  } cases[] = {
      {"local name length runs past the file",
       [](std::vector<uint8_t>* b, const ZipTestLayout& l) { SetLe16(b, l.localOffsets[0] + 26, 0xFFFF); },
       false, false, false},
      {"compressed size of 4 GiB - 1",
       [](std::vector<uint8_t>* b, const ZipTestLayout& l) { SetLe32(b, l.centralOffsets[0] + 20, 0xFFFFFFFFu); },
       true, false, true},
      {"stored size of 4 GiB - 1",
       [](std::vector<uint8_t>* b, const ZipTestLayout& l) { SetLe32(b, l.centralOffsets[0] + 24, 0xFFFFFFFFu); },
       true, true, false},
  };
  for (const Case& c : cases) {
    ZipTestLayout l;
    ZipTestArchive a;
    a.add("stored.bin", "0123456789", 0);
    std::vector<uint8_t> b = a.build(&l);
    c.edit(&b, l);
    ZipArchive zip;
    ASSERT_EQ(OpenBytes(&zip, b), kZipOk) << c.what;
    ZipSlotHandle h = zip.findEntry("stored.bin");
    int method;
    int64_t len;
    // Asked for the method alone, only the first case is refused: its name length of 65535 puts
    // the start of the data past the file, while wrong sizes go unnoticed.
    EXPECT_EQ(zip.getEntryInfo(h, &method, nullptr, nullptr, nullptr, nullptr, nullptr), c.infoWithoutSizes)
        << c.what;
    EXPECT_EQ(zip.getEntryInfo(h, nullptr, nullptr, &len, nullptr, nullptr, nullptr), c.infoWithCompLen)
        << c.what;
    // The uncompressed size is held against the file here because the entry is stored, so that
    // many bytes would be copied from it. A deflated entry may declare the same size and is still
    // reported.
    EXPECT_EQ(zip.getEntryInfo(h, &method, &len, nullptr, nullptr, nullptr, nullptr), c.infoWithUncompLen)
        << c.what;
    uint8_t buf[64];
    EXPECT_EQ(zip.extractToMemory(h, buf), -1) << c.what;
  }
}

TEST(ZipArchiveTest, LocalHeaderAtTheEndOfTheFileIsRefused) {
  // The last directory record's comment ends in a local header signature just
  // before the end record; an entry pointing there has no room for the 30-byte
  // header, whose length fields would lie past the file.
  ZipTestLayout l;
  ZipTestArchive a;
  ZipTestEntry e;
  e.name = "tail";
  e.data = Bytes("x");
  e.comment = "PK\x03\x04";
  a.entries.push_back(e);
  std::vector<uint8_t> b = a.build(&l);
  // From this offset 4 bytes of signature and 22 of end record remain, 26 in all. The name length
  // sits at bytes 26 and 27 of a local header, so it would be the first field read from outside.
  SetLe32(&b, l.centralOffsets[0] + 42, l.endOffset - 4);
  ZipArchive zip;
  // The open accepts the entry, because the signature matches and the offset lies before the end
  // record. Only the later use of the handle can refuse it.
  ASSERT_EQ(OpenBytes(&zip, b), kZipOk);
  ZipSlotHandle h = zip.findEntry("tail");
  int method = -1;
  EXPECT_FALSE(zip.getEntryInfo(h, &method, nullptr, nullptr, nullptr, nullptr, nullptr));
  uint8_t buf[4];
  EXPECT_EQ(zip.extractToMemory(h, buf), -1);
}

TEST(ZipArchiveTest, StoredDataMayNotReachTheLastByte) {
  // The declared stored size is stretched over the directory that follows the
  // data: ending one byte before the last byte is accepted, on it refused.
  ZipTestLayout l;
  ZipTestArchive a;
  a.add("s", "abcdef", 0);
  std::vector<uint8_t> b = a.build(&l);
  const int64_t data = l.localOffsets[0] + 30 + 1;
  const int64_t fileLength = static_cast<int64_t>(b.size());
  ZipArchive zip;
  // Now data + size equals fileLength - 1, the largest end that is accepted.
  SetLe32(&b, l.centralOffsets[0] + 24, static_cast<uint32_t>(fileLength - data - 1));
  ASSERT_EQ(OpenBytes(&zip, b), kZipOk);
  int64_t uncomp = 0;
  EXPECT_TRUE(zip.getEntryInfo(zip.findEntry("s"), nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr));
  zip.close();
  // One more makes data + size equal to fileLength, which is refused. A regular entry does not
  // come near this limit, as the directory and the end record follow its data.
  SetLe32(&b, l.centralOffsets[0] + 24, static_cast<uint32_t>(fileLength - data));
  ASSERT_EQ(OpenBytes(&zip, b), kZipOk);
  EXPECT_FALSE(zip.getEntryInfo(zip.findEntry("s"), nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr));
}

TEST(ZipArchiveTest, ExtractionRoundTripsAcrossStageBoundaries) {
  // The sizes lie around multiples of 32768: one less, exact, one more, exactly two, and 200000,
  // which is six of them and 3392 bytes. Size 0 has to succeed with no output.
  const size_t sizes[] = {0, 1, 32767, 32768, 32769, 65536, 200000};
  for (size_t n : sizes) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 7919) >> 5);
    for (uint16_t method : {0, 8}) {
      ZipTestArchive a;
      a.add("e", data, method);
      ZipArchive zip;
      ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk) << n;
      EXPECT_EQ(Extract(zip, zip.findEntry("e")), data) << n << " method " << method;
    }
  }
}

TEST(ZipArchiveTest, WrongCrcStillExtracts) {
  ZipTestArchive a;
  ZipTestEntry e;
  e.name = "bad_crc";
  e.data = Bytes("payload");
  e.method = 8;
  e.overrideCrc = true;
  e.crc = 0xDEADBEEF;
  a.entries.push_back(e);
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  // Extraction does not compare the checksum. A caller that cares has to compute it over the
  // output and compare it with the crc from getEntryInfo.
  EXPECT_EQ(Extract(zip, zip.findEntry("bad_crc")), "payload");
}

TEST(ZipArchiveTest, OverlappingEntriesShareData) {
  ZipTestLayout l;
  ZipTestArchive a;
  a.add("one", "shared bytes", 8).add("two", "other", 8);
  std::vector<uint8_t> b = a.build(&l);
  // The second record points at the first's local header with its sizes.
  std::copy(b.begin() + l.centralOffsets[0] + 10, b.begin() + l.centralOffsets[0] + 28,
            b.begin() + l.centralOffsets[1] + 10);
  // The bytes copied above, 10 to 27 of the record, hold method, time, date, checksum and both
  // sizes. The name length at 28 is untouched, so the second record still answers to "two" while
  // its data is now that of "one".
  SetLe32(&b, l.centralOffsets[1] + 42, l.localOffsets[0]);
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, b), kZipOk);
  EXPECT_EQ(Extract(zip, zip.findEntry("one")), "shared bytes");
  EXPECT_EQ(Extract(zip, zip.findEntry("two")), "shared bytes");
}

// Inflation failures: the result is -1 and nothing is written past the
// declared size (a canary follows the buffer).
TEST(ZipArchiveTest, BadDeflateDataFailsWithoutOverrun) {
  const std::string big(300000, 'z');
  struct Case {
    const char* what;
    uint16_t method;
    std::vector<uint8_t> raw;  // entry data as written
    uint32_t declared;         // uncompressed size in the directory
  } cases[] = {
      {"declared smaller than the output", 8, apkscan_test::RawDeflate(Bytes(big)), 1000},
      {"declared larger than the output", 8, apkscan_test::RawDeflate(Bytes("short text")), 2000},
      {"truncated stream", 8,
       [&] {
         auto d = apkscan_test::RawDeflate(Bytes(std::string(100000, 'a') + "b"));
         // Half of the compressed bytes end before the stream does, so the inflation runs out of
         // input without seeing the end of the stream.
         d.resize(d.size() / 2);
         return d;
       }(),
       100001},
      {"corrupt stream", 8, std::vector<uint8_t>(64, 0xFF), 64},
      {"stored block with a bad length check", 8, {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}, 5},
      {"method 12 (bzip2 data)", 12, Bytes("BZh91AY&SY\x12\x34\x56\x78\x00\x00\x01\x01\x80\x00"), 3},
      {"compression bomb", 8, apkscan_test::RawDeflate(std::vector<uint8_t>(64u << 20, 0), 9), 4096},
  };
  for (const Case& c : cases) {
    ZipTestArchive a;
    ZipTestEntry e;
    e.name = "x";
    e.method = c.method;
    // The raw bytes are written as they are and the size is set apart from them, so the directory
    // can declare a size that the stream does not produce.
    e.useRawData = true;
    e.rawData = c.raw;
    e.overrideUncompSize = true;
    e.uncompSize = c.declared;
    a.entries.push_back(e);
    ZipArchive zip;
    ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk) << c.what;
    ZipSlotHandle h = zip.findEntry("x");
    int64_t uncomp = 0;
    // Open and getEntryInfo accept each of these entries, because neither looks into the
    // compressed bytes. Only extraction can tell that something is wrong.
    ASSERT_TRUE(zip.getEntryInfo(h, nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr)) << c.what;
    ASSERT_EQ(uncomp, static_cast<int64_t>(c.declared));
    std::vector<uint8_t> buf(c.declared + 64, 0xA5);
    // The last case would grow to 64 MiB with 4096 bytes declared, so the inflation has to stop at
    // the declared size and not rely on the end of the stream.
    EXPECT_EQ(zip.extractToMemory(h, buf.data()), -1) << c.what;
    for (size_t i = c.declared; i < buf.size(); ++i) {
      ASSERT_EQ(buf[i], 0xA5) << c.what << " wrote past the buffer at " << i;
    }
  }
}

TEST(InflateToMemoryTest, FourGibDeclaredSizeWritesOnlyTheRealOutput) {
  // A directory may declare 4 GiB - 1; the stream writes only what it holds
  // and the mismatch is a failure, never an overflow of the length.
  std::vector<uint8_t> src = apkscan_test::RawDeflate(Bytes(std::string(50000, 'k')));
  std::vector<uint8_t> dst(50000 + 64, 0xA5);
  // The declared length does not fit in a signed 32-bit number. The buffer has only 50064 bytes,
  // which is enough just because the stream ends after 50000.
  EXPECT_FALSE(InflateToMemory(dst.data(), src.data(), int64_t{0xFFFFFFFF}, static_cast<int64_t>(src.size())));
  // The output is there although the call returned false, so a failure does not mean that the
  // destination was left untouched.
  EXPECT_EQ(dst[49999], 'k');
  EXPECT_EQ(dst[50000], 0xA5);
  // Taken as unsigned, a negative length would become close to 2^64, so both lengths are refused
  // when below zero.
  EXPECT_FALSE(InflateToMemory(dst.data(), src.data(), -1, static_cast<int64_t>(src.size())));
  EXPECT_FALSE(InflateToMemory(dst.data(), src.data(), 50000, -1));
  // The same stream with its true size succeeds, which shows that the failures above came from the
  // lengths alone.
  EXPECT_TRUE(InflateToMemory(dst.data(), src.data(), 50000, static_cast<int64_t>(src.size())));
}

TEST(ZipArchiveTest, DeclaredFourGibDeflatedEntryIsReportedAsIs) {
  ZipTestArchive a;
  ZipTestEntry e;
  e.name = "huge";
  e.data = Bytes("tiny");
  e.method = 8;
  e.overrideUncompSize = true;
  e.uncompSize = 0xFFFFFFFFu;
  a.entries.push_back(e);
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  int64_t uncomp = 0;
  ASSERT_TRUE(zip.getEntryInfo(zip.findEntry("huge"), nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr));
  // The value has to stay positive; passed through a signed 32-bit number it would come out as -1.
  // The size is only what the directory claims, so a caller has to limit it before allocating.
  EXPECT_EQ(uncomp, 0xFFFFFFFFL);
}

// Every single-byte change and every truncation of a small archive: whatever
// opens must extract within the mapping (the sanitizer build checks reads).
TEST(ZipArchiveTest, SurvivesEveryByteMutationAndTruncation) {
  ZipTestArchive a = ThreeEntries();
  // One comment byte moves the end record away from the end of the file, so the backwards search
  // has to take a step.
  a.archiveComment = "c";
  const std::vector<uint8_t> sound = a.build();
  // An ASSERT in this lambda returns from the lambda only, so the loops below go on with the next
  // variant after a failure.
  auto exercise = [](const std::vector<uint8_t>& b) {
    ZipArchive zip;
    int rc = OpenBytes(&zip, b);
    ASSERT_TRUE(rc == kZipOk || rc == kZipFailure) << rc;
    if (rc != kZipOk) return;
    // Walks the slots and not the three names, since a changed byte may have altered a name.
    for (int i = 0; i < zip.slotCount; ++i) {
      long h = kZipSlotHandleBase + i;
      int64_t uncomp = 0;
      if (!zip.getEntryInfo(h, nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr)) continue;
      // A changed size byte can declare up to 4 GiB. Skipping what is above 1 MiB keeps thousands
      // of runs from allocating that much.
      if (uncomp > (1 << 20)) continue;
      std::vector<uint8_t> buf(static_cast<size_t>(uncomp) + 1);
      int64_t n = zip.extractToMemory(h, buf.data());
      // Extraction is all or nothing: a partial length must not be returned.
      ASSERT_TRUE(n == -1 || n == uncomp);
    }
  };
  for (size_t i = 0; i < sound.size(); ++i) {
    // For each position three values are tried: no bits, all bits, and all but the top one. A byte
    // that already has the value is skipped, as it would repeat the sound archive.
    for (uint8_t v : {0x00, 0xFF, 0x7F}) {
      std::vector<uint8_t> b = sound;
      if (b[i] == v) continue;
      b[i] = v;
      exercise(b);
    }
  }
  // n goes from the empty file up to one byte short of the whole.
  for (size_t n = 0; n < sound.size(); ++n) {
    exercise(std::vector<uint8_t>(sound.begin(), sound.begin() + n));
  }
}

// The direct inflation against the staged one it replaced, over random
// streams with the declared size exact, short, long or zero, and with data
// cut short, damaged or followed by bytes after the end of the stream: the
// same result, the same bytes up to the declared size, nothing written past
// it, and the pieces handed to a sink are the output in order.
TEST(InflateToMemoryTest, DirectEqualsStagedOnRandomStreams) {
  // With a fixed seed the streams are the same in each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(20261227);
  // Gathers what the inflation hands out. Add is a plain function that finds its object through
  // the context pointer, and largest is kept for the check against the piece limit.
  struct Pieces {
    std::vector<uint8_t> bytes;
    size_t largest = 0;
    static void Add(void* context, const uint8_t* data, size_t length) {
      auto* self = static_cast<Pieces*>(context);
      self->bytes.insert(self->bytes.end(), data, data + length);
      self->largest = std::max(self->largest, length);
    }
  };
  int succeeded = 0;
  for (int round = 0; round < 300; ++round) {
    // Each tenth round may reach 921599 bytes, the others stay below 70000, so large outputs are
    // covered while the test remains quick.
    const size_t length = round % 10 == 0 ? rng() % (900u << 10) : rng() % 70000;
    std::vector<uint8_t> plain(length);
    // Text-like bytes from a small alphabet with repeats, so streams mix
    // literals and matches.
    for (size_t i = 0; i < length; ++i) {
      // The copy reaches 40 bytes back at most, and i > 40 keeps the index in range: for i = 41
      // and a remainder of 39 it is 1.
      plain[i] = (i > 40 && rng() % 3 == 0) ? plain[i - 1 - rng() % 40] : static_cast<uint8_t>('a' + rng() % 20);
    }
    // The remainder picks a compression level from 0 to 9. At level 0 zlib writes stored blocks,
    // so that kind is covered as well.
    std::vector<uint8_t> src = apkscan_test::RawDeflate(plain, static_cast<int>(rng() % 10));
    long declared = static_cast<long>(length);
    const unsigned change = rng() % 8;
    switch (change) {
      case 0: declared += 1 + static_cast<long>(rng() % 300); break;
      // The remainder is 0 to declared - 1, so 10 becomes anything from 9 down to 0. The guard
      // avoids a remainder by zero when the plain text is empty.
      case 1: declared = declared > 0 ? declared - 1 - static_cast<long>(rng() % declared) : 0; break;
      // The new size may also be the full one, so this change does not always break the stream.
      case 2: src.resize(rng() % (src.size() + 1)); break;
      // The mask is 1 to 255 and not 0, so the byte is sure to change.
      case 3: if (!src.empty()) src[rng() % src.size()] ^= static_cast<uint8_t>(1 + rng() % 255); break;
      case 4: src.insert(src.end(), 16, 0x5A); break;  // bytes after the end of the stream
      // Values 5 to 7 change nothing, so about three rounds in eight run on a sound stream with
      // its exact size.
      default: break;
    }
    std::vector<uint8_t> direct(static_cast<size_t>(declared) + 64, 0xA5);
    std::vector<uint8_t> staged(static_cast<size_t>(declared) + 64, 0xA5);
    Pieces pieces;
    const ExtractionSink sink{Pieces::Add, &pieces};
    const long compLen = static_cast<long>(src.size());
    const bool a = InflateToMemory(direct.data(), src.data(), declared, compLen, &sink);
    const bool b = InflateToMemoryStaged(staged.data(), src.data(), declared, compLen);
    ASSERT_EQ(a, b) << "round " << round << " length " << length << " declared " << declared;
    // The run without a sink writes into the same buffer, so the checks below compare the bytes of
    // this second run with the pieces of the first.
    ASSERT_EQ(InflateToMemory(direct.data(), src.data(), declared, compLen), a) << "round " << round;
    for (size_t i = static_cast<size_t>(declared); i < direct.size(); ++i) {
      ASSERT_EQ(direct[i], 0xA5) << "round " << round << " wrote past the buffer at " << i;
    }
    EXPECT_LE(pieces.largest, kInflatePieceSize);
    ASSERT_LE(pieces.bytes.size(), static_cast<size_t>(declared));
    // This holds for failed rounds too, where the pieces are the part of the output made before
    // the failure. The size check above keeps the comparison within the buffer.
    ASSERT_TRUE(std::equal(pieces.bytes.begin(), pieces.bytes.end(), direct.begin()))
        << "round " << round;
    if (a) {
      ++succeeded;
      ASSERT_EQ(pieces.bytes.size(), static_cast<size_t>(declared));
      // The two buffers are compared only after a success, because on a failure the two ways may
      // have stopped at different points.
      ASSERT_TRUE(std::equal(direct.begin(), direct.begin() + declared, staged.begin())) << "round " << round;
      // A damaged stream may still inflate, to other bytes.
      if (change != 3) {
        ASSERT_TRUE(std::equal(direct.begin(), direct.begin() + declared, plain.begin())) << "round " << round;
      }
    }
  }
  // Without this floor the test would also pass if both ways refused each stream. About 112 of the
  // 300 rounds are unchanged, so 50 leaves room for chance.
  EXPECT_GT(succeeded, 50);
}

// Both extractions of every entry of one archive, stored and deflated, sound
// and broken: the same result and bytes; a sink sees the stored bytes too.
TEST(ZipArchiveTest, ExtractionEqualsStagedExtraction) {
  std::vector<uint8_t> large(700000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  ZipTestArchive a;
  for (uint16_t method : {0, 8}) {
    const std::string m = method == 0 ? "stored-" : "deflated-";
    a.entries.push_back(apkscan_test::Entry(m + "large", large, method));
    a.entries.push_back(apkscan_test::Entry(m + "small", Bytes("a few bytes"), method));
    a.entries.push_back(apkscan_test::Entry(m + "empty", {}, method));
    ZipTestEntry longer = apkscan_test::Entry(m + "declared-longer", Bytes("abcdef"), method);
    longer.overrideUncompSize = true;
    // For the stored entry this is one byte more than its data but still inside the file, which
    // getEntryInfo accepts. For the deflated one the stream cannot fill the size.
    longer.uncompSize = 7;
    a.entries.push_back(longer);
    ZipTestEntry shorter = apkscan_test::Entry(m + "declared-shorter", Bytes("abcdef"), method);
    shorter.overrideUncompSize = true;
    shorter.uncompSize = 5;
    a.entries.push_back(shorter);
  }
  ZipTestEntry truncated = apkscan_test::Entry("truncated", large, 8);
  truncated.useRawData = true;
  truncated.rawData = apkscan_test::RawDeflate(large);
  truncated.rawData.resize(truncated.rawData.size() * 2 / 3);
  a.entries.push_back(truncated);
  // The copy brings along the flags and the declared size. Its stream is already cut, so a whole
  // one is made again before it is damaged.
  ZipTestEntry corrupt = truncated;
  corrupt.name = "corrupt";
  corrupt.rawData = apkscan_test::RawDeflate(large);
  // Thirty-two bytes in the middle change while the length stays, so the fault lies in the content
  // and not in missing input.
  for (size_t i = corrupt.rawData.size() / 2; i < corrupt.rawData.size() / 2 + 32; ++i) corrupt.rawData[i] ^= 0x5C;
  a.entries.push_back(corrupt);
  ZipArchive zip;
  ASSERT_EQ(OpenBytes(&zip, a.build()), kZipOk);
  for (const ZipTestEntry& e : a.entries) {
    const ZipSlotHandle h = zip.findEntry(e.name.c_str());
    int64_t uncomp = 0;
    ASSERT_TRUE(zip.getEntryInfo(h, nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr)) << e.name;
    std::vector<uint8_t> direct(static_cast<size_t>(uncomp) + 16, 0xA5);
    std::vector<uint8_t> staged(static_cast<size_t>(uncomp) + 16, 0xA5);
    std::vector<uint8_t> seen;
    struct Collect {
      static void Add(void* context, const uint8_t* data, size_t length) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), data, data + length);
      }
    };
    const ExtractionSink sink{Collect::Add, &seen};
    const int64_t r = zip.extractToMemory(h, direct.data(), &sink);
    EXPECT_EQ(r, zip.extractToMemoryStaged(h, staged.data())) << e.name;
    if (r >= 0) {
      // Both vectors include the 16 guard bytes, so after a success this also shows that the
      // staged way kept within its size.
      EXPECT_EQ(direct, staged) << e.name;
      EXPECT_TRUE(std::equal(seen.begin(), seen.end(), direct.begin()) && seen.size() == static_cast<size_t>(r))
          << e.name;
    }
    // This runs after failures as well, when the buffers are not compared: a broken stream must
    // not write past the declared size either.
    for (size_t i = static_cast<size_t>(uncomp); i < direct.size(); ++i) ASSERT_EQ(direct[i], 0xA5) << e.name;
  }
  // Handle 0 is refused before the destination is used, so null does no harm here.
  EXPECT_EQ(zip.extractToMemory(0, nullptr, nullptr), -1);
  EXPECT_EQ(zip.extractToMemoryStaged(0, nullptr), -1);
}

}  // namespace
}  // namespace apkscan
