#include "package/zip/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "package/zip/bus_fault_guard.h"
#include "package/zip/cpu_family.h"
#include "package/zip/zip_format.h"
#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

using zip_format::CentralRecord;
using zip_format::EndRecord;
using zip_format::LocalHeader;
using zip_format::kMethodStored;

// The stage of the staged inflation: output is produced here and copied out clamped.
constexpr size_t kInflateStageSize = 32768;

// Raw deflate: no zlib header or trailer.
constexpr int kRawDeflateWindowBits = -15;

// True when `needle` occurs within the `length` bytes at `bytes`.
bool ContainsText(const uint8_t* bytes, size_t length, const char* needle) {
  if (needle == nullptr) return false;
  size_t n = std::strlen(needle);
  if (n == 0) return true;
  if (n > length) return false;
  for (size_t i = 0; i <= length - n; ++i) {
    if (bytes[i] == static_cast<uint8_t>(needle[0]) && std::memcmp(bytes + i, needle, n) == 0) {
      return true;
    }
  }
  return false;
}

struct ParseContext {
  ZipArchive* archive;
  const FileMapping* mapping;
};

// Walks the central directory of the mapped file into the archive's slot
// table. Runs under the bus-fault guard on some processors, so it owns no
// object with a destructor, and the slot table is published in the archive
// before any directory byte is read (a fault then leaves it for close()).
// Flattened: every cursor read is inlined into the per-record loop, where the
// compiler otherwise calls out for some of them (the loop is the whole cost
// of an open).
__attribute__((flatten)) bool ParseDirectory(void* opaque) {
  ParseContext* ctx = static_cast<ParseContext*>(opaque);
  ZipArchive* archive = ctx->archive;
  // A mapping that was made lies in the address space: its length fits size_t.
  ByteReader file;
  ByteReader_Init(&file, ctx->mapping->addr, static_cast<size_t>(ctx->mapping->length));
  if (file.size < EndRecord::kSize) return false;

  // Data before the first local header (a self-extracting stub) is not read.
  uint32_t signature = 0;
  if (!ByteReader_Le32At(&file, 0, &signature) || signature != LocalHeader::kSignature) {
    return false;
  }

  // The end record is the last "PK\5\6" at least 22 bytes before the end; a
  // comment that holds that signature is taken for the record.
  size_t endOffset = file.size - EndRecord::kSize;
  for (;;) {
    if (ByteReader_Le32At(&file, endOffset, &signature) && signature == EndRecord::kSignature) {
      break;
    }
    if (endOffset == 0) return false;
    --endOffset;
  }
  ByteReader end;
  uint16_t entryCount16 = 0;
  uint32_t directoryOffset = 0;
  if (!ByteReader_SubAt(&file, endOffset, EndRecord::kSize, &end) ||
      !ByteReader_Le16At(&end, EndRecord::kEntryCount, &entryCount16) ||
      !ByteReader_Le32At(&end, EndRecord::kDirectoryOffset, &directoryOffset)) {
    return false;
  }
  const uint32_t entryCount = entryCount16;
  if (entryCount == 0) return false;
  if (directoryOffset >= file.size) return false;

  std::free(archive->slots);
  archive->slots = nullptr;
  archive->entryCount = static_cast<int>(entryCount);
  // At most 65535 entries, so at most 131072 slots; the table stays under
  // three quarters full and every probe meets an empty slot.
  const uint32_t slotCount = RoundUpToPowerOfTwo(entryCount * 4 / 3 + 1);
  archive->slotCount = static_cast<int>(slotCount);
  ZipSlot* slots = static_cast<ZipSlot*>(std::calloc(slotCount, sizeof(ZipSlot)));
  archive->slots = slots;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (slots == nullptr) return false;
  const uint32_t mask = slotCount - 1;

  size_t offset = directoryOffset;
  for (uint32_t i = 0; i < entryCount; ++i) {
    // offset never passes the end record, so the record's fixed part either
    // lies in the file or the directory is refused.
    ByteReader record;
    if (!ByteReader_SubAt(&file, offset, CentralRecord::kSize, &record)) return false;
    // Every field lies in the record's fixed part: the reads below cannot fail.
    uint32_t localOffset = 0;
    if (!ByteReader_Le32At(&record, 0, &signature) || signature != CentralRecord::kSignature ||
        !ByteReader_Le32At(&record, CentralRecord::kLocalOffset, &localOffset) ||
        localOffset > endOffset) {
      return false;
    }
    uint16_t nameLen = 0;
    uint16_t extraLen = 0;
    uint16_t commentLen = 0;
    if (!ByteReader_Le16At(&record, CentralRecord::kNameLength, &nameLen) ||
        !ByteReader_Le16At(&record, CentralRecord::kExtraLength, &extraLen) ||
        !ByteReader_Le16At(&record, CentralRecord::kCommentLength, &commentLen)) {
      return false;
    }
    // offset <= endOffset and the three lengths are 16-bit: no sum can wrap.
    const size_t recordEnd = offset + CentralRecord::kSize + nameLen + extraLen + commentLen;
    if (recordEnd > endOffset) return false;

    const uint8_t* name = record.data + CentralRecord::kSize;
    uint32_t index = ZipNameHash(name, nameLen) & mask;
    while (slots[index].name != nullptr) index = (index + 1) & mask;
    uint32_t uncompSize = 0;
    uint32_t crc32 = 0;
    ByteReader_Le32At(&record, CentralRecord::kUncompSize, &uncompSize);
    ByteReader_Le32At(&record, CentralRecord::kCrc32, &crc32);
    slots[index].name = name;
    slots[index].nameLen = nameLen;
    slots[index].uncompSize = uncompSize;
    slots[index].crc32 = crc32;

    // localOffset <= endOffset <= size - 22, so its signature is in the file.
    if (!ByteReader_Le32At(&file, localOffset, &signature) ||
        signature != LocalHeader::kSignature) {
      return false;
    }
    offset = recordEnd;
  }
  return true;
}

}  // namespace

const char* ZipStatusName(int status) {
  switch (status) {
#define APKSCAN_ZIP_STATUS_CASE(name, value, text) \
  case name:                                       \
    return text;
    APKSCAN_ZIP_STATUS_LIST(APKSCAN_ZIP_STATUS_CASE)
#undef APKSCAN_ZIP_STATUS_CASE
    default:
      return nullptr;
  }
}

ZipArchive::ZipArchive() : fd(-1), mapping(), entryCount(0), slotCount(0), slots(nullptr) {}

ZipArchive::~ZipArchive() { close(); }

int ZipArchive::open(const char* path) {
  if (path == nullptr) return kZipFailure;
  int opened = ::open(path, O_RDONLY | O_CLOEXEC);
  if (opened < 0) {
    int error = errno;
    return error != 0 ? error : kZipFailure;
  }
  return openFd(opened);
}

int ZipArchive::openFd(int descriptor) {
  fd = descriptor;
  FileMapping local;
  if (FileMapping_MapReadOnly(descriptor, &local) != 0 || local.length < EndRecord::kSize) {
    close();
    FileMapping_Release(&local);
    return kZipFailure;
  }

  ParseContext ctx{this, &local};
  GuardedParseResult result;
  if (CpuFamilyNeedsBusFaultGuard(GetCpuFamily())) {
    result = RunWithBusFaultGuard(ParseDirectory, &ctx);
  } else {
    result = ParseDirectory(&ctx) ? GuardedParseResult::kParsed : GuardedParseResult::kFailed;
  }

  if (result == GuardedParseResult::kParsed) {
    FileMapping_Copy(&mapping, &local);
    return kZipOk;
  }
  close();
  FileMapping_Release(&local);
  return result == GuardedParseResult::kBusFault ? kZipBusFault : kZipFailure;
}

void ZipArchive::close() {
  // Any descriptor the archive took over, 0 included; -1 when it holds none.
  if (fd >= 0) ::close(fd);
  FileMapping_Release(&mapping);
  if (mapping.baseAddr == nullptr) {
    mapping.addr = nullptr;
    mapping.length = 0;
  }
  std::free(slots);
  slots = nullptr;
  fd = -1;
  entryCount = -1;
  slotCount = -1;
}

const ZipSlot* ZipArchive::slotOf(ZipSlotHandle handle) const {
  if (slots == nullptr || slotCount <= 0) return nullptr;
  // Compared before subtracting, so that no handle value can overflow.
  if (handle < kZipSlotHandleBase) return nullptr;
  if (handle - kZipSlotHandleBase >= slotCount) return nullptr;
  const ZipSlot* slot = &slots[handle - kZipSlotHandleBase];
  return slot->name != nullptr ? slot : nullptr;
}

const uint8_t* ZipArchive::directoryRecordOf(const ZipSlot* slot) const {
  // The name is the variable part that follows the record's fixed part.
  return slot->name - CentralRecord::kSize;
}

ZipSlotHandle ZipArchive::findEntry(const char* name) const {
  if (name == nullptr || slots == nullptr || slotCount <= 0) return kNoZipEntry;
  const size_t len = std::strlen(name);
  const uint32_t mask = static_cast<uint32_t>(slotCount) - 1;
  // Names longer than 65535 bytes cannot be in the directory; the hash is
  // still taken over the 32-bit length as the directory names are.
  uint32_t index = ZipNameHash(reinterpret_cast<const uint8_t*>(name),
                               static_cast<uint32_t>(len)) & mask;
  while (slots[index].name != nullptr) {
    if (slots[index].nameLen == len && std::memcmp(slots[index].name, name, len) == 0) {
      return kZipSlotHandleBase + static_cast<ZipSlotHandle>(index);
    }
    index = (index + 1) & mask;
  }
  return kNoZipEntry;
}

int ZipArchive::findAllEntries(const char* name, long* handles, int max) const {
  if (max <= 0 || handles == nullptr) return 0;
  if (name == nullptr || slots == nullptr || slotCount <= 0) return 0;
  const size_t len = std::strlen(name);
  const uint32_t mask = static_cast<uint32_t>(slotCount) - 1;
  uint32_t index = ZipNameHash(reinterpret_cast<const uint8_t*>(name),
                               static_cast<uint32_t>(len)) & mask;
  int count = 0;
  while (slots[index].name != nullptr && count < max) {
    if (slots[index].nameLen == len && std::memcmp(slots[index].name, name, len) == 0) {
      handles[count++] = kZipSlotHandleBase + static_cast<ZipSlotHandle>(index);
    }
    index = (index + 1) & mask;
  }
  return count;
}

void ZipArchive::collectMatching(std::vector<long>* out, size_t max, const char* prefix,
                                 const char* t1, const char* t2, const char* t3,
                                 const char* t4) const {
  if (out == nullptr || prefix == nullptr || slots == nullptr) return;
  const size_t prefixLen = std::strlen(prefix);
  for (int i = 0; i < slotCount; ++i) {
    const ZipSlot& slot = slots[i];
    if (slot.name == nullptr || slot.nameLen < prefixLen) continue;
    if (std::memcmp(slot.name, prefix, prefixLen) != 0) continue;
    if (!ContainsText(slot.name, slot.nameLen, t1) && !ContainsText(slot.name, slot.nameLen, t2) &&
        !ContainsText(slot.name, slot.nameLen, t3) && !ContainsText(slot.name, slot.nameLen, t4)) {
      continue;
    }
    out->push_back(kZipSlotHandleBase + i);
    if (out->size() >= max) return;
  }
}

bool ZipArchive::getEntryInfo(ZipSlotHandle handle, int* method, int64_t* uncompLen, int64_t* compLen,
                              int64_t* dataOffset, int64_t* modWhen, int64_t* crc32) const {
  const ZipSlot* slot = slotOf(handle);
  if (slot == nullptr) return false;
  // The open has checked that the record's fixed part lies in the mapping.
  ByteReader record;
  ByteReader_Init(&record, directoryRecordOf(slot), CentralRecord::kSize);
  uint16_t entryMethod = 0;
  uint32_t localOffset32 = 0;
  if (!ByteReader_Le16At(&record, CentralRecord::kMethod, &entryMethod) ||
      !ByteReader_Le32At(&record, CentralRecord::kLocalOffset, &localOffset32)) {
    return false;
  }
  uint32_t field = 0;
  if (method != nullptr) *method = entryMethod;
  if (modWhen != nullptr) {
    if (!ByteReader_Le32At(&record, CentralRecord::kModWhen, &field)) return false;
    *modWhen = static_cast<int64_t>(field);
  }
  if (crc32 != nullptr) {
    if (!ByteReader_Le32At(&record, CentralRecord::kCrc32, &field)) return false;
    *crc32 = static_cast<int64_t>(field);
  }

  // All sums are of 32- and 16-bit fields in 64 bits, so none can wrap. The
  // data may not reach the last byte of the file: a sound archive has its
  // central directory after it.
  const uint64_t length = mapping.length;
  const uint64_t localOffset = localOffset32;
  if (localOffset + LocalHeader::kSize >= length) return false;
  ByteReader file;
  ByteReader_Init(&file, mapping.addr, static_cast<size_t>(length));
  ByteReader local;
  uint16_t nameLen = 0;
  uint16_t extraLen = 0;
  if (!ByteReader_SubAt(&file, static_cast<size_t>(localOffset), LocalHeader::kSize, &local) ||
      !ByteReader_Le16At(&local, LocalHeader::kNameLength, &nameLen) ||
      !ByteReader_Le16At(&local, LocalHeader::kExtraLength, &extraLen)) {
    return false;
  }
  const uint64_t data = localOffset + LocalHeader::kSize + nameLen + extraLen;
  if (data >= length) return false;
  if (compLen != nullptr) {
    if (!ByteReader_Le32At(&record, CentralRecord::kCompSize, &field)) return false;
    const uint64_t size = field;
    *compLen = static_cast<int64_t>(size);
    if (data + size >= length) return false;
  }
  if (uncompLen != nullptr) {
    if (!ByteReader_Le32At(&record, CentralRecord::kUncompSize, &field)) return false;
    const uint64_t size = field;
    *uncompLen = static_cast<int64_t>(size);
    if (entryMethod == kMethodStored && data + size >= length) return false;
  }
  if (dataOffset != nullptr) *dataOffset = static_cast<int64_t>(data);
  return true;
}

int64_t ZipArchive::extractToMemory(ZipSlotHandle handle, uint8_t* buffer) const {
  return extractToMemory(handle, buffer, nullptr);
}

int64_t ZipArchive::extractToMemory(ZipSlotHandle handle, uint8_t* buffer,
                                 const ExtractionSink* sink) const {
  int method = 0;
  int64_t uncompLen = 0;
  int64_t compLen = 0;
  int64_t dataOffset = 0;
  if (slotOf(handle) == nullptr) return -1;
  if (!getEntryInfo(handle, &method, &uncompLen, &compLen, &dataOffset, nullptr, nullptr)) {
    return -1;
  }
  if (method == kMethodStored) {
    // Copied piece by piece so that a sink reads each piece from cache.
    const uint8_t* from = mapping.addr + dataOffset;
    const size_t total = static_cast<size_t>(uncompLen);
    for (size_t at = 0; at < total;) {
      const size_t piece = total - at < kInflatePieceSize ? total - at : kInflatePieceSize;
      std::memcpy(buffer + at, from + at, piece);
      if (sink != nullptr) sink->piece(sink->context, buffer + at, piece);
      at += piece;
    }
  } else if (!InflateToMemory(buffer, mapping.addr + dataOffset, uncompLen, compLen, sink)) {
    return -1;
  }
  return uncompLen;
}

int64_t ZipArchive::extractToMemoryStaged(ZipSlotHandle handle, uint8_t* buffer) const {
  int method = 0;
  int64_t uncompLen = 0;
  int64_t compLen = 0;
  int64_t dataOffset = 0;
  if (slotOf(handle) == nullptr) return -1;
  if (!getEntryInfo(handle, &method, &uncompLen, &compLen, &dataOffset, nullptr, nullptr)) {
    return -1;
  }
  if (method == kMethodStored) {
    if (uncompLen > 0) {
      std::memcpy(buffer, mapping.addr + dataOffset, static_cast<size_t>(uncompLen));
    }
  } else if (!InflateToMemoryStaged(buffer, mapping.addr + dataOffset, uncompLen, compLen)) {
    return -1;
  }
  return uncompLen;
}

namespace {

// Checks the entry's sizes and starts a raw deflate stream over all of `src`;
// false, with nothing to end, when a size is negative, the compressed size
// does not fit zlib's input count or zlib refuses to start.
bool BeginRawInflate(z_stream* stream, const uint8_t* src, int64_t uncompLen, int64_t compLen) {
  if (uncompLen < 0 || compLen < 0 || static_cast<uint64_t>(compLen) > UINT32_MAX) return false;
  std::memset(stream, 0, sizeof(*stream));
  stream->next_in = const_cast<Bytef*>(src);
  stream->avail_in = static_cast<uInt>(compLen);
  return inflateInit2_(stream, kRawDeflateWindowBits, "1.2.3", static_cast<int>(sizeof(z_stream))) ==
         Z_OK;
}

}  // namespace

bool InflateToMemory(uint8_t* dst, const uint8_t* src, int64_t uncompLen, int64_t compLen) {
  return InflateToMemory(dst, src, uncompLen, compLen, nullptr);
}

bool InflateToMemory(uint8_t* dst, const uint8_t* src, int64_t uncompLen, int64_t compLen,
                     const ExtractionSink* sink) {
  z_stream stream;
  if (!BeginRawInflate(&stream, src, uncompLen, compLen)) return false;
  const uint64_t limit = static_cast<uint64_t>(uncompLen);

  // zlib refuses a null output pointer even when it is given no room.
  uint8_t noRoom = 0;
  uint64_t written = 0;
  bool ended = false;
  for (;;) {
    const uint64_t room = limit - written;
    const uInt piece = static_cast<uInt>(room < kInflatePieceSize ? room : kInflatePieceSize);
    stream.next_out = piece > 0 ? dst + written : &noRoom;
    stream.avail_out = piece;
    // Output can never pass the declared size: once the buffer is full, a
    // stream with more to give stops with Z_BUF_ERROR, which ends it here,
    // so a compression bomb is not inflated beyond the buffer.
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const uInt produced = piece - stream.avail_out;
    if (produced > 0 && sink != nullptr) sink->piece(sink->context, dst + written, produced);
    written += produced;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    // Z_OK means progress was made; anything else ends the stream.
    if (rc != Z_OK) break;
  }
  const bool ok = ended && stream.total_out == limit;
  inflateEnd(&stream);
  return ok;
}

namespace {

// Inflates a raw deflate stream through a stage of kInflateStageSize bytes,
// handing each full stage (and the last, partly filled one) to
// `take(stage, have)`, which returns false to stop. true when the stream
// ended with exactly `uncompLen` bytes of output and `take` never stopped it.
template <typename Take>
bool InflateThroughStage(const uint8_t* src, int64_t uncompLen, int64_t compLen, Take take) {
  z_stream stream;
  if (!BeginRawInflate(&stream, src, uncompLen, compLen)) return false;
  const uint64_t limit = static_cast<uint64_t>(uncompLen);

  uint8_t stage[kInflateStageSize];
  stream.next_out = stage;
  stream.avail_out = kInflateStageSize;
  bool ended = false;
  for (;;) {
    const int rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (stream.avail_out != 0) {
      if (rc == Z_OK) continue;
      if (stream.avail_out == kInflateStageSize) {
        ended = true;
        break;
      }
    }
    if (!take(stage, static_cast<uint64_t>(kInflateStageSize - stream.avail_out))) break;
    stream.next_out = stage;
    stream.avail_out = kInflateStageSize;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
  }
  const bool ok = ended && stream.total_out == limit;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

bool InflateToMemoryStaged(uint8_t* dst, const uint8_t* src, int64_t uncompLen, int64_t compLen) {
  const uint64_t limit = static_cast<uint64_t>(uncompLen);
  uint64_t copied = 0;  // output taken out of the stage so far, before clamping
  return InflateThroughStage(src, uncompLen, compLen, [&](const uint8_t* stage, uint64_t have) {
    if (copied < limit) {
      const uint64_t room = limit - copied;
      std::memcpy(dst + copied, stage, static_cast<size_t>(have < room ? have : room));
    }
    copied += have;
    // Output past the declared size can only end in a length mismatch; stop
    // instead of inflating the rest of a compression bomb for nothing.
    return copied <= limit;
  });
}

namespace {

// Writes all `length` bytes to `fd`. A short write is continued from where it
// stopped (a pipe or a signal may split a large write; the kernel takes at
// most about 2 GiB at once) and an interrupted one is retried; an error, or a
// write that takes nothing, is a failure.
bool WriteAll(int fd, const uint8_t* bytes, uint64_t length) {
  constexpr uint64_t kMaxPiece = 1u << 30;
  while (length > 0) {
    const size_t piece = static_cast<size_t>(length < kMaxPiece ? length : kMaxPiece);
    const ssize_t n = ::write(fd, bytes, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool ZipArchive::extractToFile(ZipSlotHandle handle, int descriptor) const {
  int method = 0;
  int64_t uncompLen = 0;
  int64_t compLen = 0;
  int64_t dataOffset = 0;
  if (slotOf(handle) == nullptr) return false;
  if (!getEntryInfo(handle, &method, &uncompLen, &compLen, &dataOffset, nullptr, nullptr)) {
    return false;
  }
  if (method == kMethodStored) {
    // An empty entry still gets its one write, which reports a descriptor
    // that cannot be written.
    if (uncompLen == 0) return ::write(descriptor, mapping.addr + dataOffset, 0) == 0;
    // getEntryInfo has checked that the stored bytes lie inside the mapping.
    return WriteAll(descriptor, mapping.addr + dataOffset, static_cast<uint64_t>(uncompLen));
  }
  return InflateToFile(descriptor, mapping.addr + dataOffset, uncompLen, compLen);
}

ZipSlotHandle ZipArchive::findFirstMatching(const char* prefix, const char* text) const {
  if (prefix == nullptr || text == nullptr || slots == nullptr) return kNoZipEntry;
  const size_t prefixLen = std::strlen(prefix);
  for (int i = 0; i < slotCount; ++i) {
    const ZipSlot& slot = slots[i];
    if (slot.name == nullptr || slot.nameLen < prefixLen) continue;
    if (std::memcmp(slot.name, prefix, prefixLen) != 0) continue;
    if (ContainsText(slot.name, slot.nameLen, text)) return kZipSlotHandleBase + i;
  }
  return kNoZipEntry;
}

int ZipArchive::handleToIndex(ZipSlotHandle handle) const {
  const ZipSlot* slot = slotOf(handle);
  return slot == nullptr ? -1 : static_cast<int>(slot - slots);
}

void ZipArchive::freeSlots() {
  std::free(slots);
  slots = nullptr;
  entryCount = 0;
  slotCount = 0;
}

bool InflateToFile(int fd, const uint8_t* src, int64_t uncompLen, int64_t compLen) {
  const uint64_t limit = static_cast<uint64_t>(uncompLen);
  uint64_t produced = 0;  // output written so far
  return InflateThroughStage(src, uncompLen, compLen, [&](const uint8_t* stage, uint64_t have) {
    // Output past the declared size can only end in a length mismatch: none
    // of it is written, and inflating the rest of a bomb would be for nothing.
    if (have > limit - produced || !WriteAll(fd, stage, have)) return false;
    produced += have;
    return true;
  });
}

uint32_t ZipNameHash(const uint8_t* bytes, uint32_t length) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) h = h * 31 + bytes[i];
  return h;
}

uint32_t RoundUpToPowerOfTwo(uint32_t v) {
  v -= 1;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return v + 1;
}

}  // namespace apkscan
