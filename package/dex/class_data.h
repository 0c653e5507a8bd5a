// Checked LEB128 reading and the class_data_item of a DEX class.
//
// Plain records and free functions that take the cursor first; nothing throws,
// logs or keeps state. The functions work on bytes in memory and do not know
// the DexFile view: the caller passes a cursor into the image and a limit.
//
// The limit is the first byte that may not be used (a value may end exactly at
// it); every byte at or past it is refused before it is read, never after, so
// a caller that passes the end of its image as the limit can hand over any
// cursor into the image. A null limit means "none": the caller then
// guarantees that up to 5 bytes per value are readable.
#pragma once

#include <cstdint>

#include "primitives/byte_reader.h"  // kLeb128MaxBytes, the most bytes one value takes

namespace apkscan {

// One field of a class_data_item: absolute index after delta decoding.
struct ClassDataField {
  uint32_t fieldIdx;
  uint32_t accessFlags;
};

// One method of a class_data_item: absolute index after delta decoding, and
// the image offset of its code_item (0 for a method without code).
struct ClassDataMethod {
  uint32_t methodIdx;
  uint32_t accessFlags;
  uint32_t codeOff;
};

// A decoded class_data_item: one heap block, released with a single free().
// The four arrays follow the head inside the block, in the order static
// fields, instance fields, direct methods, virtual methods; an empty list has
// a null pointer.
struct ClassData {
  uint32_t staticFieldsSize;
  uint32_t instanceFieldsSize;
  uint32_t directMethodsSize;
  uint32_t virtualMethodsSize;
  ClassDataField* staticFields;
  ClassDataField* instanceFields;
  ClassDataMethod* directMethods;
  ClassDataMethod* virtualMethods;
};

// Reads one ULEB128 value at *cursor and advances the cursor past the bytes
// read: at most 5, the fifth (when reached) taken whole and shifted left by
// 28, reading stopping after it whatever its top bit. Clears *ok (never sets
// it) when the value would run past `limit`, or when a fifth byte was read and
// is greater than 0x0f. Returns the value in every case.
//
// With a limit, no byte at or past it is read: a value that would run past it
// stops there, with *ok cleared, the cursor at the limit, and the value made
// of the bytes before the limit only.
uint32_t Leb128_ReadUnsignedChecked(const uint8_t** cursor, const uint8_t* limit, bool* ok);

// As Leb128_ReadUnsignedChecked, the value sign-extended from its bit 6, 13,
// 20 or 27 for 1 to 4 bytes; a 5-byte value is the 32 bits as read.
int32_t Leb128_ReadSignedChecked(const uint8_t** cursor, const uint8_t* limit, bool* ok);

// The lenient reads: one ULEB128 (SLEB128) value at *cursor, the fifth byte
// (when reached) taken whole whatever its high bits, which fall off the 32-bit
// value. All or nothing: false, with the cursor unmoved and *value untouched,
// when the value would run past `limit`; otherwise the cursor moves past it.
// The checked reads above give the same value and advance, and besides clear
// *ok for a fifth byte above 0x0f.
bool Leb128_ReadUnsigned(const uint8_t** cursor, const uint8_t* limit, uint32_t* value);
bool Leb128_ReadSigned(const uint8_t** cursor, const uint8_t* limit, int32_t* value);

// true when `count` ULEB128 values starting at `start` all read with ok
// (count 0 gives true). Reads from a copy of `start`; nothing moves.
bool Leb128_CheckSequence(const uint8_t* start, const uint8_t* limit, uint32_t count);

// The four counts of a class_data_item header. false (cursor unmoved, the
// outs untouched) when the four values do not all read with ok.
bool ClassData_ReadHeader(const uint8_t** cursor, const uint8_t* limit, uint32_t* staticFieldsSize,
                          uint32_t* instanceFieldsSize, uint32_t* directMethodsSize,
                          uint32_t* virtualMethodsSize);

// One encoded_field: index = *lastIndex + delta (u32, wrapping), stored as
// fieldIdx and as the new *lastIndex. false (cursor unmoved, nothing written)
// when its 2 values do not both read with ok.
bool ClassData_ReadField(const uint8_t** cursor, const uint8_t* limit, ClassDataField* field,
                         uint32_t* lastIndex);

// One encoded_method (index delta, access flags, code offset), decoded as
// ClassData_ReadField decodes a field. false (cursor unmoved, nothing
// written) when its 3 values do not all read with ok.
bool ClassData_ReadMethod(const uint8_t** cursor, const uint8_t* limit, ClassDataMethod* method,
                          uint32_t* lastIndex);

// Decodes the class_data_item at *cursor into a new block (caller frees),
// with the cursor advanced just past the item. A null *cursor gives a block
// with a zeroed head and reads nothing. Null when a value runs past the limit
// or has a fifth byte above 0x0f, when the block size does not fit, or when
// the allocation fails; the cursor may then stand anywhere between the item's
// start and the failing group. The last index restarts at 0 for each of the
// four lists.
ClassData* ClassData_Read(const uint8_t** cursor, const uint8_t* limit);

}  // namespace apkscan
