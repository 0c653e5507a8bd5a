// Read-only file mappings and anonymous memory mappings.
//
// A FileMapping is a plain record copied by value. `baseAddr`/`baseLength`
// describe what was mapped and is unmapped; `addr`/`length` the usable bytes
// inside it. For whole-file and anonymous mappings both pairs are equal. A
// record whose `baseAddr` is null and whose `baseLength` is 0 holds nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace apkscan {

struct FileMapping {
  uint8_t* addr = nullptr;    // first usable byte
  uint64_t length = 0;        // number of usable bytes
  void* baseAddr = nullptr;   // start of what was mapped; this is what is unmapped
  uint64_t baseLength = 0;    // length of what was mapped
};

// Finds the bytes of `fd` from its current offset to the end of the file and
// leaves the offset where it was. 0 with *start and *length set, or -1 when a
// seek fails or nothing remains.
int File_GetRemainingRange(int fd, off_t* start, size_t* length);

// Maps the remaining range of `fd` (the whole file after a fresh open) shared
// and read-only; all four fields receive the address and the length. 0, or -1.
int FileMapping_MapReadOnly(int fd, FileMapping* m);

// Anonymous, shared, read-write memory of `length` bytes; all four fields are
// set. 0, or -1 (a zero length cannot be mapped and gives -1).
int FileMapping_CreateAnonymous(size_t length, FileMapping* m);

// Anonymous, private, read-write memory of `length` bytes for an image that
// is written once and then read in place; nobody else ever sees it, so it
// needs no shared-memory backing. From half a huge page on (4 KiB base pages
// only) the mapping is aligned to and rounded up to whole 2 MiB huge pages
// and advised as such, which spares a page fault per 4 KiB; `baseLength` may
// then exceed `length` by less than one huge page, and `addr` equals
// `baseAddr` always. 0, or -1 (a zero length gives -1).
int FileMapping_CreatePrivateAnonymous(size_t length, FileMapping* m);

// Unmaps (baseAddr, baseLength). On success the base pair becomes null/0 while
// addr/length keep their values; on failure the record is left as it was. A
// record that holds nothing is left alone.
void FileMapping_Release(FileMapping* m);

// Copies all four fields.
void FileMapping_Copy(FileMapping* dst, const FileMapping* src);

// Maps the remaining range of `fd` private (copy-on-write) and then lowers its
// protection to read-only; should that second step fail, the mapping stays
// writable (its writes never reach the file). All four fields receive the
// address and the length. 0, or -1.
int FileMapping_MapPrivateReadOnly(int fd, FileMapping* m);

// Maps `length` bytes of `fd` from `offset`, shared and read-only. The mapping
// starts at the page boundary at or below the offset: baseAddr/baseLength
// describe it, addr is the byte at `offset` and length the requested length.
// -1 for a negative offset, a zero length, a segment that reaches past the end
// of a regular file (its pages would fault when read), or a failed mapping.
int FileMapping_MapSegment(int fd, off_t offset, size_t length, FileMapping* m);

// Makes the pages holding [address, address + length) read-write or
// read-only. -1, with nothing changed, unless that range lies inside the
// mapping [baseAddr, baseAddr + baseLength) whose base is page-aligned;
// otherwise 0, or the system error number of a refused change (-1 when that
// is 0).
int FileMapping_ChangeAccess(void* address, size_t length, bool readWrite, FileMapping* m);

// Reads the remaining bytes of `fd` into new anonymous shared memory. -1, with
// `m` untouched and the new memory released, when the range cannot be had,
// the memory cannot be mapped, or the file ends (or fails) before that many
// bytes were read, as when it shrinks during the read; otherwise 0 with all
// four fields describing the new memory.
int FileMapping_LoadFile(int fd, FileMapping* m);

// The size of a memory page, the unit of mapping offsets and protections.
size_t FileMapping_PageSize();

}  // namespace apkscan
