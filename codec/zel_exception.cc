/*
 * Turns a message number and its printf-style values into a typed exception. The number selects a
 * row of one constant table, and that row supplies both the format text and the exception class,
 * so ThrowZel formats first and then picks the type to throw. ZelMessageText reads the same rows,
 * so it returns the very template that a thrown message is formatted from.
 */
#include "codec/zel_exception.h"

#include <cstdarg>
#include <cstdio>

namespace oru {
namespace {

// Stands in for the exception type in the constant table, since a C++ type cannot be stored as
// data; ThrowZel maps each value back to its type.
enum class ZelClass { kDecode, kMismatch, kRequireNotExist, kInvalidValue };

struct ZelMessageRow {
  // Not consulted by the lookup, which goes by position alone: a row inserted out of order would
  // pair later messages with the wrong text and class.
  ZelMessage id;
  ZelClass cls;
  const char* text;
};

// The complete message table, in row order. The texts travel to the Java host
// as they stand, so every blank and period matters.
constexpr ZelMessageRow kMessages[] = {
    {ZelMessage::kSkipOverflow, ZelClass::kDecode, "buffer overflow when skip, over %u."},
    {ZelMessage::kPeekOverflow, ZelClass::kDecode, "buffer overflow when peekBuf, over %u."},
    {ZelMessage::kRequireNotExist, ZelClass::kRequireNotExist, "require field not exist, tag: %d"},
    {ZelMessage::kRequireNotExistChar, ZelClass::kRequireNotExist, "require field not exist, tag: %d."},
    {ZelMessage::kCharMismatch, ZelClass::kMismatch, "read 'Char' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kShortMismatch, ZelClass::kMismatch, "read 'Short' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kInt32Mismatch, ZelClass::kMismatch, "read 'Int32' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kInt64Mismatch, ZelClass::kMismatch, "read 'Int64' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kFloatMismatch, ZelClass::kMismatch, "read 'Float' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kStringMismatch, ZelClass::kMismatch, "read 'string' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kStructMismatch, ZelClass::kMismatch, "read 'struct' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kVectorMismatch, ZelClass::kMismatch, "read 'vector' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kMapMismatch, ZelClass::kMismatch, "read 'map' type mismatch, tag: %d, get type: %d."},
    {ZelMessage::kByteBlockMismatch, ZelClass::kMismatch, "type mismatch, tag: %d, type: %d"},
    {ZelMessage::kByteBlockInnerMismatch, ZelClass::kMismatch, "type mismatch, tag: %d, type: %d, %d"},
    {ZelMessage::kListInvalidSize, ZelClass::kInvalidValue, "invalid size, tag: %d, type: %d, size: %d"},
    {ZelMessage::kByteListInvalidSize, ZelClass::kInvalidValue, "invalid size, tag: %d, type: %d, %d, size: %d"},
    {ZelMessage::kMapInvalidSize, ZelClass::kInvalidValue, "invalid map, tag: %d, size: %d"},
    {ZelMessage::kReadStringTooLong, ZelClass::kInvalidValue, "invalid string size, tag: %d, size: %d"},
    {ZelMessage::kWriteStringTooLong, ZelClass::kInvalidValue, "invalid string size, tag: %d, size: %u"},
    {ZelMessage::kSkipInvalidType, ZelClass::kMismatch, "skipField with invalid type, type value:%d."},
    {ZelMessage::kSkipByteListInnerType, ZelClass::kMismatch, "skipField with invalid type, type value: %d, %d."},
    {ZelMessage::kSkipInvalidSize, ZelClass::kInvalidValue, "skipField with invalid field size, %d."},
};

// The id serves directly as an index, so it must be a listed value: kSkipOverflow (1) gives index
// 0, kSkipInvalidSize (23) gives index 22, the last row.
const ZelMessageRow& Row(ZelMessage id) {
  // Rows are numbered from 1 in table order.
  return kMessages[static_cast<int>(id) - 1];
}

}  // namespace

const char* ZelMessageText(ZelMessage id) { return Row(id).text; }

void ThrowZel(ZelMessage id, ...) {
  const ZelMessageRow& row = Row(id);
  // With tags of 8 bits, type codes of 4 bits and 32-bit counts no message
  // comes near this size.
  char text[128];
  va_list args;
  va_start(args, id);
  // The values must match the row's conversions in number, order and type; kCharMismatch with 2
  // and 6 gives "read 'Char' type mismatch, tag: 2, get type: 6."
  std::vsnprintf(text, sizeof text, row.text, args);
  // Has to precede the switch, because every path from there leaves by throwing.
  va_end(args);
  switch (row.cls) {
    case ZelClass::kDecode:
      throw ZelDecodeException(text);
    case ZelClass::kMismatch:
      throw ZelDecodeMismatch(text);
    case ZelClass::kRequireNotExist:
      throw ZelDecodeRequireNotExist(text);
    case ZelClass::kInvalidValue:
      throw ZelDecodeInvalidValue(text);
  }
  // Reached only by a class without a case above; returning from a [[noreturn]] function would be
  // undefined behaviour.
  throw ZelDecodeException(text);
}

}  // namespace oru
