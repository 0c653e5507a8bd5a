#include "package/dex/class_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

// The bytes from `cursor` to `limit` as a reader. A null limit bounds
// nothing: the caller guarantees the bytes of every value it asks for, and
// the reader never reaches further than those. A limit before the cursor
// leaves nothing readable.
inline ByteReader Before(const uint8_t* cursor, const uint8_t* limit) {
  size_t size = SIZE_MAX;
  if (limit != nullptr) size = limit < cursor ? 0 : static_cast<size_t>(limit - cursor);
  ByteReader r;
  ByteReader_Init(&r, cursor, size);
  return r;
}

// One value that reads with ok: it ends within the span and has no fifth
// byte above 0x0f. All or nothing.
inline bool ReadChecked(ByteReader* r, uint32_t* value) {
  const Leb128Peek peek = ByteReader_PeekLeb128(r);
  if (!peek.complete || !peek.fifthFits) return false;
  *value = peek.bits;
  return ByteReader_Skip(r, peek.length);
}

// A group of values of which none is used unless all read with ok: on
// failure the reader stays at the group's first byte and `values` may hold
// some of its values.
template <size_t N>
inline bool ReadGroup(ByteReader* r, uint32_t (&values)[N]) {
  ByteReader ahead = *r;
  for (size_t i = 0; i < N; ++i) {
    if (!ReadChecked(&ahead, &values[i])) return false;
  }
  *r = ahead;
  return true;
}

// An encoded_field: index delta and access flags.
inline bool ReadField(ByteReader* r, ClassDataField* field, uint32_t* lastIndex) {
  uint32_t values[2];
  if (!ReadGroup(r, values)) return false;
  const uint32_t index = *lastIndex + values[0];
  field->fieldIdx = index;
  field->accessFlags = values[1];
  *lastIndex = index;
  return true;
}

// An encoded_method: index delta, access flags and code offset.
inline bool ReadMethod(ByteReader* r, ClassDataMethod* method, uint32_t* lastIndex) {
  uint32_t values[3];
  if (!ReadGroup(r, values)) return false;
  const uint32_t index = *lastIndex + values[0];
  method->methodIdx = index;
  method->accessFlags = values[1];
  method->codeOff = values[2];
  *lastIndex = index;
  return true;
}

// Smallest encoded sizes: a field is two values, a method three, each value
// at least one byte.
constexpr uint64_t kMinFieldBytes = 2;
constexpr uint64_t kMinMethodBytes = 3;

bool ReadFieldList(ByteReader* r, ClassDataField* fields, uint32_t count) {
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadField(r, &fields[i], &last)) return false;
  }
  return true;
}

bool ReadMethodList(ByteReader* r, ClassDataMethod* methods, uint32_t count) {
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadMethod(r, &methods[i], &last)) return false;
  }
  return true;
}

}  // namespace

uint32_t Leb128_ReadUnsignedChecked(const uint8_t** cursor, const uint8_t* limit, bool* ok) {
  const ByteReader r = Before(*cursor, limit);
  const Leb128Peek peek = ByteReader_PeekLeb128(&r);
  if (!peek.complete || !peek.fifthFits) *ok = false;
  *cursor += peek.length;
  return peek.bits;
}

int32_t Leb128_ReadSignedChecked(const uint8_t** cursor, const uint8_t* limit, bool* ok) {
  const ByteReader r = Before(*cursor, limit);
  const Leb128Peek peek = ByteReader_PeekLeb128(&r);
  if (!peek.complete || !peek.fifthFits) *ok = false;
  *cursor += peek.length;
  return Leb128_SignExtend(peek.bits, peek.length);
}

bool Leb128_ReadUnsigned(const uint8_t** cursor, const uint8_t* limit, uint32_t* value) {
  ByteReader r = Before(*cursor, limit);
  if (!ByteReader_ReadUleb128(&r, value)) return false;
  *cursor += r.offset;
  return true;
}

bool Leb128_ReadSigned(const uint8_t** cursor, const uint8_t* limit, int32_t* value) {
  ByteReader r = Before(*cursor, limit);
  if (!ByteReader_ReadSleb128(&r, value)) return false;
  *cursor += r.offset;
  return true;
}

bool Leb128_CheckSequence(const uint8_t* start, const uint8_t* limit, uint32_t count) {
  ByteReader r = Before(start, limit);
  uint32_t value;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadChecked(&r, &value)) return false;
  }
  return true;
}

bool ClassData_ReadHeader(const uint8_t** cursor, const uint8_t* limit, uint32_t* staticFieldsSize,
                          uint32_t* instanceFieldsSize, uint32_t* directMethodsSize,
                          uint32_t* virtualMethodsSize) {
  ByteReader r = Before(*cursor, limit);
  uint32_t counts[4];
  if (!ReadGroup(&r, counts)) return false;
  *staticFieldsSize = counts[0];
  *instanceFieldsSize = counts[1];
  *directMethodsSize = counts[2];
  *virtualMethodsSize = counts[3];
  *cursor += r.offset;
  return true;
}

bool ClassData_ReadField(const uint8_t** cursor, const uint8_t* limit, ClassDataField* field,
                         uint32_t* lastIndex) {
  ByteReader r = Before(*cursor, limit);
  if (!ReadField(&r, field, lastIndex)) return false;
  *cursor += r.offset;
  return true;
}

bool ClassData_ReadMethod(const uint8_t** cursor, const uint8_t* limit, ClassDataMethod* method,
                          uint32_t* lastIndex) {
  ByteReader r = Before(*cursor, limit);
  if (!ReadMethod(&r, method, lastIndex)) return false;
  *cursor += r.offset;
  return true;
}

ClassData* ClassData_Read(const uint8_t** cursor, const uint8_t* limit) {
  if (*cursor == nullptr) {
    ClassData* empty = static_cast<ClassData*>(std::calloc(1, sizeof(ClassData)));
    return empty;
  }
  const uint8_t* start = *cursor;
  ByteReader r = Before(start, limit);
  uint32_t counts[4];
  if (!ReadGroup(&r, counts)) return nullptr;
  *cursor = start + r.offset;
  const uint64_t fields = static_cast<uint64_t>(counts[0]) + counts[1];
  const uint64_t methods = static_cast<uint64_t>(counts[2]) + counts[3];
  // Counts whose smallest encoding cannot fit before the limit can never be
  // read, so they are refused before the block is sized for them: a hostile
  // header would otherwise ask for up to 160 GiB.
  if (fields * kMinFieldBytes + methods * kMinMethodBytes > ByteReader_Remaining(&r)) return nullptr;
  const uint64_t size =
      sizeof(ClassData) + fields * sizeof(ClassDataField) + methods * sizeof(ClassDataMethod);
  if (size > SIZE_MAX) return nullptr;
  ClassData* data = static_cast<ClassData*>(std::malloc(static_cast<size_t>(size)));
  if (data == nullptr) return nullptr;

  data->staticFieldsSize = counts[0];
  data->instanceFieldsSize = counts[1];
  data->directMethodsSize = counts[2];
  data->virtualMethodsSize = counts[3];
  // The arrays follow the head; ClassDataField and ClassDataMethod need only
  // 4-byte alignment, which every array start keeps.
  ClassDataField* staticFields = reinterpret_cast<ClassDataField*>(data + 1);
  ClassDataField* instanceFields = staticFields + counts[0];
  ClassDataMethod* directMethods = reinterpret_cast<ClassDataMethod*>(instanceFields + counts[1]);
  ClassDataMethod* virtualMethods = directMethods + counts[2];
  data->staticFields = counts[0] != 0 ? staticFields : nullptr;
  data->instanceFields = counts[1] != 0 ? instanceFields : nullptr;
  data->directMethods = counts[2] != 0 ? directMethods : nullptr;
  data->virtualMethods = counts[3] != 0 ? virtualMethods : nullptr;

  // A failed group leaves the reader, and so the cursor, at its first byte.
  const bool read = ReadFieldList(&r, staticFields, counts[0]) &&
                    ReadFieldList(&r, instanceFields, counts[1]) &&
                    ReadMethodList(&r, directMethods, counts[2]) &&
                    ReadMethodList(&r, virtualMethods, counts[3]);
  *cursor = start + r.offset;
  if (!read) {
    std::free(data);
    return nullptr;
  }
  return data;
}

}  // namespace apkscan
