// Private and segment mappings, protection changes and whole-file loads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "package/zip/file_mapping.h"
#include "tests/common/test_util.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::ZipTempFile;

// Holds one descriptor and closes it when the scope ends. A failed open is kept as -1, which get()
// hands on, so the mapping call that follows reports the failure. Keep one Fd per descriptor,
// because each destructor closes what it holds.
class Fd {
 public:
  Fd(const char* path, int flags) : fd_(::open(path, flags)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<uint8_t> Numbered(size_t n) {
  std::vector<uint8_t> v(n);
  // i * 7 alone repeats every 256 bytes, so all pages would look alike and a mapping that is off
  // by a page would pass. The i / 251 term breaks that: with 4096-byte pages, byte 0 is 0 and byte
  // 4096 is 16.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// The protection letters ("rw-p", "r--s" ...) of the mapping that holds
// `address`, from /proc/self/maps; empty when no mapping holds it.
std::string ProtectionAt(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    // The end address is exclusive. Testing for containment, not for an equal start, matters
    // because the kernel may list neighbouring mappings as one line and splits a line when the
    // protection of part of it changes.
    if (at >= start && at < end) return perms;
  }
  return "";
}

// How many anonymous shared mappings the process holds (the kind that
// FileMapping_CreateAnonymous makes; they show as deleted /dev/zero files).
int SharedAnonymousMappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // Counts lines of the whole process, so the result is useful only as a comparison before and
  // after a call.
  int count = 0;
  while (std::getline(maps, line)) count += line.find("/dev/zero") != std::string::npos;
  return count;
}

TEST(FileMappingSegmentTest, OffsetsInsideAPageAndOnABoundary) {
  const size_t page = FileMapping_PageSize();
  const std::vector<uint8_t> bytes = Numbered(5 * page + 123);
  // The extra 123 bytes leave the last page partly filled, so the last-byte case starts 122 bytes
  // into it.
  ZipTempFile file(bytes);
  Fd fd(file.path(), O_RDONLY);
  struct Case {
    off_t offset;
    size_t length;
  } cases[] = {
      {0, 10},
      {static_cast<off_t>(page), 3 * page},      // on a boundary
      {static_cast<off_t>(2 * page), 1},
      {static_cast<off_t>(page + 904), 1000},    // inside a page
      {static_cast<off_t>(page - 1), 2},         // across a boundary
      {static_cast<off_t>(bytes.size() - 1), 1}, // the last byte
      {1, bytes.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    FileMapping m;
    ASSERT_EQ(FileMapping_MapSegment(fd.get(), c.offset, c.length, &m), 0);
    // mmap takes only page-aligned offsets, so the mapping starts at the page boundary below and
    // addr is moved forward by the difference. With 4096-byte pages, offset 5000 and length 1000
    // give a base at file offset 4096, adjust 904 and baseLength 1904.
    const size_t adjust = static_cast<size_t>(c.offset) % page;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.baseAddr) % page, 0u);
    EXPECT_EQ(m.addr, static_cast<uint8_t*>(m.baseAddr) + adjust);
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.baseLength, c.length + adjust);
    if (adjust == 0) {
      EXPECT_EQ(static_cast<void*>(m.addr), m.baseAddr);
      EXPECT_EQ(m.baseLength, c.length);
    }
    EXPECT_EQ(std::memcmp(m.addr, bytes.data() + c.offset, c.length), 0);
    FileMapping_Release(&m);
    EXPECT_EQ(m.baseAddr, nullptr);
  }
}

TEST(FileMappingSegmentTest, Refusals) {
  const size_t page = FileMapping_PageSize();
  const std::vector<uint8_t> bytes = Numbered(2 * page);
  ZipTempFile file(bytes);
  Fd fd(file.path(), O_RDONLY);
  // The system would accept some of these ranges and raise SIGBUS only when a page beyond the end
  // is touched, so the refusal has to come before mapping. In the wrapping case 100 + (SIZE_MAX -
  // 50) comes to 49, which a plain comparison of the sum with the file size would let through.
  struct Case {
    const char* what;
    int fd;
    off_t offset;
    size_t length;
  } cases[] = {
      {"negative offset", fd.get(), -1, 10},
      {"zero length", fd.get(), 0, 0},
      {"one byte past the end", fd.get(), static_cast<off_t>(page), page + 1},
      {"offset past the end", fd.get(), static_cast<off_t>(3 * page), 1},
      {"length that wraps", fd.get(), 100, SIZE_MAX - 50},
      {"no descriptor", -1, 0, 10},
  };
  for (const Case& c : cases) {
    FileMapping m;
    EXPECT_EQ(FileMapping_MapSegment(c.fd, c.offset, c.length, &m), -1) << c.what;
    EXPECT_EQ(m.baseAddr, nullptr) << c.what;
  }
}

TEST(FileMappingPrivateTest, ReadOnlyCopyThatNeverWritesBack) {
  const std::vector<uint8_t> bytes = Numbered(3 * FileMapping_PageSize() + 5);
  ZipTempFile file(bytes);
  Fd fd(file.path(), O_RDONLY);
  FileMapping m;
  ASSERT_EQ(FileMapping_MapPrivateReadOnly(fd.get(), &m), 0);
  EXPECT_EQ(m.length, bytes.size());
  EXPECT_EQ(m.baseLength, bytes.size());
  EXPECT_EQ(static_cast<void*>(m.addr), m.baseAddr);
  EXPECT_EQ(std::memcmp(m.addr, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(ProtectionAt(m.addr), "r--p");
  // Made writable again, a write changes this process's copy only.
  ASSERT_EQ(FileMapping_ChangeAccess(m.addr + 10, 1, true, &m), 0);
  // Write access is granted although the descriptor is read-only, because a private mapping writes
  // to copied pages and never to the file.
  EXPECT_EQ(ProtectionAt(m.addr), "rw-p");
  // Flipping all the bits changes the byte whatever it held, so a write that reached the file
  // would show in the comparison below.
  m.addr[10] ^= 0xFF;
  FileMapping_Release(&m);
  EXPECT_EQ(apkscan_test::ReadFileBytes(file.path()), bytes);

  ZipTempFile empty(std::vector<uint8_t>{});
  Fd emptyFd(empty.path(), O_RDONLY);
  FileMapping none;
  EXPECT_EQ(FileMapping_MapPrivateReadOnly(emptyFd.get(), &none), -1);
  EXPECT_EQ(FileMapping_MapPrivateReadOnly(-1, &none), -1);
}

TEST(FileMappingChangeAccessTest, OnlyInsideTheMapping) {
  const size_t page = FileMapping_PageSize();
  // Three pages; the record describes the middle one alone, so the pages on
  // either side are memory outside the mapping that must keep its access.
  FileMapping three;
  ASSERT_EQ(FileMapping_CreateAnonymous(3 * page, &three), 0);
  uint8_t* first = three.addr;
  uint8_t* middle = three.addr + page;
  uint8_t* last = three.addr + 2 * page;
  // A hand-made record that borrows the middle page. It is not released; the release of `three`
  // frees all the pages.
  FileMapping m;
  m.addr = middle;
  m.length = page;
  m.baseAddr = middle;
  m.baseLength = page;
  // The zero-length case shows that the end address itself counts as outside. In the wrapping case
  // middle + 1 + SIZE_MAX comes back to middle, so a check of the computed end alone would accept
  // it.
  struct Case {
    const char* what;
    void* address;
    size_t length;
  } outside[] = {
      {"the page before", first, 1},
      {"the byte before", middle - 1, 1},
      {"one past the end", middle + page, 0},
      {"the page after", last, 10},
      {"starts inside, ends past it", middle + 10, page},
      {"the whole of it and one more", middle, page + 1},
      {"a length that wraps", middle + 1, SIZE_MAX},
      {"far away", reinterpret_cast<void*>(0x1000), 1},
  };
  for (const Case& c : outside) {
    // All three pages are looked at after each refusal, so a change applied to part of the range
    // before refusing would be caught.
    EXPECT_EQ(FileMapping_ChangeAccess(c.address, c.length, false, &m), -1) << c.what;
    EXPECT_EQ(ProtectionAt(first), "rw-s") << c.what;
    EXPECT_EQ(ProtectionAt(middle), "rw-s") << c.what;
    EXPECT_EQ(ProtectionAt(last), "rw-s") << c.what;
  }
  // Inside: the page holding the address, and only it, changes.
  ASSERT_EQ(FileMapping_ChangeAccess(middle + 100, 50, false, &m), 0);
  // Protection works on whole pages, so asking for 50 bytes at offset 100 turns the full page
  // read-only.
  EXPECT_EQ(ProtectionAt(middle), "r--s");
  EXPECT_EQ(ProtectionAt(first), "rw-s");
  EXPECT_EQ(ProtectionAt(last), "rw-s");
  // The page's last byte is enough to restore it all, as the address is rounded down to the page
  // start.
  ASSERT_EQ(FileMapping_ChangeAccess(middle + page - 1, 1, true, &m), 0);
  EXPECT_EQ(ProtectionAt(middle), "rw-s");
  // These writes would end the test with SIGSEGV if a page were still read-only.
  middle[0] = 1;
  first[0] = 1;
  last[0] = 1;
  FileMapping empty;
  EXPECT_EQ(FileMapping_ChangeAccess(middle, 1, false, &empty), -1);
  EXPECT_EQ(FileMapping_ChangeAccess(middle, 1, false, nullptr), -1);
  FileMapping_Release(&three);
}

TEST(FileMappingChangeAccessTest, RefusedChangeGivesTheSystemError) {
  // A shared mapping of a file opened read-only can never become writable.
  ZipTempFile file(Numbered(100));
  Fd fd(file.path(), O_RDONLY);
  FileMapping m;
  ASSERT_EQ(FileMapping_MapReadOnly(fd.get(), &m), 0);
  // The system's refusal comes back as a positive errno value, which keeps it apart from the -1
  // given for a range outside the mapping.
  EXPECT_EQ(FileMapping_ChangeAccess(m.addr + 5, 10, true, &m), EACCES);
  EXPECT_EQ(ProtectionAt(m.addr), "r--s");
  EXPECT_EQ(FileMapping_ChangeAccess(m.addr + 5, 10, false, &m), 0);
  FileMapping_Release(&m);
}

TEST(FileMappingLoadFileTest, LoadsTheRemainingBytes) {
  const std::vector<uint8_t> bytes = Numbered(70000);
  ZipTempFile file(bytes);
  Fd fd(file.path(), O_RDONLY);
  // Loading begins at the descriptor's current position, so 69000 of the 70000 bytes are expected.
  ASSERT_EQ(lseek(fd.get(), 1000, SEEK_SET), 1000);
  FileMapping m;
  ASSERT_EQ(FileMapping_LoadFile(fd.get(), &m), 0);
  EXPECT_EQ(m.length, bytes.size() - 1000);
  EXPECT_EQ(m.baseLength, m.length);
  EXPECT_EQ(static_cast<void*>(m.addr), m.baseAddr);
  EXPECT_EQ(std::memcmp(m.addr, bytes.data() + 1000, m.length), 0);
  EXPECT_EQ(ProtectionAt(m.addr), "rw-s");
  m.addr[0] = 0;  // its own memory, not the file's
  FileMapping_Release(&m);
  EXPECT_EQ(apkscan_test::ReadFileBytes(file.path()), bytes);

  ZipTempFile empty(std::vector<uint8_t>{});
  Fd emptyFd(empty.path(), O_RDONLY);
  FileMapping untouched;
  EXPECT_EQ(FileMapping_LoadFile(emptyFd.get(), &untouched), -1);
  EXPECT_EQ(FileMapping_LoadFile(-1, &untouched), -1);
  EXPECT_EQ(untouched.baseAddr, nullptr);
}

TEST(FileMappingLoadFileTest, FileShorterThanItsSizeReleasesTheMemory) {
  // A sysfs attribute reports a page as its size but reads far fewer bytes:
  // the read ends before the length that the range promised.
  const char* kAttribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  Fd fd(kAttribute, O_RDONLY);
  off_t start;
  size_t length;
  if (fd.get() < 0 || File_GetRemainingRange(fd.get(), &start, &length) != 0 || length < 100) {
    GTEST_SKIP() << kAttribute << " does not report a size here";
  }
  const int before = SharedAnonymousMappings();
  FileMapping m;
  // Marker values that are never dereferenced; they show that a failed load leaves the caller's
  // record as it was.
  m.addr = reinterpret_cast<uint8_t*>(0x1234);
  m.length = 77;
  EXPECT_EQ(FileMapping_LoadFile(fd.get(), &m), -1);
  EXPECT_EQ(m.addr, reinterpret_cast<uint8_t*>(0x1234));  // untouched
  EXPECT_EQ(m.length, 77u);
  EXPECT_EQ(m.baseAddr, nullptr);
  // An equal count means that the memory obtained for the load was given back on the failure path.
  EXPECT_EQ(SharedAnonymousMappings(), before);
}

TEST(FileMappingLoadFileTest, FileThatShrinksWhileReadReleasesTheMemory) {
  // A second thread cuts the file down and lets it grow again, over and over,
  // while it is loaded: a read that meets the cut ends early.
  constexpr size_t kBig = 8u << 20;
  // A memory-backed file; both threads use this one descriptor, and ftruncate does not move its
  // read position.
  const int fd = memfd_create("apkscan_shrinking", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kBig), 0);
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    while (!stop.load()) {
      if (ftruncate(fd, 4096) != 0 || ftruncate(fd, kBig) != 0) break;
    }
  });
  const int before = SharedAnonymousMappings();
  int shortReads = 0, loads = 0;
  // Whether a cut meets a read is a matter of timing, so the load is repeated until five have
  // failed, with 2000 attempts as the limit.
  for (int attempt = 0; attempt < 2000 && shortReads < 5; ++attempt) {
    // A load moves the position. Without the rewind the next one could find nothing left to read
    // and fail for that reason, and be counted as a short read.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    FileMapping m;
    const int result = FileMapping_LoadFile(fd, &m);
    if (result == 0) {
      ++loads;
      // A load that starts while the file is cut down succeeds with 4096 bytes, so both sizes are
      // valid.
      EXPECT_TRUE(m.length == kBig || m.length == 4096) << m.length;
      FileMapping_Release(&m);
    } else {
      ++shortReads;
      EXPECT_EQ(m.baseAddr, nullptr);
      EXPECT_EQ(m.length, 0u);
    }
  }
  // The flag must be set before the join, or the cutter would keep looping, and the descriptor
  // stays open until the cutter has finished with it.
  stop = true;
  cutter.join();
  ::close(fd);
  EXPECT_GT(shortReads, 0) << "the cut never met a read in " << loads << " loads";
  EXPECT_EQ(SharedAnonymousMappings(), before);
}

}  // namespace
}  // namespace apkscan
