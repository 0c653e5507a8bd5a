// Hostile bytes as a DEX image: every class_def's class data is decoded and
// every code item's instructions are walked, the way the per-method opcode
// digests walk them. Nothing outside the image may be read: a class_def or
// class_data_off outside it skips the class; a code_item header outside it,
// or an instruction with any unit past the image end, ends that method.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "package/dex/class_data.h"
#include "package/dex/dex_file.h"
#include "package/dex/dex_instructions.h"

namespace {

using namespace apkscan;

constexpr uint32_t kCodeItemHeaderSize = 16;
constexpr uint32_t kCodeItemInsnsSizeOffset = 12;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void WalkMethod(const DexFile* dex, const ClassDataMethod& method) {
  if (method.codeOff == 0) return;
  if (!DexFile_RangeInImage(dex, method.codeOff, kCodeItemHeaderSize)) return;
  const uint8_t* base = dex->baseAddr;
  const uint8_t* end = base + DexFile_ImageLength(dex);
  const uint32_t insnsSize = DexReadU32(base + method.codeOff + kCodeItemInsnsSizeOffset);
  const uint8_t* insns = base + method.codeOff + kCodeItemHeaderSize;
  uint32_t count = 0;
  for (uint64_t unit = 0; unit < insnsSize;) {
    // Positions past the image end are never formed: a width that would get
    // there was refused by the bounded decoder one step earlier.
    const uint16_t* at = reinterpret_cast<const uint16_t*>(insns + 2 * unit);
    DecodedInsn decoded;
    const uint32_t width = Insn_DecodeWithin(at, end, &decoded);
    if (width == 0) return;
    // The bounded and unbounded widths agree once the units are known to
    // lie inside the image.
    Check(Insn_WidthOf(at) == width);
    Check(decoded.opcode == (DexReadU16(reinterpret_cast<const uint8_t*>(at)) & 0xffu));
    Check(decoded.indexType == kOpcodeTables.indexTypes[decoded.opcode]);
    if (++count == 8192) return;
    unit += width;
  }
}

void WalkClassData(const DexFile* dex, uint32_t classDataOff) {
  const uint8_t* base = dex->baseAddr;
  const uint32_t length = DexFile_ImageLength(dex);
  if (classDataOff == 0 || !DexFile_RangeInImage(dex, classDataOff, 1)) return;
  const uint8_t* start = base + classDataOff;
  const uint8_t* cursor = start;
  ClassData* data = ClassData_Read(&cursor, base + length);
  Check(cursor >= start && cursor <= base + length);
  if (data == nullptr) return;
  for (uint32_t i = 0; i < data->directMethodsSize; ++i) WalkMethod(dex, data->directMethods[i]);
  for (uint32_t i = 0; i < data->virtualMethodsSize; ++i) WalkMethod(dex, data->virtualMethods[i]);
  std::free(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The LEB128 readers on their own, over the raw input.
  const uint8_t* cursor = data;
  const uint8_t* limit = data + size;
  for (int i = 0; i < 64 && cursor < limit; ++i) {
    bool ok = true;
    const uint8_t* before = cursor;
    // The lenient read of the same bytes takes the same value, or nothing.
    const uint8_t* lenient = cursor;
    uint32_t unsignedValue = 0;
    int32_t signedValue = 0;
    bool read;
    if (i % 2 == 0) {
      const uint32_t checked = Leb128_ReadUnsignedChecked(&cursor, limit, &ok);
      read = Leb128_ReadUnsigned(&lenient, limit, &unsignedValue);
      Check(!read || unsignedValue == checked);
    } else {
      const int32_t checked = Leb128_ReadSignedChecked(&cursor, limit, &ok);
      read = Leb128_ReadSigned(&lenient, limit, &signedValue);
      Check(!read || signedValue == checked);
    }
    Check(cursor > before && cursor <= limit && cursor - before <= 5);
    Check(read ? lenient == cursor : (lenient == before && cursor == limit && !ok));
  }

  DexFile* dex = DexFile_FromMemory(data, size, kDexTolerateMismatch);
  if (dex == nullptr) return 0;
  const uint32_t classCount = DexFile_HeaderU32(dex, kDexClassDefsSizeOffset);
  const uint32_t classDefsOff = DexFile_HeaderU32(dex, kDexClassDefsOffOffset);
  for (uint32_t i = 0; i < classCount; ++i) {
    uint32_t classDef = 0;
    // Items lie at rising offsets: once one is outside the image, all later ones are.
    if (!DexFile_TableItem(dex, classDefsOff, classCount, kDexClassDefSize, i, &classDef)) break;
    WalkClassData(dex, DexReadU32(dex->baseAddr + classDef + kDexClassDefClassDataOffOffset));
  }
  DexFile_Free(dex);
  return 0;
}
