#include "package/dex/class_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

// Bytes from `p` to `limit`, as the length the range check bounds reads by;
// no limit means no bound; a limit before `p` leaves nothing readable.
inline uint64_t BytesBefore(const uint8_t* p, const uint8_t* limit) {
  if (limit == nullptr) return UINT64_MAX;
  if (limit < p) return 0;
  return static_cast<uint64_t>(limit - p);
}

// Reads one value and returns the number of bytes it took (1 to 5), or the
// bytes before the limit when the value runs past it. *inBounds is cleared
// for a value past the limit, *fifthFits for a fifth byte above 0x0f.
inline uint32_t ReadLeb128(const uint8_t* p, const uint8_t* limit, uint32_t* value,
                           bool* inBounds, bool* fifthFits) {
  const uint64_t available = BytesBefore(p, limit);
  uint32_t result = 0;
  for (uint32_t i = 0; i < kLeb128MaxBytes; ++i) {
    if (!FitsWithin(i, 1, available)) {
      *inBounds = false;
      *value = result;
      return i;
    }
    const uint32_t byte = p[i];
    if (i == kLeb128MaxBytes - 1) {
      // The fifth byte is taken whole; only its low four bits fit the value.
      result |= byte << 28;
      if (byte > 0x0f) *fifthFits = false;
      *value = result;
      return kLeb128MaxBytes;
    }
    result |= (byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = result;
      return i + 1;
    }
  }
  *value = result;  // not reached: the fifth byte always ends the loop
  return kLeb128MaxBytes;
}

// The checked form: one flag for both faults.
inline uint32_t ReadLeb128(const uint8_t* p, const uint8_t* limit, uint32_t* value, bool* ok) {
  bool inBounds = true;
  bool fifthFits = true;
  const uint32_t used = ReadLeb128(p, limit, value, &inBounds, &fifthFits);
  if (!inBounds || !fifthFits) *ok = false;
  return used;
}

// Sign-extends a value of `used` bytes from its top data bit: bit 6, 13, 20
// or 27 for 1 to 4 bytes; a 5-byte value is the 32 bits as read.
inline int32_t SignExtendLeb128(uint32_t value, uint32_t used) {
  if (used >= 1 && used <= 4) {
    const uint32_t sign = 1u << (7 * used - 1);
    value = (value ^ sign) - sign;
  }
  return static_cast<int32_t>(value);
}

// Smallest encoded sizes: a field is two values, a method three, each value
// at least one byte.
constexpr uint64_t kMinFieldBytes = 2;
constexpr uint64_t kMinMethodBytes = 3;

bool ReadFieldList(const uint8_t** cursor, const uint8_t* limit, ClassDataField* fields,
                   uint32_t count) {
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ClassData_ReadField(cursor, limit, &fields[i], &last)) return false;
  }
  return true;
}

bool ReadMethodList(const uint8_t** cursor, const uint8_t* limit, ClassDataMethod* methods,
                    uint32_t count) {
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ClassData_ReadMethod(cursor, limit, &methods[i], &last)) return false;
  }
  return true;
}

}  // namespace

uint32_t Leb128_ReadUnsignedChecked(const uint8_t** cursor, const uint8_t* limit, bool* ok) {
  uint32_t value = 0;
  *cursor += ReadLeb128(*cursor, limit, &value, ok);
  return value;
}

int32_t Leb128_ReadSignedChecked(const uint8_t** cursor, const uint8_t* limit, bool* ok) {
  uint32_t value = 0;
  const uint32_t used = ReadLeb128(*cursor, limit, &value, ok);
  *cursor += used;
  return SignExtendLeb128(value, used);
}

bool Leb128_ReadUnsigned(const uint8_t** cursor, const uint8_t* limit, uint32_t* value) {
  uint32_t read = 0;
  bool inBounds = true;
  bool fifthFits = true;
  const uint32_t used = ReadLeb128(*cursor, limit, &read, &inBounds, &fifthFits);
  if (!inBounds) return false;
  *cursor += used;
  *value = read;
  return true;
}

bool Leb128_ReadSigned(const uint8_t** cursor, const uint8_t* limit, int32_t* value) {
  uint32_t read = 0;
  bool inBounds = true;
  bool fifthFits = true;
  const uint32_t used = ReadLeb128(*cursor, limit, &read, &inBounds, &fifthFits);
  if (!inBounds) return false;
  *cursor += used;
  *value = SignExtendLeb128(read, used);
  return true;
}

bool Leb128_CheckSequence(const uint8_t* start, const uint8_t* limit, uint32_t count) {
  const uint8_t* p = start;
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; ++i) Leb128_ReadUnsignedChecked(&p, limit, &ok);
  return ok;
}

bool ClassData_ReadHeader(const uint8_t** cursor, const uint8_t* limit, uint32_t* staticFieldsSize,
                          uint32_t* instanceFieldsSize, uint32_t* directMethodsSize,
                          uint32_t* virtualMethodsSize) {
  if (!Leb128_CheckSequence(*cursor, limit, 4)) return false;
  bool ok = true;
  *staticFieldsSize = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  *instanceFieldsSize = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  *directMethodsSize = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  *virtualMethodsSize = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  return true;
}

bool ClassData_ReadField(const uint8_t** cursor, const uint8_t* limit, ClassDataField* field,
                         uint32_t* lastIndex) {
  if (!Leb128_CheckSequence(*cursor, limit, 2)) return false;
  bool ok = true;
  const uint32_t index = *lastIndex + Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  field->fieldIdx = index;
  field->accessFlags = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  *lastIndex = index;
  return true;
}

bool ClassData_ReadMethod(const uint8_t** cursor, const uint8_t* limit, ClassDataMethod* method,
                          uint32_t* lastIndex) {
  if (!Leb128_CheckSequence(*cursor, limit, 3)) return false;
  bool ok = true;
  const uint32_t index = *lastIndex + Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  method->methodIdx = index;
  method->accessFlags = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  method->codeOff = Leb128_ReadUnsignedChecked(cursor, limit, &ok);
  *lastIndex = index;
  return true;
}

ClassData* ClassData_Read(const uint8_t** cursor, const uint8_t* limit) {
  if (*cursor == nullptr) {
    ClassData* empty = static_cast<ClassData*>(std::calloc(1, sizeof(ClassData)));
    return empty;
  }
  uint32_t counts[4];
  if (!ClassData_ReadHeader(cursor, limit, &counts[0], &counts[1], &counts[2], &counts[3])) {
    return nullptr;
  }
  const uint64_t fields = static_cast<uint64_t>(counts[0]) + counts[1];
  const uint64_t methods = static_cast<uint64_t>(counts[2]) + counts[3];
  // Counts whose smallest encoding cannot fit before the limit can never be
  // read, so they are refused before the block is sized for them: a hostile
  // header would otherwise ask for up to 160 GiB.
  if (!FitsWithin(0, fields * kMinFieldBytes + methods * kMinMethodBytes,
                  BytesBefore(*cursor, limit))) {
    return nullptr;
  }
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

  if (!ReadFieldList(cursor, limit, staticFields, counts[0]) ||
      !ReadFieldList(cursor, limit, instanceFields, counts[1]) ||
      !ReadMethodList(cursor, limit, directMethods, counts[2]) ||
      !ReadMethodList(cursor, limit, virtualMethods, counts[3])) {
    std::free(data);
    return nullptr;
  }
  return data;
}

}  // namespace apkscan
