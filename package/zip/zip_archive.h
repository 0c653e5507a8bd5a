// Read-only access to a ZIP container (an APK) over one read-only mapping.
//
// The central directory is parsed once into an open-addressed hash table of
// entry names that point into the mapping; entries are then found by name or
// by a prefix-and-substring rule, described and extracted into a caller's
// buffer. Only stored (method 0) data is copied; every other method is
// inflated as raw deflate. No ZIP64, no multi-disk, no decryption; CRC-32 is
// never verified. Nothing here throws or logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/zip/file_mapping.h"

namespace apkscan {

// The library's own status codes of ZipArchive::open / openFd, one line each:
// name, value, text.
//   kZipFailure   the file cannot be mapped, or is not an acceptable ZIP
//   kZipBusFault  SIGBUS while the directory was parsed (guarded path)
#define APKSCAN_ZIP_STATUS_LIST(V) \
  V(kZipOk, 0, "ok")               \
  V(kZipFailure, -1, "failure")    \
  V(kZipBusFault, 7, "bus fault")

enum ZipStatus : int {
#define APKSCAN_ZIP_STATUS_ENUM(name, value, text) name = value,
  APKSCAN_ZIP_STATUS_LIST(APKSCAN_ZIP_STATUS_ENUM)
#undef APKSCAN_ZIP_STATUS_ENUM
};

// The text of a ZipStatus value, or null for any other value. open also
// returns system error numbers (positive errno values of the path's open),
// which are not ZipStatus values: ZipStatusName tells them apart only by
// value, and 7 is always kZipBusFault (open(2) never fails with E2BIG).
const char* ZipStatusName(int status);

// Names one entry: its slot index plus kZipSlotHandleBase; 0 means no entry.
using ZipSlotHandle = long;
constexpr ZipSlotHandle kZipSlotHandleBase = 10000;
constexpr ZipSlotHandle kNoZipEntry = 0;

// Receives an entry's bytes piece by piece, in order, as an extraction writes
// them into the caller's buffer, while each piece is still in cache. The
// pieces of a failed extraction are handed over too, up to the failure.
struct ExtractionSink {
  void (*piece)(void* context, const uint8_t* data, size_t length);
  void* context;
};

// One slot of the hash table; a zero-filled slot (null name) is empty.
struct ZipSlot {
  const uint8_t* name;  // inside the mapped central directory, not NUL-terminated
  uint16_t nameLen;
  uint64_t uncompSize;  // cached from the directory record (read by entry listings)
  uint64_t crc32;       // cached from the directory record
};

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens `path` read-only and continues with openFd. When the open fails:
  // the system error number (errno), or kZipFailure when errno is 0.
  int open(const char* path);

  // Takes over `fd` (closed with the archive, also on failure), maps the file
  // and parses the directory: kZipOk; kZipFailure when the file cannot be
  // mapped or is not an acceptable ZIP; kZipBusFault when the file lost its
  // pages during a guarded parse. On every failure the archive is closed.
  int openFd(int fd);

  // Closes the descriptor the archive holds (any fd >= 0, descriptor 0
  // included), releases the mapping, frees the slot table and sets fd,
  // entryCount and slotCount to -1. Safe to repeat.
  void close();

  // The handle of the first entry, in directory order, named exactly `name`; or 0.
  ZipSlotHandle findEntry(const char* name) const;

  // Writes up to `max` handles of entries named exactly `name`, in directory
  // order; returns how many were written (0 when max <= 0).
  int findAllEntries(const char* name, long* handles, int max) const;

  // Scans slots by index (hash-table order, not directory order) and appends
  // the handle of every slot whose name begins with `prefix` and contains one
  // of t1..t4 within the name's own bytes. Elements already in `out` stay; the
  // scan stops once `out` holds `max` or more elements. A null text never
  // matches; an empty text matches any name.
  void collectMatching(std::vector<long>* out, size_t max, const char* prefix, const char* t1,
                       const char* t2, const char* t3, const char* t4) const;

  // Describes an entry. Each output may be null; the checks tied to an output
  // are made only when it is asked for. false for an invalid handle or when the
  // local header or the data reaches the end of the file; on false no output
  // is to be relied on. The outputs are 64-bit on every processor: the
  // directory's unsigned 32-bit sizes, CRC and time do not fit a 32-bit long.
  bool getEntryInfo(ZipSlotHandle handle, int* method, int64_t* uncompLen, int64_t* compLen,
                    int64_t* dataOffset, int64_t* modWhen, int64_t* crc32) const;

  // Extracts an entry into `buffer`, which must hold its uncompressed length
  // (the uncompLen of getEntryInfo). Returns that length, or -1. The buffer is
  // never written past the uncompressed length.
  int64_t extractToMemory(ZipSlotHandle handle, uint8_t* buffer) const;

  // Writes the entry's uncompressed bytes to `fd`: true when all of them were
  // written and, for a compressed entry, the stream inflated to exactly the
  // directory's uncompressed size. false for an invalid handle, an entry that
  // getEntryInfo refuses, a descriptor that takes fewer bytes than given (an
  // interrupted write is resumed; a write error is final) or an inflation
  // failure. A write to a pipe whose reader has gone raises SIGPIPE, as every
  // write does: a caller that writes to pipes ignores or blocks it.
  bool extractToFile(ZipSlotHandle handle, int fd) const;

  // The handle of the first slot, in slot order, whose name begins with
  // `prefix` and contains `text` within the name's own bytes; or 0. A null
  // prefix or text matches nothing; an empty text matches any name.
  ZipSlotHandle findFirstMatching(const char* prefix, const char* text) const;

  // The slot index of a valid handle, or -1.
  int handleToIndex(ZipSlotHandle handle) const;

  // Frees the slot table alone: slots null, entryCount and slotCount 0; the
  // descriptor and the mapping stay. Every handle is invalid afterwards.
  void freeSlots();

  // The same, handing each piece written to `sink` (null: none).
  int64_t extractToMemory(ZipSlotHandle handle, uint8_t* buffer, const ExtractionSink* sink) const;

  // The earlier extraction, kept as the reference that tests and benchmarks
  // compare the one above with: stored data in one copy, deflated data
  // through InflateToMemoryStaged. Same results.
  int64_t extractToMemoryStaged(ZipSlotHandle handle, uint8_t* buffer) const;

  // The slot of a valid handle (0 <= handle - 10000 < slotCount, slot
  // occupied), or null.
  const ZipSlot* slotOf(ZipSlotHandle handle) const;

  // Fields, in order. Slot names point into `mapping` and live as long as the
  // archive stays open.
  int fd;                // the descriptor taken over, or -1: after construction and after close
  FileMapping mapping;   // read-only mapping of the whole file
  int entryCount;        // from the end-of-central-directory record
  int slotCount;         // a power of two
  ZipSlot* slots;        // zero-filled when allocated

 private:
  // The central-directory record of a valid slot.
  const uint8_t* directoryRecordOf(const ZipSlot* slot) const;
};

// Inflates `compLen` bytes of raw deflate data at `src` into `dst`, which holds
// `uncompLen` bytes. true exactly when the stream ends cleanly with uncompLen
// bytes of output; `dst` is never written past uncompLen bytes.
// Output goes straight into `dst`, kInflatePieceSize bytes per inflate call,
// each piece handed to `sink` when one is given.
bool InflateToMemory(uint8_t* dst, const uint8_t* src, int64_t uncompLen, int64_t compLen);
bool InflateToMemory(uint8_t* dst, const uint8_t* src, int64_t uncompLen, int64_t compLen,
                     const ExtractionSink* sink);

// The output of one inflate call: small enough to stay in a core's
// second-level cache until it has been handed on, large enough that zlib's
// copy of the last 32 KiB into its window after each call costs little.
constexpr size_t kInflatePieceSize = 128 * 1024;

// The earlier inflation, with the same result: output produced in a 32 KiB
// stage and copied out, clamped at uncompLen. The reference of tests and
// benchmarks.
bool InflateToMemoryStaged(uint8_t* dst, const uint8_t* src, int64_t uncompLen, int64_t compLen);

// Inflates `compLen` bytes of raw deflate data at `src` and writes the output
// to `fd` in pieces of at most 32 KiB, each of which the descriptor must take
// whole (an interrupted write is resumed). true exactly when the stream ends
// cleanly with uncompLen bytes of output. Never writes more than uncompLen
// bytes: output beyond it stops the inflation and gives false.
bool InflateToFile(int fd, const uint8_t* src, int64_t uncompLen, int64_t compLen);

// h = h * 31 + byte over the name's unsigned bytes, in 32-bit arithmetic.
uint32_t ZipNameHash(const uint8_t* bytes, uint32_t length);

// The smallest power of two not below v (v >= 2).
uint32_t RoundUpToPowerOfTwo(uint32_t v);

}  // namespace apkscan
