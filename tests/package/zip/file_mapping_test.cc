/*
 * Exercises the calls that measure what is left of a file and that map a file, or fresh zeroed
 * memory, into a FileMapping record. The record carries two pairs: addr and length for whoever
 * uses the bytes, baseAddr and baseLength for the unmap. The tests follow a record from its
 * creation to FileMapping_Release, which is expected to clear the base pair when the unmap works
 * and to leave it alone otherwise. Failures are seen through a -1 result and a base that stays
 * null.
 */
#include "package/zip/file_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::ZipTempFile;

// Owns a descriptor for the length of a scope, so an ASSERT that returns early from a test still
// closes it. A failed open leaves -1, which the destructor skips.
class Fd {
 public:
  explicit Fd(const char* path) : fd_(::open(path, O_RDONLY)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(FileRangeTest, RemainingRangeFromCurrentOffsetKeepsTheOffset) {
  ZipTempFile file(std::vector<uint8_t>(10000, 'r'));
  Fd fd(file.path());
  off_t start = -1;
  size_t length = 0;
  ASSERT_EQ(File_GetRemainingRange(fd.get(), &start, &length), 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 10000u);
  // Offset 4096 of 10000 leaves 5904 bytes, so the length has to count from the current position
  // and not from the start of the file.
  ASSERT_EQ(lseek(fd.get(), 4096, SEEK_SET), 4096);
  ASSERT_EQ(File_GetRemainingRange(fd.get(), &start, &length), 0);
  EXPECT_EQ(start, 4096);
  EXPECT_EQ(length, 10000u - 4096u);
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 4096);
}

TEST(FileRangeTest, NothingRemainingIsAFailure) {
  ZipTempFile empty(std::vector<uint8_t>{});
  Fd emptyFd(empty.path());
  off_t start;
  size_t length;
  EXPECT_EQ(File_GetRemainingRange(emptyFd.get(), &start, &length), -1);
  ZipTempFile file(std::vector<uint8_t>(100, 'r'));
  Fd fd(file.path());
  ASSERT_EQ(lseek(fd.get(), 100, SEEK_SET), 100);
  EXPECT_EQ(File_GetRemainingRange(fd.get(), &start, &length), -1);
  // lseek allows a position past the end. The difference would be 100 - 500 = -400, which in a
  // size_t turns into a huge length unless it is refused.
  ASSERT_EQ(lseek(fd.get(), 500, SEEK_SET), 500);
  EXPECT_EQ(File_GetRemainingRange(fd.get(), &start, &length), -1);
  EXPECT_EQ(File_GetRemainingRange(-1, &start, &length), -1);
  // A pipe is an open descriptor without a file offset, so lseek fails on it.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(File_GetRemainingRange(pipeFds[0], &start, &length), -1);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(FileMappingTest, MapReadOnlyShowsTheFile) {
  std::vector<uint8_t> bytes(5000);
  // 13 is odd, so the pattern repeats only after 256 bytes, and a mapping shifted by less than
  // that fails the memcmp.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  ZipTempFile file(bytes);
  Fd fd(file.path());
  FileMapping m;
  ASSERT_EQ(FileMapping_MapReadOnly(fd.get(), &m), 0);
  EXPECT_EQ(m.length, bytes.size());
  EXPECT_EQ(m.baseLength, bytes.size());
  EXPECT_EQ(static_cast<void*>(m.addr), m.baseAddr);
  EXPECT_EQ(std::memcmp(m.addr, bytes.data(), bytes.size()), 0);
  FileMapping_Release(&m);
  EXPECT_EQ(m.baseAddr, nullptr);
  EXPECT_EQ(m.baseLength, 0u);
  // The usable pair keeps its values after a release.
  EXPECT_NE(m.addr, nullptr);
  EXPECT_EQ(m.length, bytes.size());
}

TEST(FileMappingTest, MapReadOnlyFailures) {
  FileMapping m;
  EXPECT_EQ(FileMapping_MapReadOnly(-1, &m), -1);
  ZipTempFile empty(std::vector<uint8_t>{});
  Fd fd(empty.path());
  EXPECT_EQ(FileMapping_MapReadOnly(fd.get(), &m), -1);
  EXPECT_EQ(m.baseAddr, nullptr);
}

TEST(FileMappingTest, AnonymousMappingIsWritable) {
  FileMapping m;
  ASSERT_EQ(FileMapping_CreateAnonymous(100000, &m), 0);
  EXPECT_EQ(m.length, 100000u);
  EXPECT_EQ(m.baseLength, 100000u);
  EXPECT_EQ(static_cast<void*>(m.addr), m.baseAddr);
  EXPECT_EQ(m.addr[99999], 0);
  std::memset(m.addr, 0x5C, 100000);
  EXPECT_EQ(m.addr[12345], 0x5C);
  FileMapping copy;
  // The copy names the same memory and not a second mapping, so just one of the two records may be
  // released. After the release of m, copy.addr points nowhere.
  FileMapping_Copy(&copy, &m);
  EXPECT_EQ(copy.addr, m.addr);
  EXPECT_EQ(copy.length, m.length);
  EXPECT_EQ(copy.baseAddr, m.baseAddr);
  EXPECT_EQ(copy.baseLength, m.baseLength);
  FileMapping_Release(&m);
  EXPECT_EQ(m.baseAddr, nullptr);
  // Releasing again holds nothing and changes nothing.
  FileMapping_Release(&m);
  EXPECT_EQ(m.baseLength, 0u);
}

// Small and large private images: zero-filled, writable, released whole.
// From 1 MiB on (4 KiB pages) the base is 2 MiB aligned and covers whole
// huge pages; below it the mapping is exactly the length.
TEST(FileMappingTest, PrivateAnonymousMappingForImages) {
  const bool basePages = sysconf(_SC_PAGESIZE) == 4096;
  const size_t kHuge = size_t{2} << 20;
  // The sizes lie on both sides of each limit. With 4 KiB pages 1048575 keeps its exact length,
  // 1048576 takes one huge page of 2097152, 2097152 stays as it is and 2097153 grows to 4194304.
  for (size_t length : {size_t{1}, size_t{100000}, (size_t{1} << 20) - 1, size_t{1} << 20,
                        kHuge, kHuge + 1, size_t{6500000}}) {
    SCOPED_TRACE(length);
    FileMapping m;
    ASSERT_EQ(FileMapping_CreatePrivateAnonymous(length, &m), 0);
    EXPECT_EQ(m.length, length);
    EXPECT_EQ(static_cast<void*>(m.addr), m.baseAddr);
    EXPECT_EQ(m.addr[0], 0);
    EXPECT_EQ(m.addr[length - 1], 0);
    std::memset(m.addr, 0x3C, length);
    EXPECT_EQ(m.addr[length / 2], 0x3C);
    if (basePages && length >= kHuge / 2) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(m.addr) % kHuge, 0u);
      EXPECT_EQ(m.baseLength % kHuge, 0u);
      EXPECT_GE(m.baseLength, length);
      // The slack stays below one huge page: 6500000 rounds up to 8388608, which is 1888608 bytes
      // more.
      EXPECT_LT(m.baseLength - length, kHuge);
      // The rounded tail is mapped too.
      m.addr[m.baseLength - 1] = 1;
    } else {
      EXPECT_EQ(m.baseLength, length);
    }
    FileMapping_Release(&m);
    EXPECT_EQ(m.baseAddr, nullptr);
    EXPECT_EQ(m.baseLength, 0u);
  }
  FileMapping m;
  EXPECT_EQ(FileMapping_CreatePrivateAnonymous(0, &m), -1);
  EXPECT_EQ(m.baseAddr, nullptr);
}

TEST(FileMappingTest, EmptyAnonymousMappingFails) {
  FileMapping m;
  EXPECT_EQ(FileMapping_CreateAnonymous(0, &m), -1);
  EXPECT_EQ(m.baseAddr, nullptr);
}

TEST(FileMappingTest, FailedUnmapLeavesRecordAsItWas) {
  // An unaligned base cannot be unmapped.
  FileMapping m;
  ASSERT_EQ(FileMapping_CreateAnonymous(8192, &m), 0);
  FileMapping odd = m;
  // munmap demands a page-aligned address and fails for base + 1. Only the copy is spoiled, so m
  // can still release the real mapping at the end.
  odd.baseAddr = m.addr + 1;
  FileMapping_Release(&odd);
  EXPECT_EQ(odd.baseAddr, static_cast<void*>(m.addr + 1));
  EXPECT_EQ(odd.baseLength, 8192u);
  FileMapping_Release(&m);
}

TEST(FileMappingTest, NullBaseWithALengthUnmapsNothing) {
  FileMapping live;
  ASSERT_EQ(FileMapping_CreateAnonymous(4096, &live), 0);
  FileMapping bogus;
  // Address 0 is page aligned, so munmap would not refuse it. The release has to test for a null
  // base itself.
  bogus.baseLength = UINT64_C(1) << 46;  // would cover the low address space
  FileMapping_Release(&bogus);
  EXPECT_EQ(bogus.baseLength, UINT64_C(1) << 46);
  live.addr[0] = 1;  // still mapped
  FileMapping_Release(&live);
}

}  // namespace
}  // namespace apkscan
