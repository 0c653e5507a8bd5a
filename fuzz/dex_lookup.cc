// Runs the DEX lookups over hostile images: the class lookup table built from
// the class_defs and the one an optimized image carries, lookups by every
// descriptor, the code items laid out where the map_list says (sizes, tries,
// handlers) and at offsets taken from the header, the string accessor and a
// data map of the map_list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/dex/dex_file.h"
#include "package/dex/dex_lookup.h"

namespace {

using namespace apkscan;

constexpr uint16_t kMapTypeCodeItem = 0x2001;
constexpr uint32_t kMaxMapItems = 64;
constexpr uint32_t kMaxCodeItems = 256;
constexpr uint32_t kMaxTries = 64;
constexpr uint32_t kMaxStrings = 64;

// Everything about one code item; a size that reaches past the image is a bug.
void ExerciseCodeItem(const DexFile* dex, uint32_t offset) {
  const int64_t size = DexCode_Size(dex, offset);
  if (size >= 0 && !DexFile_RangeInImage(dex, offset, static_cast<uint64_t>(size))) std::abort();
  const int64_t handlers = DexCode_HandlersSize(dex, offset);
  const int32_t width = DexCode_FirstHandlerOffset(dex, offset);
  if ((handlers < 0) != (width < 0) || width > 5) std::abort();
  if (size >= 0 && handlers < 0) std::abort();  // a sized item has a readable count
  DexTry_FindHandlerOffset(dex, offset, 0);
  DexTry_FindHandlerOffset(dex, offset, 0xFFFFFFFF);
  if (!DexFile_RangeInImage(dex, offset, kDexCodeItemHeaderSize)) return;
  const uint32_t tries = DexReadU16(dex->baseAddr + offset + 6);
  const int64_t list = DexCode_HandlerDataOffset(dex, offset);
  if (list < 0) return;
  const uint64_t triesStart = static_cast<uint64_t>(list) - static_cast<uint64_t>(tries) * kDexTryItemSize;
  for (uint32_t i = 0; i < tries && i < kMaxTries; ++i) {
    const uint8_t* item = dex->baseAddr + triesStart + i * kDexTryItemSize;
    const uint32_t start = DexReadU32(item);
    DexTry_FindHandlerOffset(dex, offset, start);
    DexTry_FindHandlerOffset(dex, offset, start + DexReadU16(item + 4));
    DexCatchIterator it;
    if (!DexCatch_Init(&it, dex, offset, DexReadU16(item + 6))) continue;
    while (DexCatch_Next(&it)) {
    }
    if (it.failed != (DexCatch_EndOffset(&it) < 0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DexFile* dex = DexFile_FromMemory(data, size, 0);
  if (dex == nullptr) return 0;
  const uint32_t imageLength = DexFile_ImageLength(dex);

  // Descriptors of the classes, where the table readers accept them.
  std::vector<std::string> descriptors;
  const uint32_t classCount = DexFile_HeaderU32(dex, kDexClassDefsSizeOffset);
  for (uint32_t i = 0; i < classCount && descriptors.size() < 256; ++i) {
    uint32_t classDef, typeItem;
    if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexClassDefsOffOffset), classCount,
                           kDexClassDefSize, i, &classDef)) {
      break;
    }
    if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexTypeIdsOffOffset),
                           DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset), kDexTypeIdSize,
                           DexReadU32(dex->baseAddr + classDef), &typeItem)) {
      continue;
    }
    const char* bytes;
    size_t length;
    if (DexFile_GetStringBytes(dex, DexReadU32(dex->baseAddr + typeItem), &bytes, &length)) {
      descriptors.emplace_back(bytes, length);
    }
  }
  descriptors.emplace_back("");
  descriptors.emplace_back("Ljava/lang/Object;");

  // The optimized image's own table, whatever it holds.
  for (const std::string& d : descriptors) DexFile_FindClass(dex, d.c_str());

  DexClassLookup* lookup = DexFile_CreateClassLookup(dex);
  if (lookup != nullptr) {
    DexFile_SetClassLookup(dex, lookup);
    for (const std::string& d : descriptors) {
      const uint8_t* found = DexFile_FindClass(dex, d.c_str());
      if (found == nullptr) continue;
      // What is found is a class_def of the image whose class has that name.
      const uint64_t at = static_cast<uint64_t>(found - dex->baseAddr);
      if (!DexFile_RangeInImage(dex, at, kDexClassDefSize)) std::abort();
    }
    std::free(lookup);
    dex->classLookup = nullptr;
    dex->classLookupLength = 0;
  }

  // Strings.
  const uint32_t stringCount = DexFile_HeaderU32(dex, kDexStringIdsSizeOffset);
  for (uint32_t i = 0; i < stringCount && i < kMaxStrings; ++i) {
    uint32_t utf16 = 0;
    const char* s = DexFile_StringAndLength(dex, i, &utf16);
    if (s != nullptr) {
      const uint64_t at = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(s) - dex->baseAddr);
      if (!DexFile_RangeInImage(dex, at, std::strlen(s) + 1)) std::abort();
    }
  }

  // The map_list (header offset 52): a data map of its items, and the code
  // items walked one after another from where it says they start.
  const uint32_t mapOff = DexFile_HeaderU32(dex, 52);
  if (DexFile_RangeInImage(dex, mapOff, 4)) {
    const uint32_t count = DexReadU32(dex->baseAddr + mapOff);
    const uint32_t items = count < kMaxMapItems ? count : kMaxMapItems;
    DexDataMap* map = DexDataMap_New(items);
    for (uint32_t i = 0; i < items && map != nullptr; ++i) {
      const uint64_t item = mapOff + 4 + static_cast<uint64_t>(i) * 12;
      if (!DexFile_RangeInImage(dex, item, 12)) break;
      const uint16_t type = DexReadU16(dex->baseAddr + item);
      const uint32_t offset = DexReadU32(dex->baseAddr + item + 8);
      if (DexDataMap_Add(map, offset, type) && !DexDataMap_Verify(map, offset, type)) std::abort();
      if (type != kMapTypeCodeItem) continue;
      uint64_t code = offset;
      const uint32_t codeCount = DexReadU32(dex->baseAddr + item + 4);
      for (uint32_t k = 0; k < codeCount && k < kMaxCodeItems && code <= UINT32_MAX; ++k) {
        ExerciseCodeItem(dex, static_cast<uint32_t>(code));
        const int64_t codeSize = DexCode_Size(dex, static_cast<uint32_t>(code));
        if (codeSize < 0) break;
        code = (code + static_cast<uint64_t>(codeSize) + 3) & ~static_cast<uint64_t>(3);
      }
    }
    if (map != nullptr) {
      DexDataMap_Get(map, mapOff);
      DexDataMap_Free(map);
    }
  }

  // Code items at offsets the header names, and near the end of the image.
  const size_t kHeaderWords[] = {kDexLinkOffOffset, kDexDataOffOffset, kDexStringIdsOffOffset,
                                 kDexClassDefsOffOffset, 52};
  for (size_t field : kHeaderWords) ExerciseCodeItem(dex, DexFile_HeaderU32(dex, field));
  for (uint32_t back = 1; back <= 32 && back <= imageLength; ++back) {
    ExerciseCodeItem(dex, imageLength - back);
  }

  DexFile_Free(dex);
  return 0;
}
