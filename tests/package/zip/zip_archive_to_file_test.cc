// Extraction to a descriptor, the lookups by prefix and text and by handle,
// and freeing the slot table alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package/zip/zip_archive.h"
#include "tests/common/test_util.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::Bytes;
using apkscan_test::RawDeflate;
using apkscan_test::ZipTempFile;
using apkscan_test::ZipTestArchive;
using apkscan_test::ZipTestEntry;

// A scratch file open for reading and writing, removed when the object goes.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/apkscan_out_XXXXXX";
    fd_ = mkstemp(&path_[0]);
  }
  ~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const char* path() const { return path_.c_str(); }
  std::vector<uint8_t> contents() const { return apkscan_test::ReadFileBytes(path_); }

 private:
  std::string path_;
  int fd_;
};

// SIGPIPE ignored for the lifetime of the object, so that a write to a pipe
// without a reader fails with EPIPE instead of ending the test program.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_;
};

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>((i % 7 == 0) ? (seed >> 24) : 'a' + i % 13);
  }
  return v;
}

// One row of unzip_data/unzip_p.tsv: what unzip -p wrote for one name.
struct UnzipRow {
  std::string fixture, name, methods;
  int records = 0;
  uint64_t declared = 0;
  int status = 0;
  uint64_t bytes = 0;
  std::string sha256;
};

std::vector<UnzipRow> ReadUnzipListing() {
  std::ifstream in(std::string(APKSCAN_FIXTURE_DIR) + "/../package/zip/unzip_data/unzip_p.tsv");
  std::vector<UnzipRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() != 8) continue;
    UnzipRow r;
    r.fixture = f[0];
    r.name = f[1];
    r.records = std::stoi(f[2]);
    r.methods = f[3];
    r.declared = std::stoull(f[4]);
    r.status = std::stoi(f[5]);
    r.bytes = std::stoull(f[6]);
    r.sha256 = f[7];
    rows.push_back(r);
  }
  return rows;
}

// True when unzip read every record of the name cleanly, with the declared
// length, and each record is stored or deflated: the records the library
// must write exactly as unzip did. Anything else it must refuse.
bool Sound(const UnzipRow& r) {
  if (r.status != 0 || r.bytes != r.declared) return false;
  std::stringstream ss(r.methods);
  std::string m;
  while (std::getline(ss, m, ',')) {
    if (m != "stor" && m.compare(0, 3, "def") != 0) return false;
  }
  return true;
}

// The fixtures whose directory the library refuses as a whole (tests/fixtures/
// README.md), although unzip reads some of their entries.
const std::set<std::string> kUnopenable = {
    "bad_21_bytes.apk",    "bad_empty.apk",        "bad_count_0.apk",
    "bad_cd_namelen.apk",  "bad_not_local.apk",    "bad_truncated_cd.apk",
    "bad_cd_offset.apk",   "bad_count_65535.apk",  "bad_eocd_in_comment.apk",
    "bad_local_offset.apk", "bad_local_offset_cd.apk",
};

TEST(ZipExtractToFileTest, WritesWhatUnzipWritesForEveryFixtureEntry) {
  const std::vector<UnzipRow> rows = ReadUnzipListing();
  ASSERT_GT(rows.size(), 250u);
  int stored = 0, deflated = 0, refused = 0;
  for (const UnzipRow& r : rows) {
    SCOPED_TRACE(r.fixture + " " + r.name);
    ZipArchive zip;
    const int opened = zip.open(apkscan_test::FixturePath(r.fixture).c_str());
    if (kUnopenable.count(r.fixture) != 0) {
      EXPECT_NE(opened, kZipOk);
      continue;
    }
    long handles[64];
    ASSERT_EQ(opened, kZipOk);
    const int found = zip.findAllEntries(r.name.c_str(), handles, 64);
    ScratchFile out;
    ASSERT_GE(out.fd(), 0);
    bool all = found > 0;
    for (int i = 0; i < found && all; ++i) all = zip.extractToFile(handles[i], out.fd());
    if (!Sound(r)) {
      // unzip failed, or wrote another length than declared, or the method is
      // neither stored nor deflate: the library writes no complete entry.
      EXPECT_FALSE(all);
      ++refused;
      continue;
    }
    ASSERT_EQ(found, r.records);
    for (int i = 0; i < found; ++i) {
      int method = -1;
      ASSERT_TRUE(zip.getEntryInfo(handles[i], &method, nullptr, nullptr, nullptr, nullptr, nullptr));
      (method == 0 ? stored : deflated) += 1;
    }
    ASSERT_TRUE(all);
    const std::vector<uint8_t> written = out.contents();
    EXPECT_EQ(written.size(), r.bytes);
    EXPECT_EQ(Sha256Hex(written), r.sha256);
  }
  // The listing covers both methods and the refusals.
  EXPECT_GT(stored, 30);
  EXPECT_GT(deflated, 200);
  EXPECT_GE(refused, 5);  // method 12, a NUL in the name, overlap, two declared sizes
}

TEST(ZipExtractToFileTest, InvalidHandlesWriteNothing) {
  ZipTestArchive a;
  a.add("one", "first entry", 0).add("two", std::string(3000, 't'), 8);
  ZipTempFile file(a.build());
  ZipArchive zip;
  ASSERT_EQ(zip.open(file.path()), kZipOk);
  long empty = -1;
  for (int i = 0; i < zip.slotCount; ++i) {
    if (zip.slots[i].name == nullptr) empty = kZipSlotHandleBase + i;
  }
  ASSERT_GE(empty, 0);
  const long cases[] = {kNoZipEntry, empty, kZipSlotHandleBase - 1,
                        kZipSlotHandleBase + zip.slotCount, -1, LONG_MAX};
  ScratchFile out;
  for (long h : cases) {
    EXPECT_FALSE(zip.extractToFile(h, out.fd())) << h;
    EXPECT_EQ(zip.handleToIndex(h), -1) << h;
  }
  EXPECT_TRUE(out.contents().empty());
  // Every handle dies with the slot table.
  const ZipSlotHandle one = zip.findEntry("one");
  ASSERT_NE(one, kNoZipEntry);
  EXPECT_TRUE(zip.extractToFile(one, out.fd()));
  zip.freeSlots();
  EXPECT_EQ(zip.slots, nullptr);
  EXPECT_EQ(zip.entryCount, 0);
  EXPECT_EQ(zip.slotCount, 0);
  EXPECT_GT(zip.fd, 0);                     // the descriptor stays
  EXPECT_NE(zip.mapping.baseAddr, nullptr);  // and so does the mapping
  EXPECT_FALSE(zip.extractToFile(one, out.fd()));
  EXPECT_EQ(zip.handleToIndex(one), -1);
  EXPECT_EQ(zip.findEntry("one"), kNoZipEntry);
  zip.freeSlots();  // again: nothing to free
  zip.close();
  EXPECT_EQ(zip.fd, -1);
}

TEST(ZipExtractToFileTest, LengthOtherThanDeclaredFails) {
  const std::vector<uint8_t> data = Pattern(100000, 7);
  struct Case {
    const char* what;
    uint16_t method;
    uint32_t declared;
    bool ok;
  } cases[] = {
      {"deflated, true size", 8, 100000, true},
      {"deflated, one byte more declared", 8, 100001, false},
      {"deflated, one byte less declared", 8, 99999, false},
      {"deflated, a stage less declared", 8, 100000 - 32768, false},
      {"deflated, declared 0", 8, 0, false},
      {"stored, true size", 0, 100000, true},
  };
  for (const Case& c : cases) {
    ZipTestArchive a;
    ZipTestEntry e = apkscan_test::Entry("e", data, c.method);
    e.overrideUncompSize = true;
    e.uncompSize = c.declared;
    a.entries.push_back(e);
    ZipTempFile file(a.build());
    ZipArchive zip;
    ASSERT_EQ(zip.open(file.path()), kZipOk);
    ScratchFile out;
    EXPECT_EQ(zip.extractToFile(zip.findEntry("e"), out.fd()), c.ok) << c.what;
    const std::vector<uint8_t> written = out.contents();
    // Never more than the declared length reaches the descriptor.
    EXPECT_LE(written.size(), c.declared) << c.what;
    if (c.ok) {
      EXPECT_EQ(written, data) << c.what;
    }
  }
}

TEST(ZipExtractToFileTest, EmptyEntriesAndOtherMethods) {
  ZipTestArchive a;
  a.add("stored-empty", "", 0).add("deflated-empty", "", 8);
  a.entries.push_back(apkscan_test::Bzip2Entry("bzip2", Bytes("some text")));
  ZipTempFile file(a.build());
  ZipArchive zip;
  ASSERT_EQ(zip.open(file.path()), kZipOk);
  ScratchFile out;
  EXPECT_TRUE(zip.extractToFile(zip.findEntry("stored-empty"), out.fd()));
  EXPECT_TRUE(zip.extractToFile(zip.findEntry("deflated-empty"), out.fd()));
  EXPECT_FALSE(zip.extractToFile(zip.findEntry("bzip2"), out.fd()));
  EXPECT_TRUE(out.contents().empty());
  // A stored entry is written with one write even when it is empty, so a
  // descriptor that cannot be written is reported.
  EXPECT_FALSE(zip.extractToFile(zip.findEntry("stored-empty"), -1));
  const int readOnly = ::open(file.path(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  EXPECT_FALSE(zip.extractToFile(zip.findEntry("stored-empty"), readOnly));
  ::close(readOnly);
}

ZipTestArchive BigEntries() {
  ZipTestArchive a;
  a.entries.push_back(apkscan_test::Entry("stored", Pattern(300000, 3), 0));
  a.entries.push_back(apkscan_test::Entry("deflated", Pattern(300000, 5), 8));
  return a;
}

TEST(ZipExtractToFileTest, DescriptorThatRefusesTheWrite) {
  ZipTempFile file(BigEntries().build());
  ZipArchive zip;
  ASSERT_EQ(zip.open(file.path()), kZipOk);
  IgnoreSigpipe ignore;
  for (const char* name : {"stored", "deflated"}) {
    SCOPED_TRACE(name);
    const ZipSlotHandle h = zip.findEntry(name);
    ASSERT_NE(h, kNoZipEntry);
    // A pipe whose reading end is closed: EPIPE on the first write.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ::close(p[0]);
    EXPECT_FALSE(zip.extractToFile(h, p[1]));
    ::close(p[1]);
    // A descriptor open for reading only, and none at all.
    const int readOnly = ::open(file.path(), O_RDONLY);
    EXPECT_FALSE(zip.extractToFile(h, readOnly));
    ::close(readOnly);
    EXPECT_FALSE(zip.extractToFile(h, -1));
  }
}

TEST(ZipExtractToFileTest, FileSizeLimitStopsTheWrite) {
  ZipTempFile file(BigEntries().build());
  for (const char* name : {"stored", "deflated"}) {
    SCOPED_TRACE(name);
    ScratchFile out;
    // The limit is set in a child process, so the test program keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of ending the child
      struct rlimit limit = {100000, 100000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      ZipArchive zip;
      if (zip.open(file.path()) != kZipOk) _exit(4);
      const bool ok = zip.extractToFile(zip.findEntry(name), out.fd());
      _exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write was reported complete";
    EXPECT_LE(out.contents().size(), 100000u);
  }
}

TEST(ZipExtractToFileTest, PipeWithAReaderGetsEveryByte) {
  ZipTempFile file(BigEntries().build());
  ZipArchive zip;
  ASSERT_EQ(zip.open(file.path()), kZipOk);
  for (const char* name : {"stored", "deflated"}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The pipe holds far less than an entry: a child drains it meanwhile.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(p[0]);
      _exit(zip.extractToFile(zip.findEntry(name), p[1]) ? 0 : 1);
    }
    ::close(p[1]);
    std::vector<uint8_t> got;
    uint8_t chunk[4096];
    ssize_t n;
    while ((n = read(p[0], chunk, sizeof(chunk))) > 0) got.insert(got.end(), chunk, chunk + n);
    ::close(p[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
    EXPECT_EQ(got, Pattern(300000, std::string(name) == "stored" ? 3 : 5)) << name;
  }
}

TEST(InflateToFileTest, StreamFaults) {
  const std::vector<uint8_t> data = Pattern(70000, 11);
  const std::vector<uint8_t> deflated = RawDeflate(data);
  std::vector<uint8_t> corrupt = deflated;
  corrupt[0] = 0xFF;  // block type 3 does not exist
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    long uncompLen;
    bool ok;
  } cases[] = {
      {"whole stream", deflated, 70000, true},
      {"truncated", std::vector<uint8_t>(deflated.begin(), deflated.begin() + deflated.size() / 2),
       70000, false},
      {"corrupt", corrupt, 70000, false},
      {"no input", {}, 0, false},
      {"negative length", deflated, -1, false},
  };
  for (const Case& c : cases) {
    ScratchFile out;
    EXPECT_EQ(InflateToFile(out.fd(), c.input.data(), c.uncompLen,
                            static_cast<long>(c.input.size())),
              c.ok)
        << c.what;
    if (c.ok) {
      EXPECT_EQ(out.contents(), data);
    }
  }
}

TEST(ZipLookupTest, FindFirstMatchingAndHandleToIndex) {
  ZipTestArchive a;
  a.add("lib/arm64/libone.so", "1").add("lib/x86/libtwo.so", "2").add("assets/lib.txt", "3");
  ZipTempFile file(a.build());
  ZipArchive zip;
  ASSERT_EQ(zip.open(file.path()), kZipOk);
  struct Case {
    const char* prefix;
    const char* text;
    const char* expected;  // nullptr: no entry
  } cases[] = {
      {"lib/", "libone", "lib/arm64/libone.so"},
      {"lib/", "x86", "lib/x86/libtwo.so"},
      {"", "lib.txt", "assets/lib.txt"},
      {"assets/", "libone", nullptr},           // text in another entry only
      {"lib/arm64/libone.so", "", "lib/arm64/libone.so"},  // the whole name as prefix
      {"lib/arm64/libone.so!", "", nullptr},    // prefix longer than the name
      {"lib/", nullptr, nullptr},
      {nullptr, "lib", nullptr},
      {"lib/", "lib/x86/libtwo.so\x01", nullptr},  // not within the name's own bytes
  };
  for (const Case& c : cases) {
    const ZipSlotHandle h = zip.findFirstMatching(c.prefix, c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(h, kNoZipEntry) << (c.prefix ? c.prefix : "(null)");
      continue;
    }
    ASSERT_NE(h, kNoZipEntry) << c.prefix << " " << c.text;
    const int index = zip.handleToIndex(h);
    ASSERT_GE(index, 0);
    EXPECT_EQ(index, h - kZipSlotHandleBase);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zip.slots[index].name),
                          zip.slots[index].nameLen),
              c.expected);
  }
  // "lib" matches all three under the empty prefix: the first in slot order.
  std::vector<long> all;
  zip.collectMatching(&all, 10, "", "lib", nullptr, nullptr, nullptr);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(zip.findFirstMatching("", "lib"), all[0]);
}

}  // namespace
}  // namespace apkscan
