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
  uint64_t start = DexReadU32(data + kOptDepsOffsetOffset);
  uint64_t end = static_cast<uint64_t>(DexReadU32(data + kOptOptOffsetOffset)) +
                 DexReadU32(data + kOptOptLengthOffset);
  return start <= end && FitsWithin(start, end - start, length);
}

}  // namespace

void DexFile_SetTablePointers(DexFile* dex, const uint8_t* image) {
  // The pointers are formed from integers so that a hostile offset never
  // forms an out-of-range pointer by arithmetic; readers check before use.
  auto at = [image](size_t offsetField) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(image) +
                                            DexReadU32(image + offsetField));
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
  if (std::memcmp(header, kMagic, 4) != 0) return false;
  const uint8_t* version = header + 4;
  if (version[0] != '0' || version[1] != '3' || version[3] != '\0') return false;
  return version[2] == '5' || version[2] == '6';
}

bool OptimizedDex_ParseChunks(const uint8_t* data, size_t length, DexFile* dex) {
  if (length < kOptimizedDexHeaderSize) return false;
  uint64_t start = DexReadU32(data + kOptOptOffsetOffset);
  if (start >= length) return false;
  uint64_t area = length - start;
  const uint8_t* first = data + start;
  if (reinterpret_cast<uintptr_t>(first) % 8 != 0) return false;
  // A multiple of 4 with every chunk at a multiple of 8 from the start keeps
  // at least the 4-byte type word inside the area at every chunk.
  if (area < 8 || area % 4 != 0) return false;

  uint64_t at = 0;  // chunk offset from the start of the area
  for (;;) {
    const uint8_t* chunk = first + at;
    uint32_t type = DexReadU32(chunk);
    if (type == kDexChunkEnd) return true;
    uint64_t payload = at + 8;
    if (payload >= area) return false;
    uint64_t size = DexReadU32(chunk + 4);
    uint64_t next = payload + ((size + 7) & ~static_cast<uint64_t>(7));
    if (next >= area) return false;
    if (type == kDexChunkClassLookup) {
      dex->classLookup = first + payload;
      // The walk has shown that the payload lies inside the input.
      dex->classLookupLength = static_cast<size_t>(size);
    } else if (type == kDexChunkRegisterMaps) {
      dex->registerMaps = first + payload;
    }
    at = next;
  }
}

uint32_t DexHeader_ComputeChecksum(const uint8_t* header) {
  uint32_t fileSize = DexReadU32(header + kDexFileSizeOffset);
  if (fileSize < kDexChecksumStart) return Adler32Of(header, 0);
  return Adler32Of(header + kDexChecksumStart, fileSize - kDexChecksumStart);
}

uint32_t OptimizedDex_ComputeChecksum(const uint8_t* optHeader) {
  uint64_t start = DexReadU32(optHeader + kOptDepsOffsetOffset);
  uint64_t end = static_cast<uint64_t>(DexReadU32(optHeader + kOptOptOffsetOffset)) +
                 DexReadU32(optHeader + kOptOptLengthOffset);
  if (end < start) return Adler32Of(optHeader, 0);
  return Adler32Of(optHeader + start, end - start);
}

DexFile* DexFile_FromMemory(const uint8_t* data, size_t length, uint32_t flags) {
  if (data == nullptr || length < kDexHeaderSize) return nullptr;
  DexFile* dex = static_cast<DexFile*>(std::calloc(1, sizeof(DexFile)));
  if (dex == nullptr) return nullptr;

  const uint8_t* image = data;
  uint64_t imageLength = length;
  if (std::memcmp(data, kOptimizedMagic, 4) == 0) {
    if (std::memcmp(data + 4, kOptimizedVersion, 4) != 0 ||
        !OptimizedDex_ParseChunks(data, length, dex)) {
      DexFile_Free(dex);
      return nullptr;
    }
    dex->optHeader = data;
    uint64_t dexOffset = DexReadU32(data + kOptDexOffsetOffset);
    uint64_t dexLength = DexReadU32(data + kOptDexLengthOffset);
    if (!FitsWithin(dexOffset, dexLength, length) || dexLength < kDexHeaderSize) {
      DexFile_Free(dex);
      return nullptr;
    }
    image = data + dexOffset;
    imageLength = dexLength;
  }

  DexFile_SetTablePointers(dex, image);
  if (!DexHeader_CheckMagic(image)) {
    DexFile_Free(dex);
    return nullptr;
  }

  uint32_t fileSize = DexReadU32(image + kDexFileSizeOffset);
  bool tolerate = (flags & kDexTolerateMismatch) != 0;
  if (fileSize > imageLength) {
    DexFile_Free(dex);
    return nullptr;
  }
  if ((flags & kDexVerifyChecksums) != 0) {
    bool ok = DexHeader_ComputeChecksum(image) == DexReadU32(image + kDexChecksumOffset);
    if (ok && dex->optHeader != nullptr) {
      // The stored offsets may point anywhere; a range outside the input
      // cannot be summed and counts as a mismatch.
      ok = OptimizedChecksumRange(data, length) &&
           OptimizedDex_ComputeChecksum(data) == DexReadU32(data + kOptChecksumOffset);
    }
    if (!ok && !tolerate) {
      DexFile_Free(dex);
      return nullptr;
    }
  }
  if (fileSize != imageLength && !tolerate) {
    DexFile_Free(dex);
    return nullptr;
  }
  if (DexReadU32(image + kDexClassDefsSizeOffset) == 0) {
    DexFile_Free(dex);
    return nullptr;
  }
  return dex;
}

void DexFile_Free(DexFile* dex) { std::free(dex); }

bool DexFile_TableItem(const DexFile* dex, uint32_t tableOffset, uint32_t count, uint32_t itemSize,
                       uint32_t index, uint32_t* itemOffset) {
  if (index >= count) return false;
  uint64_t offset = tableOffset + static_cast<uint64_t>(index) * itemSize;
  if (!DexFile_RangeInImage(dex, offset, itemSize)) return false;
  *itemOffset = static_cast<uint32_t>(offset);
  return true;
}

bool DexFile_GetStringBytes(const DexFile* dex, uint32_t stringIdx, const char** bytes,
                            size_t* length) {
  uint32_t idOffset;
  if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexStringIdsOffOffset),
                         DexFile_HeaderU32(dex, kDexStringIdsSizeOffset), kDexStringIdSize,
                         stringIdx, &idOffset)) {
    return false;
  }
  uint64_t dataOff = DexFile_HeaderU32(dex, kDexDataOffOffset);
  uint64_t dataSize = DexFile_HeaderU32(dex, kDexDataSizeOffset);
  if (!DexFile_RangeInImage(dex, dataOff, dataSize)) return false;
  uint64_t dataEnd = dataOff + dataSize;
  uint64_t at = DexReadU32(dex->baseAddr + idOffset);
  if (at < dataOff || at >= dataEnd) return false;
  // The ULEB128 UTF-16 length is skipped without decoding it; each
  // continuation byte must be followed by another byte of the section.
  while ((dex->baseAddr[at] & 0x80) != 0) {
    ++at;
    if (at >= dataEnd) return false;
  }
  ++at;
  if (at >= dataEnd) return false;
  const uint8_t* start = dex->baseAddr + at;
  // dataEnd lies within the image, whose length is a 32-bit file_size.
  const void* zero = std::memchr(start, 0, static_cast<size_t>(dataEnd - at));
  if (zero == nullptr) return false;
  *bytes = reinterpret_cast<const char*>(start);
  *length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
  return true;
}

}  // namespace apkscan
