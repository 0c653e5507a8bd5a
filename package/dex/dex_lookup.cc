#include "package/dex/dex_lookup.h"

#include <cstdlib>
#include <cstring>

#include "package/dex/class_data.h"
#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

// Where a code item's parts lie, all within the image.
struct CodeLayout {
  size_t start;        // image offset of the code item
  uint32_t triesSize;
  size_t insnsEnd;     // image offset of the end of the instructions
  // With tries only:
  ByteReader tries;     // the try_items, after the padding to a 4-byte boundary
  size_t handlerData;   // image offset of the catch-handler list: the end of the try_items
  ByteReader handlers;  // from the catch-handler list to the end of the image
};

bool ReadCodeLayout(const DexFile* dex, uint32_t codeOffset, CodeLayout* layout) {
  const ByteReader image = DexFile_Image(dex);
  ByteReader cursor = image;
  ByteReader header;
  ByteReader insns;
  uint16_t triesSize = 0;
  uint32_t insnsUnits = 0;
  if (!ByteReader_Seek(&cursor, codeOffset) ||
      !ByteReader_ReadSub(&cursor, kDexCodeItemHeaderSize, &header) ||
      !ByteReader_Le16At(&header, kDexCodeItemTriesSizeOffset, &triesSize) ||
      !ByteReader_Le32At(&header, kDexCodeItemInsnsSizeOffset, &insnsUnits) ||
      !ByteReader_ReadArray(&cursor, insnsUnits, kDexCodeUnitSize, &insns)) {
    return false;
  }
  layout->start = codeOffset;
  layout->triesSize = triesSize;
  layout->insnsEnd = cursor.offset;
  ByteReader_Init(&layout->tries, nullptr, 0);
  ByteReader_Init(&layout->handlers, nullptr, 0);
  layout->handlerData = cursor.offset;
  if (triesSize == 0) return true;
  // The instructions are 16-bit units, so their end is off a 4-byte boundary
  // of the image by 0 or 2 bytes.
  if (!ByteReader_Skip(&cursor, cursor.offset % 4) ||
      !ByteReader_ReadArray(&cursor, triesSize, kDexTryItemSize, &layout->tries)) {
    return false;
  }
  layout->handlerData = cursor.offset;
  return ByteReader_SubAt(&image, cursor.offset, ByteReader_Remaining(&cursor), &layout->handlers);
}

// Reads the handler count at the start of the catch-handler list, and the
// bytes it takes.
bool ReadHandlerCount(const CodeLayout& layout, uint32_t* count, uint32_t* width) {
  ByteReader list = layout.handlers;
  if (!ByteReader_ReadUleb128(&list, count)) return false;
  *width = static_cast<uint32_t>(list.offset);  // at most 5 bytes
  return true;
}

void InitIterator(DexCatchIterator* it, const CodeLayout& layout, uint32_t handlerOffset) {
  it->next = nullptr;
  it->catchesAll = false;
  it->countRemaining = 0;
  it->typeIdx = 0;
  it->address = 0;
  it->handlers = layout.handlers;
  it->failed = true;
  int32_t count = 0;
  if (!ByteReader_Seek(&it->handlers, handlerOffset) || !ByteReader_ReadSleb128(&it->handlers, &count)) {
    return;
  }
  it->next = it->handlers.data + it->handlers.offset;
  if (count <= 0) {
    it->catchesAll = true;
    it->countRemaining = static_cast<uint32_t>(-static_cast<int64_t>(count));
  } else {
    it->countRemaining = static_cast<uint32_t>(count);
  }
  it->failed = false;
}

// The class_def_item a lookup entry names, when its offset is that of an item
// of the class_defs table lying within the image.
bool ClassDefAt(const DexFile* dex, int32_t offset, ByteReader* classDef) {
  if (offset <= 0) return false;
  const uint32_t tableOffset = DexFile_HeaderU32(dex, kDexClassDefsOffOffset);
  const uint32_t at = static_cast<uint32_t>(offset);
  if (at < tableOffset || (at - tableOffset) % kDexClassDefSize != 0) return false;
  return DexFile_TableItemReader(dex, tableOffset, DexFile_HeaderU32(dex, kDexClassDefsSizeOffset),
                                 kDexClassDefSize, (at - tableOffset) / kDexClassDefSize, classDef);
}

// Entry `slot` of the entries of a class lookup record.
bool LookupEntryAt(const ByteReader* entries, uint32_t slot, ByteReader* entry) {
  return ByteReader_SubAt(entries, size_t{slot} * kDexClassLookupEntrySize,
                          kDexClassLookupEntrySize, entry);
}

// Whether entry `slot` of a record being built already holds a class.
bool SlotTaken(const ByteReader* entries, uint32_t slot) {
  ByteReader entry;
  uint32_t descriptorOffset = 0;
  return LookupEntryAt(entries, slot, &entry) &&
         ByteReader_Le32At(&entry, kDexClassLookupEntryDescriptorOffset, &descriptorOffset) &&
         descriptorOffset != 0;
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
  // The string data lies in the data section, and its length and bytes are
  // read within the section alone.
  ByteReader section;
  if (!DexFile_StringData(dex, index, &section)) return nullptr;
  uint32_t length = 0;
  if (!ByteReader_ReadUleb128(&section, &length)) return nullptr;
  // The bytes are read up to their zero by callers: it must be in the section.
  const uint8_t* p = section.data + section.offset;
  if (ByteReader_Remaining(&section) == 0 ||
      std::memchr(p, 0, ByteReader_Remaining(&section)) == nullptr) {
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
  ByteReader classDefs;
  if (!DexFile_TableReader(dex, tableOffset, classCount, kDexClassDefSize, &classDefs)) {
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
  // The record's entries, read while probing for a free one.
  ByteReader entries;
  ByteReader_Init(&entries, record + kDexClassLookupHeaderSize,
                  static_cast<size_t>(size) - kDexClassLookupHeaderSize);
  const uint32_t mask = static_cast<uint32_t>(numEntries - 1);

  const uint32_t typeIdsOff = DexFile_HeaderU32(dex, kDexTypeIdsOffOffset);
  const uint32_t typeCount = DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset);
  ByteReader classDef;
  for (uint32_t i = 0; ByteReader_ReadSub(&classDefs, kDexClassDefSize, &classDef); ++i) {
    ByteReader typeId;
    uint32_t classIdx = 0;
    uint32_t descriptorIdx = 0;
    const char* descriptor;
    size_t descriptorLength;
    if (!ByteReader_Le32At(&classDef, kDexClassDefClassIdxOffset, &classIdx) ||
        !DexFile_TableItemReader(dex, typeIdsOff, typeCount, kDexTypeIdSize, classIdx, &typeId) ||
        !ByteReader_Le32At(&typeId, kDexTypeIdDescriptorIdxOffset, &descriptorIdx) ||
        !DexFile_GetStringBytes(dex, descriptorIdx, &descriptor, &descriptorLength)) {
      continue;
    }
    const uint64_t classDefOffset = tableOffset + static_cast<uint64_t>(i) * kDexClassDefSize;
    const uint64_t descriptorOffset =
        static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(descriptor) - dex->baseAddr);
    // Offsets are stored as signed 32-bit values; 0 marks an empty entry.
    if (descriptorOffset == 0 || descriptorOffset > INT32_MAX || classDefOffset > INT32_MAX) {
      continue;
    }
    const uint32_t hash = Dex_ClassDescriptorHash(descriptor);
    // At most classCount entries in a table of at least twice as many: the
    // probe always meets an empty entry.
    uint32_t slot = hash & mask;
    while (SlotTaken(&entries, slot)) slot = (slot + 1) & mask;
    uint8_t* out = record + kDexClassLookupHeaderSize + size_t{slot} * kDexClassLookupEntrySize;
    StoreLe32(out + kDexClassLookupEntryHashOffset, hash);
    StoreLe32(out + kDexClassLookupEntryDescriptorOffset, static_cast<uint32_t>(descriptorOffset));
    StoreLe32(out + kDexClassLookupEntryClassDefOffset, static_cast<uint32_t>(classDefOffset));
  }
  return reinterpret_cast<DexClassLookup*>(record);
}

void DexFile_SetClassLookup(DexFile* dex, const DexClassLookup* lookup) {
  if (dex == nullptr) return;
  dex->classLookup = reinterpret_cast<const uint8_t*>(lookup);
  dex->classLookupLength = 0;
  if (lookup != nullptr) {
    // A record made by DexFile_CreateClassLookup: its header is there, and
    // its size word says how far the rest reaches.
    ByteReader header;
    ByteReader_Init(&header, dex->classLookup, kDexClassLookupHeaderSize);
    uint32_t size = 0;
    ByteReader_Le32At(&header, kDexClassLookupSizeOffset, &size);
    const int32_t signedSize = static_cast<int32_t>(size);
    dex->classLookupLength = signedSize > 0 ? static_cast<size_t>(signedSize) : 0;
  }
}

const uint8_t* DexFile_FindClass(const DexFile* dex, const char* descriptor) {
  if (dex == nullptr || descriptor == nullptr || dex->classLookup == nullptr) return nullptr;
  ByteReader lookup;
  ByteReader_Init(&lookup, dex->classLookup, dex->classLookupLength);
  uint32_t sizeWord = 0;
  uint32_t numEntriesWord = 0;
  if (!ByteReader_Le32At(&lookup, kDexClassLookupSizeOffset, &sizeWord) ||
      !ByteReader_Le32At(&lookup, kDexClassLookupNumEntriesOffset, &numEntriesWord)) {
    return nullptr;
  }
  // The record's own size may claim less than the chunk holds, never more.
  const int32_t size = static_cast<int32_t>(sizeWord);
  const int32_t numEntries = static_cast<int32_t>(numEntriesWord);
  ByteReader record;
  if (size < 0 || !ByteReader_SubAt(&lookup, 0, static_cast<size_t>(size), &record)) return nullptr;
  if (numEntries <= 0 || (numEntries & (numEntries - 1)) != 0) return nullptr;
  ByteReader body = record;
  ByteReader entries;
  if (!ByteReader_Skip(&body, kDexClassLookupHeaderSize) ||
      !ByteReader_ReadArray(&body, static_cast<size_t>(numEntries), kDexClassLookupEntrySize,
                            &entries)) {
    return nullptr;
  }
  const ByteReader image = DexFile_Image(dex);
  const uint32_t mask = static_cast<uint32_t>(numEntries) - 1;
  const uint32_t hash = Dex_ClassDescriptorHash(descriptor);
  const size_t length = std::strlen(descriptor);
  uint32_t slot = hash & mask;
  // A full table has no empty entry to end the probe: visit each entry once.
  for (int32_t probes = 0; probes < numEntries; ++probes, slot = (slot + 1) & mask) {
    ByteReader entry;
    uint32_t descriptorWord = 0;
    uint32_t entryHash = 0;
    uint32_t classDefWord = 0;
    if (!LookupEntryAt(&entries, slot, &entry) ||
        !ByteReader_Le32At(&entry, kDexClassLookupEntryDescriptorOffset, &descriptorWord) ||
        !ByteReader_Le32At(&entry, kDexClassLookupEntryHashOffset, &entryHash) ||
        !ByteReader_Le32At(&entry, kDexClassLookupEntryClassDefOffset, &classDefWord)) {
      return nullptr;  // not reached: every slot is below numEntries
    }
    const int32_t descriptorOffset = static_cast<int32_t>(descriptorWord);
    if (descriptorOffset == 0) return nullptr;
    if (entryHash != hash || descriptorOffset < 0) continue;
    // The descriptor and its zero must lie in the image to be compared.
    ByteReader text;
    if (!ByteReader_SubAt(&image, static_cast<size_t>(descriptorOffset), length + 1, &text) ||
        std::memcmp(text.data, descriptor, length + 1) != 0) {
      continue;
    }
    ByteReader classDef;
    if (!ClassDefAt(dex, static_cast<int32_t>(classDefWord), &classDef)) continue;
    return classDef.data;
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
  if (!ReadHandlerCount(layout, &count, &width)) return kDexNotFound;
  return count;
}

int32_t DexCode_FirstHandlerOffset(const DexFile* dex, uint32_t codeOffset) {
  CodeLayout layout;
  if (dex == nullptr || !ReadCodeLayout(dex, codeOffset, &layout)) return kDexNotFound;
  if (layout.triesSize == 0) return 0;
  uint32_t count, width;
  if (!ReadHandlerCount(layout, &count, &width)) return kDexNotFound;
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
  if (!ReadHandlerCount(layout, &handlers, &offset)) return kDexNotFound;
  // Each handler takes at least one byte, so a count beyond what the image
  // holds ends in a failed read rather than a long walk.
  for (uint32_t i = 0; i < handlers; ++i) {
    DexCatchIterator it;
    InitIterator(&it, layout, offset);
    if (it.failed) return kDexNotFound;
    const int64_t end = DexCatch_EndOffset(&it);
    if (end < 0) return kDexNotFound;
    offset = static_cast<uint32_t>(end);  // inside the image's 32-bit length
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
    ByteReader item;
    uint32_t start32 = 0;
    uint16_t count16 = 0;
    uint16_t handlerOff = 0;
    if (!ByteReader_SubAt(&layout.tries, static_cast<size_t>(guess) * kDexTryItemSize,
                          kDexTryItemSize, &item) ||
        !ByteReader_Le32At(&item, kDexTryItemStartAddrOffset, &start32) ||
        !ByteReader_Le16At(&item, kDexTryItemInsnCountOffset, &count16) ||
        !ByteReader_Le16At(&item, kDexTryItemHandlerOffOffset, &handlerOff)) {
      return kDexNotFound;  // not reached: the table holds triesSize items
    }
    const uint64_t start = start32;
    if (address < start) {
      max = guess - 1;
    } else if (address >= start + count16) {
      min = guess + 1;
    } else {
      return handlerOff;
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
  InitIterator(it, layout, handlerOffset);
  return !it->failed;
}

bool DexCatch_Next(DexCatchIterator* it) {
  if (it == nullptr || it->failed || it->next == nullptr) return false;
  if (it->countRemaining > 0) {
    ByteReader pair = it->handlers;
    uint32_t typeIdx, address;
    if (!ByteReader_ReadUleb128(&pair, &typeIdx) || !ByteReader_ReadUleb128(&pair, &address)) {
      it->failed = true;
      return false;
    }
    it->handlers = pair;
    it->next = pair.data + pair.offset;
    it->typeIdx = typeIdx;
    it->address = address;
    --it->countRemaining;
    return true;
  }
  if (it->catchesAll) {
    uint32_t address;
    if (!ByteReader_ReadUleb128(&it->handlers, &address)) {
      it->failed = true;
      return false;
    }
    it->next = it->handlers.data + it->handlers.offset;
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
  return static_cast<int64_t>(it->handlers.offset);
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
