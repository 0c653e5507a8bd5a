#include "package/zip/file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace apkscan {

int File_GetRemainingRange(int fd, off_t* start, size_t* length) {
  off_t begin = lseek(fd, 0, SEEK_CUR);
  if (begin < 0) return -1;
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return -1;
  if (lseek(fd, begin, SEEK_SET) != begin) return -1;
  // An offset at or past the end leaves nothing to map.
  if (end <= begin) return -1;
  *start = begin;
  *length = static_cast<size_t>(end - begin);
  return 0;
}

int FileMapping_MapReadOnly(int fd, FileMapping* m) {
  off_t start = 0;
  size_t length = 0;
  if (File_GetRemainingRange(fd, &start, &length) != 0) return -1;
  void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, start);
  if (p == MAP_FAILED) return -1;
  m->addr = static_cast<uint8_t*>(p);
  m->length = length;
  m->baseAddr = p;
  m->baseLength = length;
  return 0;
}

int FileMapping_CreateAnonymous(size_t length, FileMapping* m) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED || p == nullptr) return -1;
  m->addr = static_cast<uint8_t*>(p);
  m->length = length;
  m->baseAddr = p;
  m->baseLength = length;
  return 0;
}

namespace {

constexpr size_t kBasePageSize = 4096;
constexpr size_t kHugePageSize = size_t{2} << 20;

bool HugePagesApply(size_t length) {
#if defined(MADV_HUGEPAGE)
  static const bool basePages = sysconf(_SC_PAGESIZE) == static_cast<long>(kBasePageSize);
  return basePages && length >= kHugePageSize / 2 && length <= SIZE_MAX - 2 * kHugePageSize;
#else
  (void)length;
  return false;
#endif
}

}  // namespace

int FileMapping_CreatePrivateAnonymous(size_t length, FileMapping* m) {
  if (length == 0) return -1;
  size_t mapped = length;
  void* p = nullptr;
  if (HugePagesApply(length)) {
    // Map one huge page more than needed, then unmap the ends outside the
    // aligned range, so that every 2 MiB of the image can be one huge page.
    const size_t rounded = (length + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const size_t span = rounded + kHugePageSize;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED || raw == nullptr) return -1;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePageSize - 1) & ~static_cast<uintptr_t>(kHugePageSize - 1);
    const size_t head = aligned - start;
    const size_t tail = span - head - rounded;
    if (head > 0) munmap(raw, head);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    p = reinterpret_cast<void*>(aligned);
    mapped = rounded;
#if defined(MADV_HUGEPAGE)
    // Advice only: without transparent huge pages the memory stays in base pages.
    madvise(p, mapped, MADV_HUGEPAGE);
#endif
  } else {
    p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || p == nullptr) return -1;
  }
  m->addr = static_cast<uint8_t*>(p);
  m->length = length;
  m->baseAddr = p;
  m->baseLength = mapped;
  return 0;
}

void FileMapping_Release(FileMapping* m) {
  // A null base never came from a mapping: unmapping from address 0 for
  // baseLength bytes could take away unrelated memory.
  if (m->baseAddr == nullptr) return;
  // baseLength comes only from a mapping that was made, so it fits size_t.
  if (munmap(m->baseAddr, static_cast<size_t>(m->baseLength)) == 0) {
    m->baseAddr = nullptr;
    m->baseLength = 0;
  }
}

void FileMapping_Copy(FileMapping* dst, const FileMapping* src) { *dst = *src; }

size_t FileMapping_PageSize() {
  // Offsets and protections work in whole pages; they are 4 KiB on most
  // processors and 16 KiB on some ARM64 systems.
  static const size_t kPageSize = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : static_cast<size_t>(4096);
  }();
  return kPageSize;
}

int FileMapping_MapPrivateReadOnly(int fd, FileMapping* m) {
  off_t start = 0;
  size_t length = 0;
  if (File_GetRemainingRange(fd, &start, &length) != 0) return -1;
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, start);
  if (p == MAP_FAILED) return -1;
  // A private mapping never writes back, so a failed downgrade only leaves
  // the pages writable in this process.
  (void)mprotect(p, length, PROT_READ);
  m->addr = static_cast<uint8_t*>(p);
  m->length = length;
  m->baseAddr = p;
  m->baseLength = length;
  return 0;
}

int FileMapping_MapSegment(int fd, off_t offset, size_t length, FileMapping* m) {
  if (offset < 0 || length == 0) return -1;
  const size_t page = FileMapping_PageSize();
  const size_t adjust = static_cast<size_t>(offset) % page;
  if (length > SIZE_MAX - adjust) return -1;
  // Pages of a shared file mapping that lie past the end of the file raise
  // SIGBUS when touched: refuse a segment that would have such bytes.
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (S_ISREG(st.st_mode) &&
      (static_cast<uint64_t>(offset) > static_cast<uint64_t>(st.st_size) ||
       length > static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(offset))) {
    return -1;
  }
  void* p = mmap(nullptr, length + adjust, PROT_READ, MAP_SHARED, fd,
                 offset - static_cast<off_t>(adjust));
  if (p == MAP_FAILED) return -1;
  m->baseAddr = p;
  m->baseLength = length + adjust;
  m->addr = static_cast<uint8_t*>(p) + adjust;
  m->length = length;
  return 0;
}

int FileMapping_ChangeAccess(void* address, size_t length, bool readWrite, FileMapping* m) {
  if (m == nullptr || m->baseAddr == nullptr) return -1;
  const size_t page = FileMapping_PageSize();
  const uintptr_t base = reinterpret_cast<uintptr_t>(m->baseAddr);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  // The whole range, from the page boundary below the address, must be this
  // mapping's: a protection change elsewhere would reach unrelated memory.
  if (base % page != 0 || at < base || at - base >= m->baseLength) return -1;
  if (length > m->baseLength - (at - base)) return -1;
  const uintptr_t boundary = at - at % page;
  if (mprotect(reinterpret_cast<void*>(boundary), length + (at - boundary),
               readWrite ? PROT_READ | PROT_WRITE : PROT_READ) != 0) {
    const int error = errno;
    return error != 0 ? error : -1;
  }
  return 0;
}

int FileMapping_LoadFile(int fd, FileMapping* m) {
  off_t start = 0;
  size_t length = 0;
  if (File_GetRemainingRange(fd, &start, &length) != 0) return -1;
  FileMapping local;
  if (FileMapping_CreateAnonymous(length, &local) != 0) return -1;
  // read() may return fewer bytes than asked for (very large requests,
  // signals); only the end of the file or an error ends the loop early.
  size_t done = 0;
  while (done < length) {
    const ssize_t n = read(fd, local.addr + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != length) {
    FileMapping_Release(&local);
    return -1;
  }
  FileMapping_Copy(m, &local);
  return 0;
}

}  // namespace apkscan
