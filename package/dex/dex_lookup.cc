#include "package/dex/dex_lookup.h"

#include <cstdlib>
#include <cstring>

#include "package/dex/class_data.h"
#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

uint64_t ImageLength(const DexFile* dex) { return DexFile_ImageLength(dex); }

// Where a code item's parts lie, all as image offsets, each checked to lie
// within the image.
struct CodeLayout {
  uint64_t start;        // the code item
  uint32_t triesSize;
  uint64_t insnsEnd;     // end of the instructions
  uint64_t triesStart;   // after the padding to a 4-byte boundary
  uint64_t handlerData;  // end of the try_items: the catch-handler list
};

bool ReadCodeLayout(const DexFile* dex, uint32_t codeOffset, CodeLayout* layout) {
  const uint64_t length = ImageLength(dex);
  ByteReader image;
  ByteReader_Init(&image, dex->baseAddr, static_cast<size_t>(length));
  ByteReader item;
  uint16_t triesSize16 = 0;
  uint32_t insnsUnits = 0;
  if (!ByteReader_SubAt(&image, codeOffset, kDexCodeItemHeaderSize, &item) ||
      !ByteReader_Le16At(&item, kDexCodeItemTriesSizeOffset, &triesSize16) ||
      !ByteReader_Le32At(&item, kDexCodeItemInsnsSizeOffset, &insnsUnits)) {
    return false;
  }
  const uint32_t triesSize = triesSize16;
  const uint64_t insnsBytes = static_cast<uint64_t>(insnsUnits) * 2;
  const uint64_t insnsStart = static_cast<uint64_t>(codeOffset) + kDexCodeItemHeaderSize;
  if (!FitsWithin(insnsStart, insnsBytes, length)) return false;
  layout->start = codeOffset;
  layout->triesSize = triesSize;
  layout->insnsEnd = insnsStart + insnsBytes;
  // The instructions are 16-bit units, so their end is off a 4-byte boundary
  // by 0 or 2 bytes.
  layout->triesStart = layout->insnsEnd + (layout->insnsEnd % 4);
  const uint64_t triesBytes = static_cast<uint64_t>(triesSize) * kDexTryItemSize;
  if (triesSize != 0 && !FitsWithin(layout->triesStart, triesBytes, length)) return false;
  layout->handlerData = layout->triesStart + triesBytes;
  return true;
}

// Reads the handler count at the start of the catch-handler list.
bool ReadHandlerCount(const DexFile* dex, const CodeLayout& layout, uint32_t* count,
                      uint32_t* width) {
  const uint64_t length = ImageLength(dex);
  if (layout.handlerData >= length) return false;
  const uint8_t* start = dex->baseAddr + layout.handlerData;
  const uint8_t* p = start;
  if (!Leb128_ReadUnsigned(&p, dex->baseAddr + length, count)) return false;
  *width = static_cast<uint32_t>(p - start);
  return true;
}

void InitIterator(DexCatchIterator* it, const DexFile* dex, const CodeLayout& layout,
                  uint64_t handlerOffset) {
  it->next = nullptr;
  it->catchesAll = false;
  it->countRemaining = 0;
  it->typeIdx = 0;
  it->address = 0;
  it->handlerData = dex->baseAddr + layout.handlerData;
  it->end = dex->baseAddr + ImageLength(dex);
  it->failed = true;
  // handlerData lies within the image; the handler must too.
  const uint64_t length = ImageLength(dex);
  if (handlerOffset >= length - layout.handlerData) return;
  const uint8_t* p = it->handlerData + handlerOffset;
  int32_t count = 0;
  if (!Leb128_ReadSigned(&p, it->end, &count)) return;
  it->next = p;
  if (count <= 0) {
    it->catchesAll = true;
    it->countRemaining = static_cast<uint32_t>(-static_cast<int64_t>(count));
  } else {
    it->countRemaining = static_cast<uint32_t>(count);
  }
  it->failed = false;
}

// The class_def_item offsets a lookup entry may name: items of the table.
bool IsClassDefOffset(const DexFile* dex, int64_t offset) {
  if (offset <= 0) return false;
  const uint64_t tableOffset = DexFile_HeaderU32(dex, kDexClassDefsOffOffset);
  const uint64_t at = static_cast<uint64_t>(offset);
  if (at < tableOffset || (at - tableOffset) % kDexClassDefSize != 0) return false;
  const uint64_t index = (at - tableOffset) / kDexClassDefSize;
  return index < DexFile_HeaderU32(dex, kDexClassDefsSizeOffset) &&
         DexFile_RangeInImage(dex, at, kDexClassDefSize);
}

}  // namespace

const char* DexStatusName(int status) {
  switch (status) {
#define APKSCAN_DEX_STATUS_CASE(name, value, text) \
  case name:                                       \
    return text;
    APKSCAN_DEX_STATUS_LIST(APKSCAN_DEX_STATUS_CASE)
#undef APKSCAN_DEX_STATUS_CASE
    default:
      return nullptr;
  }
}

// ---- Primitive types ----

const char* Dex_PrimitiveDescriptor(DexPrimitiveType t) {
  static const char* const kDescriptors[] = {"V", "Z", "B", "S", "C", "I", "J", "F", "D"};
  if (t < kDexTypeVoid || t > kDexTypeDouble) return nullptr;
  return kDescriptors[t - kDexTypeVoid];
}

char Dex_PrimitiveDescriptorChar(DexPrimitiveType t) {
  const char* d = Dex_PrimitiveDescriptor(t);
  return d == nullptr ? '\0' : d[0];
}

const char* Dex_BoxedDescriptor(DexPrimitiveType t) {
  static const char* const kBoxed[] = {
      "Ljava/lang/Boolean;", "Ljava/lang/Byte;",  "Ljava/lang/Short;", "Ljava/lang/Character;",
      "Ljava/lang/Integer;", "Ljava/lang/Long;", "Ljava/lang/Float;", "Ljava/lang/Double;"};
  if (t < kDexTypeBoolean || t > kDexTypeDouble) return nullptr;
  return kBoxed[t - kDexTypeBoolean];
}

DexPrimitiveType Dex_PrimitiveTypeFromChar(char c) {
  switch (c) {
    case 'V': return kDexTypeVoid;
    case 'Z': return kDexTypeBoolean;
    case 'B': return kDexTypeByte;
    case 'S': return kDexTypeShort;
    case 'C': return kDexTypeChar;
    case 'I': return kDexTypeInt;
    case 'J': return kDexTypeLong;
    case 'F': return kDexTypeFloat;
    case 'D': return kDexTypeDouble;
    default: return kDexTypeNotPrimitive;
  }
}

// ---- Strings ----

const char* DexFile_StringAndLength(const DexFile* dex, uint32_t index, uint32_t* utf16Length) {
  if (dex == nullptr) return nullptr;
  uint32_t idOffset;
  if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexStringIdsOffOffset),
                         DexFile_HeaderU32(dex, kDexStringIdsSizeOffset), kDexStringIdSize, index,
                         &idOffset)) {
    return nullptr;
  }
  const uint64_t dataOff = DexFile_HeaderU32(dex, kDexDataOffOffset);
  const uint64_t dataSize = DexFile_HeaderU32(dex, kDexDataSizeOffset);
  if (!DexFile_RangeInImage(dex, dataOff, dataSize)) return nullptr;
  const uint64_t at = LoadLe32(dex->baseAddr + idOffset + kDexStringIdDataOffOffset);
  if (at < dataOff || at - dataOff >= dataSize) return nullptr;
  const uint8_t* sectionEnd = dex->baseAddr + dataOff + dataSize;
  const uint8_t* p = dex->baseAddr + at;
  uint32_t length = 0;
  if (!Leb128_ReadUnsigned(&p, sectionEnd, &length)) return nullptr;
  // The bytes are read up to their zero by callers: it must be in the section.
  if (p >= sectionEnd || std::memchr(p, 0, static_cast<size_t>(sectionEnd - p)) == nullptr) {
    return nullptr;
  }
  if (utf16Length != nullptr) *utf16Length = length;
  return reinterpret_cast<const char*>(p);
}

// ---- Class lookup table ----

uint32_t Dex_ClassDescriptorHash(const char* descriptor) {
  uint32_t h = 1;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(descriptor); *p != 0; ++p) {
    h = h * 31 + *p;
  }
  return h;
}

DexClassLookup* DexFile_CreateClassLookup(const DexFile* dex) {
  if (dex == nullptr) return nullptr;
  const uint32_t classCount = DexFile_HeaderU32(dex, kDexClassDefsSizeOffset);
  const uint32_t tableOffset = DexFile_HeaderU32(dex, kDexClassDefsOffOffset);
  // The whole class_defs table within the image bounds the count (and so the
  // allocation) by the image's length.
  if (!DexFile_RangeInImage(dex, tableOffset, static_cast<uint64_t>(classCount) * kDexClassDefSize)) {
    return nullptr;
  }
  uint64_t numEntries = 1;
  while (numEntries < static_cast<uint64_t>(classCount) * 2) numEntries <<= 1;
  const uint64_t size = kDexClassLookupHeaderSize + numEntries * kDexClassLookupEntrySize;
  if (size > INT32_MAX) return nullptr;
  uint8_t* record = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
  if (record == nullptr) return nullptr;
  StoreLe32(record + kDexClassLookupSizeOffset, static_cast<uint32_t>(size));
  StoreLe32(record + kDexClassLookupNumEntriesOffset, static_cast<uint32_t>(numEntries));
  uint8_t* entries = record + kDexClassLookupHeaderSize;
  const uint32_t mask = static_cast<uint32_t>(numEntries - 1);

  const uint32_t typeIdsOff = DexFile_HeaderU32(dex, kDexTypeIdsOffOffset);
  const uint32_t typeCount = DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset);
  for (uint32_t i = 0; i < classCount; ++i) {
    const uint64_t classDef = tableOffset + static_cast<uint64_t>(i) * kDexClassDefSize;
    uint32_t typeItem;
    if (!DexFile_TableItem(dex, typeIdsOff, typeCount, kDexTypeIdSize,
                           LoadLe32(dex->baseAddr + classDef + kDexClassDefClassIdxOffset), &typeItem)) {
      continue;
    }
    const char* descriptor;
    size_t descriptorLength;
    if (!DexFile_GetStringBytes(dex, LoadLe32(dex->baseAddr + typeItem + kDexTypeIdDescriptorIdxOffset),
                                &descriptor,
                                &descriptorLength)) {
      continue;
    }
    const uint64_t descriptorOffset =
        static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(descriptor) - dex->baseAddr);
    // Offsets are stored as signed 32-bit values; 0 marks an empty entry.
    if (descriptorOffset == 0 || descriptorOffset > INT32_MAX || classDef > INT32_MAX) continue;
    const uint32_t hash = Dex_ClassDescriptorHash(descriptor);
    // At most classCount entries in a table of at least twice as many: the
    // probe always meets an empty entry.
    uint32_t slot = hash & mask;
    while (LoadLe32(entries + slot * kDexClassLookupEntrySize +
                   kDexClassLookupEntryDescriptorOffset) != 0) slot = (slot + 1) & mask;
    uint8_t* entry = entries + slot * kDexClassLookupEntrySize;
    StoreLe32(entry + kDexClassLookupEntryHashOffset, hash);
    StoreLe32(entry + kDexClassLookupEntryDescriptorOffset,
              static_cast<uint32_t>(descriptorOffset));
    StoreLe32(entry + kDexClassLookupEntryClassDefOffset, static_cast<uint32_t>(classDef));
  }
  return reinterpret_cast<DexClassLookup*>(record);
}

void DexFile_SetClassLookup(DexFile* dex, const DexClassLookup* lookup) {
  if (dex == nullptr) return;
  dex->classLookup = reinterpret_cast<const uint8_t*>(lookup);
  dex->classLookupLength = 0;
  if (lookup != nullptr) {
    const int32_t size =
        static_cast<int32_t>(LoadLe32(dex->classLookup + kDexClassLookupSizeOffset));
    dex->classLookupLength = size > 0 ? static_cast<size_t>(size) : 0;
  }
}

const uint8_t* DexFile_FindClass(const DexFile* dex, const char* descriptor) {
  if (dex == nullptr || descriptor == nullptr || dex->classLookup == nullptr) return nullptr;
  const uint8_t* lookup = dex->classLookup;
  const uint64_t available = dex->classLookupLength;
  if (available < kDexClassLookupHeaderSize) return nullptr;
  // The record's own size may claim less than the chunk holds, never more.
  const int32_t size = static_cast<int32_t>(LoadLe32(lookup + kDexClassLookupSizeOffset));
  const int32_t numEntries =
      static_cast<int32_t>(LoadLe32(lookup + kDexClassLookupNumEntriesOffset));
  if (size < 0 || static_cast<uint64_t>(size) > available) return nullptr;
  if (numEntries <= 0 || (numEntries & (numEntries - 1)) != 0) return nullptr;
  if (!FitsWithin(kDexClassLookupHeaderSize,
                  static_cast<uint64_t>(numEntries) * kDexClassLookupEntrySize,
                  static_cast<uint64_t>(size))) {
    return nullptr;
  }
  const uint8_t* entries = lookup + kDexClassLookupHeaderSize;
  const uint32_t mask = static_cast<uint32_t>(numEntries) - 1;
  const uint32_t hash = Dex_ClassDescriptorHash(descriptor);
  const size_t length = std::strlen(descriptor);
  uint32_t slot = hash & mask;
  // A full table has no empty entry to end the probe: visit each entry once.
  for (int32_t probes = 0; probes < numEntries; ++probes, slot = (slot + 1) & mask) {
    const uint8_t* entry = entries + slot * kDexClassLookupEntrySize;
    const int32_t descriptorOffset =
        static_cast<int32_t>(LoadLe32(entry + kDexClassLookupEntryDescriptorOffset));
    if (descriptorOffset == 0) return nullptr;
    if (LoadLe32(entry + kDexClassLookupEntryHashOffset) != hash || descriptorOffset < 0) continue;
    // The descriptor and its zero must lie in the image to be compared.
    if (!DexFile_RangeInImage(dex, static_cast<uint64_t>(descriptorOffset),
                              static_cast<uint64_t>(length) + 1)) {
      continue;
    }
    if (std::memcmp(dex->baseAddr + descriptorOffset, descriptor, length + 1) != 0) continue;
    const int32_t classDefOffset =
        static_cast<int32_t>(LoadLe32(entry + kDexClassLookupEntryClassDefOffset));
    if (!IsClassDefOffset(dex, classDefOffset)) continue;
    return dex->baseAddr + classDefOffset;
  }
  return nullptr;
}

// ---- Code items ----

int64_t DexCode_HandlerDataOffset(const DexFile* dex, uint32_t codeOffset) {
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout) || layout.triesSize == 0) {
    return kDexNotFound;
  }
  return static_cast<int64_t>(layout.handlerData);
}

int64_t DexCode_HandlersSize(const DexFile* dex, uint32_t codeOffset) {
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout)) return kDexNotFound;
  if (layout.triesSize == 0) return 0;
  uint32_t count, width;
  if (!ReadHandlerCount(dex, layout, &count, &width)) return kDexNotFound;
  return count;
}

int32_t DexCode_FirstHandlerOffset(const DexFile* dex, uint32_t codeOffset) {
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout)) return kDexNotFound;
  if (layout.triesSize == 0) return 0;
  uint32_t count, width;
  if (!ReadHandlerCount(dex, layout, &count, &width)) return kDexNotFound;
  return static_cast<int32_t>(width);
}

int64_t DexCode_Size(const DexFile* dex, uint32_t codeOffset) {
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout)) return kDexNotFound;
  // The padding before the tries exists only when there are tries: without
  // them the item ends with its instructions (the next item may start on the
  // very next byte).
  if (layout.triesSize == 0) return static_cast<int64_t>(layout.insnsEnd - layout.start);
  uint32_t handlers, offset;
  if (!ReadHandlerCount(dex, layout, &handlers, &offset)) return kDexNotFound;
  // Each handler takes at least one byte, so a count beyond what the image
  // holds ends in a failed read rather than a long walk.
  for (uint32_t i = 0; i < handlers; ++i) {
    DexCatchIterator it;
    InitIterator(&it, dex, layout, offset);
    if (it.failed) return kDexNotFound;
    const int64_t end = DexCatch_EndOffset(&it);
    if (end < 0) return kDexNotFound;
    offset = static_cast<uint32_t>(end);
  }
  return static_cast<int64_t>(layout.handlerData - layout.start) + offset;
}

int32_t DexTry_FindHandlerOffset(const DexFile* dex, uint32_t codeOffset, uint32_t address) {
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout)) return kDexNotFound;
  int64_t min = 0;
  int64_t max = static_cast<int64_t>(layout.triesSize) - 1;
  while (min <= max) {
    const int64_t guess = (min + max) / 2;
    // Every try_item below triesSize lies within the image (ReadCodeLayout).
    const uint8_t* item =
        dex->baseAddr + layout.triesStart + static_cast<uint64_t>(guess) * kDexTryItemSize;
    const uint64_t start = LoadLe32(item + kDexTryItemStartAddrOffset);
    const uint64_t count = LoadLe16(item + kDexTryItemInsnCountOffset);
    if (address < start) {
      max = guess - 1;
    } else if (address >= start + count) {
      min = guess + 1;
    } else {
      return LoadLe16(item + kDexTryItemHandlerOffOffset);
    }
  }
  return kDexNotFound;
}

bool DexCatch_Init(DexCatchIterator* it, const DexFile* dex, uint32_t codeOffset,
                   uint32_t handlerOffset) {
  if (it == nullptr) return false;
  std::memset(it, 0, sizeof(*it));
  it->failed = true;
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout) || layout.triesSize == 0) {
    return false;
  }
  InitIterator(it, dex, layout, handlerOffset);
  return !it->failed;
}

bool DexCatch_Next(DexCatchIterator* it) {
  if (it == nullptr || it->failed || it->next == nullptr) return false;
  if (it->countRemaining > 0) {
    const uint8_t* p = it->next;
    uint32_t typeIdx, address;
    if (!Leb128_ReadUnsigned(&p, it->end, &typeIdx) || !Leb128_ReadUnsigned(&p, it->end, &address)) {
      it->failed = true;
      return false;
    }
    it->next = p;
    it->typeIdx = typeIdx;
    it->address = address;
    --it->countRemaining;
    return true;
  }
  if (it->catchesAll) {
    const uint8_t* p = it->next;
    uint32_t address;
    if (!Leb128_ReadUnsigned(&p, it->end, &address)) {
      it->failed = true;
      return false;
    }
    it->next = p;
    it->catchesAll = false;
    it->typeIdx = kDexNoIndex;
    it->address = address;
    return true;
  }
  return false;
}

int64_t DexCatch_EndOffset(DexCatchIterator* it) {
  if (it == nullptr) return kDexNotFound;
  // Every pair takes at least two bytes: a count beyond the image fails at
  // its end.
  while (DexCatch_Next(it)) {
  }
  if (it->failed || it->next == nullptr) return kDexNotFound;
  return it->next - it->handlerData;
}

// ---- Data map ----

DexDataMap* DexDataMap_New(uint32_t max) {
  const uint64_t bytes = sizeof(DexDataMap) + static_cast<uint64_t>(max) * (sizeof(uint32_t) + sizeof(uint16_t));
  if (bytes > SIZE_MAX) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes)));
  if (block == nullptr) return nullptr;
  DexDataMap* m = reinterpret_cast<DexDataMap*>(block);
  m->count = 0;
  m->max = max;
  m->offsets = reinterpret_cast<uint32_t*>(block + sizeof(DexDataMap));
  m->types = reinterpret_cast<uint16_t*>(block + sizeof(DexDataMap) + max * sizeof(uint32_t));
  return m;
}

bool DexDataMap_Add(DexDataMap* m, uint32_t offset, uint16_t type) {
  if (m == nullptr || m->count >= m->max) return false;
  if (m->count > 0 && offset <= m->offsets[m->count - 1]) return false;
  m->offsets[m->count] = offset;
  m->types[m->count] = type;
  ++m->count;
  return true;
}

int32_t DexDataMap_Get(const DexDataMap* m, uint32_t offset) {
  if (m == nullptr) return kDexNotFound;
  int64_t min = 0;
  int64_t max = static_cast<int64_t>(m->count) - 1;
  while (min <= max) {
    const int64_t guess = (min + max) / 2;
    const uint32_t at = m->offsets[guess];
    if (offset < at) {
      max = guess - 1;
    } else if (offset > at) {
      min = guess + 1;
    } else {
      return m->types[guess];
    }
  }
  return kDexNotFound;
}

bool DexDataMap_Verify(const DexDataMap* m, uint32_t offset, uint16_t type) {
  return DexDataMap_Get(m, offset) == type;
}

void DexDataMap_Free(DexDataMap* m) { std::free(m); }

}  // namespace apkscan
