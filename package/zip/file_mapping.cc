#include "package/zip/file_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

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

void FileMapping_Release(FileMapping* m) {
  // A null base never came from a mapping: unmapping from address 0 for
  // baseLength bytes could take away unrelated memory.
  if (m->baseAddr == nullptr) return;
  if (munmap(m->baseAddr, m->baseLength) == 0) {
    m->baseAddr = nullptr;
    m->baseLength = 0;
  }
}

void FileMapping_Copy(FileMapping* dst, const FileMapping* src) { *dst = *src; }

}  // namespace apkscan
