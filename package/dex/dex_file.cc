#include "package/dex/dex_file.h"

#include <zlib.h>

#include <cstdlib>

namespace apkscan {

namespace {

constexpr uint8_t kOptimizedMagic[4] = {'d', 'e', 'y', '\n'};
constexpr uint8_t kOptimizedVersion[4] = {'0', '3', '6', '\0'};

// The header checksum covers everything after the magic and the checksum itself.
constexpr uint32_t kDexChecksumStart = 12;

uint32_t Adler32Of(const uint8_t* data, uint64_t length) {
  uLong value = adler32(0L, Z_NULL, 0);
  // zlib takes the length as uInt; feed large ranges in pieces.
  while (length > 0) {
    uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    value = adler32(value, data, piece);
    data += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(value);
}

// The optimized checksum range [depsOffset, optOffset + optLength) inside an
// input of `length` bytes, or false.
bool OptimizedChecksumRange(const uint8_t* data, size_t length) {
  ByteReader input;
  ByteReader_Init(&input, data, length);
  uint32_t depsOffset = 0;
  uint32_t optOffset = 0;
  uint32_t optLength = 0;
  if (!ByteReader_Le32At(&input, kOptDepsOffsetOffset, &depsOffset) ||
      !ByteReader_Le32At(&input, kOptOptOffsetOffset, &optOffset) ||
      !ByteReader_Le32At(&input, kOptOptLengthOffset, &optLength)) {
    return false;
  }
  const uint64_t start = depsOffset;
  const uint64_t end = static_cast<uint64_t>(optOffset) + optLength;
  return start <= end && FitsWithin(start, end - start, length);
}

}  // namespace

void DexFile_SetTablePointers(DexFile* dex, const uint8_t* image) {
  ByteReader header;
  ByteReader_Init(&header, image, kDexHeaderSize);
  // The pointers are formed from integers so that a hostile offset never
  // forms an out-of-range pointer by arithmetic; readers check before use.
  auto at = [&header](size_t offsetField) {
    uint32_t offset = 0;
    ByteReader_Le32At(&header, offsetField, &offset);  // inside the header's 112 bytes
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(header.data) + offset);
  };
  dex->header = image;
  dex->baseAddr = image;
  dex->stringIds = at(kDexStringIdsOffOffset);
  dex->typeIds = at(kDexTypeIdsOffOffset);
  dex->fieldIds = at(kDexFieldIdsOffOffset);
  dex->methodIds = at(kDexMethodIdsOffOffset);
  dex->protoIds = at(kDexProtoIdsOffOffset);
  dex->classDefs = at(kDexClassDefsOffOffset);
  dex->linkData = at(kDexLinkOffOffset);
}

bool DexHeader_CheckMagic(const uint8_t* header) {
  static const uint8_t kMagic[4] = {'d', 'e', 'x', '\n'};
  if (std::memcmp(header + kDexMagicOffset, kMagic, 4) != 0) return false;
  const uint8_t* version = header + kDexMagicOffset + 4;
  if (version[0] != '0' || version[1] != '3' || version[3] != '\0') return false;
  return version[2] == '5' || version[2] == '6';
}

bool OptimizedDex_ParseChunks(const uint8_t* data, size_t length, DexFile* dex) {
  ByteReader input;
  ByteReader_Init(&input, data, length);
  uint32_t optOffset = 0;
  if (length < kOptimizedDexHeaderSize ||
      !ByteReader_Le32At(&input, kOptOptOffsetOffset, &optOffset)) {
    return false;
  }
  if (optOffset >= length) return false;
  ByteReader area;
  if (!ByteReader_SubAt(&input, optOffset, length - optOffset, &area)) return false;
  if (reinterpret_cast<uintptr_t>(area.data) % kDexChunkAlignment != 0) return false;
  // A multiple of 4 with every chunk at a multiple of 8 from the start keeps
  // at least the 4-byte type word inside the area at every chunk.
  if (area.size < kDexChunkHeaderSize || area.size % 4 != 0) return false;

  size_t at = 0;  // chunk offset from the start of the area, always below its size
  for (;;) {
    uint32_t type = 0;
    if (!ByteReader_Le32At(&area, at + kDexChunkTypeOffset, &type)) return false;
    if (type == kDexChunkEnd) return true;
    const size_t payload = at + kDexChunkHeaderSize;
    if (payload >= area.size) return false;
    uint32_t size = 0;
    if (!ByteReader_Le32At(&area, at + kDexChunkSizeOffset, &size)) return false;
    // Padded to the alignment in 64 bits, so that no 32-bit size can wrap.
    const uint64_t padded = (static_cast<uint64_t>(size) + (kDexChunkAlignment - 1)) &
                            ~static_cast<uint64_t>(kDexChunkAlignment - 1);
    if (padded >= area.size - payload) return false;
    const size_t next = payload + static_cast<size_t>(padded);
    if (type == kDexChunkClassLookup) {
      dex->classLookup = area.data + payload;
      // The walk has shown that the payload lies inside the input.
      dex->classLookupLength = size;
    } else if (type == kDexChunkRegisterMaps) {
      dex->registerMaps = area.data + payload;
    }
    at = next;
  }
}

uint32_t DexHeader_ComputeChecksum(const uint8_t* header) {
  ByteReader fields;
  ByteReader_Init(&fields, header, kDexHeaderSize);
  uint32_t fileSize = 0;
  if (!ByteReader_Le32At(&fields, kDexFileSizeOffset, &fileSize) ||
      fileSize < kDexChecksumStart) {
    return Adler32Of(header, 0);
  }
  return Adler32Of(header + kDexChecksumStart, fileSize - kDexChecksumStart);
}

uint32_t OptimizedDex_ComputeChecksum(const uint8_t* optHeader) {
  ByteReader fields;
  ByteReader_Init(&fields, optHeader, kOptimizedDexHeaderSize);
  uint32_t depsOffset = 0;
  uint32_t optOffset = 0;
  uint32_t optLength = 0;
  if (!ByteReader_Le32At(&fields, kOptDepsOffsetOffset, &depsOffset) ||
      !ByteReader_Le32At(&fields, kOptOptOffsetOffset, &optOffset) ||
      !ByteReader_Le32At(&fields, kOptOptLengthOffset, &optLength)) {
    return Adler32Of(optHeader, 0);
  }
  const uint64_t start = depsOffset;
  const uint64_t end = static_cast<uint64_t>(optOffset) + optLength;
  if (end < start) return Adler32Of(optHeader, 0);
  return Adler32Of(optHeader + start, end - start);
}

DexFile* DexFile_FromMemory(const uint8_t* data, size_t length, uint32_t flags) {
  if (data == nullptr || length < kDexHeaderSize) return nullptr;
  DexFile* dex = static_cast<DexFile*>(std::calloc(1, sizeof(DexFile)));
  if (dex == nullptr) return nullptr;

  ByteReader input;
  ByteReader_Init(&input, data, length);
  ByteReader image = input;  // the DEX image: the whole input unless optimized
  if (std::memcmp(data + kOptMagicOffset, kOptimizedMagic, 4) == 0) {
    if (std::memcmp(data + kOptVersionOffset, kOptimizedVersion, 4) != 0 ||
        !OptimizedDex_ParseChunks(data, length, dex)) {
      DexFile_Free(dex);
      return nullptr;
    }
    dex->optHeader = data;
    uint32_t dexOffset = 0;
    uint32_t dexLength = 0;
    if (!ByteReader_Le32At(&input, kOptDexOffsetOffset, &dexOffset) ||
        !ByteReader_Le32At(&input, kOptDexLengthOffset, &dexLength) ||
        !ByteReader_SubAt(&input, dexOffset, dexLength, &image) || dexLength < kDexHeaderSize) {
      DexFile_Free(dex);
      return nullptr;
    }
  }

  DexFile_SetTablePointers(dex, image.data);
  uint32_t fileSize = 0;
  uint32_t checksum = 0;
  uint32_t classDefsSize = 0;
  if (!DexHeader_CheckMagic(image.data) ||
      !ByteReader_Le32At(&image, kDexFileSizeOffset, &fileSize) ||
      !ByteReader_Le32At(&image, kDexChecksumOffset, &checksum) ||
      !ByteReader_Le32At(&image, kDexClassDefsSizeOffset, &classDefsSize)) {
    DexFile_Free(dex);
    return nullptr;
  }

  bool tolerate = (flags & kDexTolerateMismatch) != 0;
  if (fileSize > image.size) {
    DexFile_Free(dex);
    return nullptr;
  }
  if ((flags & kDexVerifyChecksums) != 0) {
    bool ok = DexHeader_ComputeChecksum(image.data) == checksum;
    if (ok && dex->optHeader != nullptr) {
      // The stored offsets may point anywhere; a range outside the input
      // cannot be summed and counts as a mismatch.
      uint32_t optChecksum = 0;
      ok = OptimizedChecksumRange(data, length) &&
           ByteReader_Le32At(&input, kOptChecksumOffset, &optChecksum) &&
           OptimizedDex_ComputeChecksum(data) == optChecksum;
    }
    if (!ok && !tolerate) {
      DexFile_Free(dex);
      return nullptr;
    }
  }
  if (fileSize != image.size && !tolerate) {
    DexFile_Free(dex);
    return nullptr;
  }
  if (classDefsSize == 0) {
    DexFile_Free(dex);
    return nullptr;
  }
  return dex;
}

void DexFile_Free(DexFile* dex) { std::free(dex); }

bool DexFile_TableItemReader(const DexFile* dex, uint32_t tableOffset, uint32_t count,
                             uint32_t itemSize, uint32_t index, ByteReader* item) {
  if (index >= count) return false;
  const ByteReader image = DexFile_Image(dex);
  // A 64-bit sum of 32-bit inputs: it cannot wrap, and once it is known to
  // lie within the image it fits a size_t.
  const uint64_t offset = tableOffset + static_cast<uint64_t>(index) * itemSize;
  if (!FitsWithin(offset, itemSize, image.size)) return false;
  return ByteReader_SubAt(&image, static_cast<size_t>(offset), itemSize, item);
}

bool DexFile_TableReader(const DexFile* dex, uint32_t tableOffset, uint32_t count,
                         uint32_t itemSize, ByteReader* table) {
  ByteReader cursor = DexFile_Image(dex);
  return ByteReader_Seek(&cursor, tableOffset) &&
         ByteReader_ReadArray(&cursor, count, itemSize, table);
}

bool DexFile_TableItem(const DexFile* dex, uint32_t tableOffset, uint32_t count, uint32_t itemSize,
                       uint32_t index, uint32_t* itemOffset) {
  ByteReader item;
  if (!DexFile_TableItemReader(dex, tableOffset, count, itemSize, index, &item)) return false;
  // An offset inside the image, whose length is a 32-bit file_size.
  *itemOffset = static_cast<uint32_t>(item.data - dex->baseAddr);
  return true;
}

bool DexFile_StringData(const DexFile* dex, uint32_t stringIdx, ByteReader* data) {
  ByteReader id;
  if (!DexFile_TableItemReader(dex, DexFile_HeaderU32(dex, kDexStringIdsOffOffset),
                               DexFile_HeaderU32(dex, kDexStringIdsSizeOffset), kDexStringIdSize,
                               stringIdx, &id)) {
    return false;
  }
  const ByteReader image = DexFile_Image(dex);
  const uint32_t dataOff = DexFile_HeaderU32(dex, kDexDataOffOffset);
  uint32_t at = 0;
  return ByteReader_SubAt(&image, dataOff, DexFile_HeaderU32(dex, kDexDataSizeOffset), data) &&
         ByteReader_Le32At(&id, kDexStringIdDataOffOffset, &at) && at >= dataOff &&
         ByteReader_Seek(data, at - dataOff);
}

bool DexFile_GetStringBytes(const DexFile* dex, uint32_t stringIdx, const char** bytes,
                            size_t* length) {
  ByteReader section;
  if (!DexFile_StringData(dex, stringIdx, &section) || ByteReader_Remaining(&section) == 0) {
    return false;
  }
  // The ULEB128 UTF-16 length is skipped without decoding it; each
  // continuation byte must be followed by another byte of the section.
  uint8_t byte = 0;
  do {
    if (!ByteReader_ReadU8(&section, &byte)) return false;
  } while ((byte & 0x80) != 0);
  if (ByteReader_Remaining(&section) == 0) return false;
  const uint8_t* start = section.data + section.offset;
  const void* zero = std::memchr(start, 0, ByteReader_Remaining(&section));
  if (zero == nullptr) return false;
  *bytes = reinterpret_cast<const char*>(start);
  *length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
  return true;
}

}  // namespace apkscan
