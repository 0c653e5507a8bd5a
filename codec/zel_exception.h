// Exceptions of the tagged codec and the complete table of their messages.
#pragma once

#include <stdexcept>
#include <string>

namespace oru {

// Common base; nothing throws it directly.
class ZelException : public std::runtime_error {
 public:
  explicit ZelException(const std::string& message) : std::runtime_error(message) {}
};

// Reading beyond the end of the input buffer.
class ZelDecodeException : public ZelException {
 public:
  explicit ZelDecodeException(const std::string& message) : ZelException(message) {}
};

// A wire type that the reader cannot accept.
class ZelDecodeMismatch : public ZelDecodeException {
 public:
  explicit ZelDecodeMismatch(const std::string& message) : ZelDecodeException(message) {}
};

// A required field that is absent.
class ZelDecodeRequireNotExist : public ZelDecodeException {
 public:
  explicit ZelDecodeRequireNotExist(const std::string& message) : ZelDecodeException(message) {}
};

// A negative count or size, or a string longer than the codec's limit.
class ZelDecodeInvalidValue : public ZelDecodeException {
 public:
  explicit ZelDecodeInvalidValue(const std::string& message) : ZelDecodeException(message) {}
};

// Every message the codec produces, numbered as in the message table of
// zel_exception.cc. The values filled in are listed beside each.
enum class ZelMessage : int {
  kSkipOverflow = 1,             // buffer length (%u)
  kPeekOverflow = 2,             // buffer length (%u)
  kRequireNotExist = 3,          // tag
  kRequireNotExistChar = 4,      // tag; the Char reader's form, with a final period
  kCharMismatch = 5,             // tag, type
  kShortMismatch = 6,            // tag, type
  kInt32Mismatch = 7,            // tag, type
  kInt64Mismatch = 8,            // tag, type
  kFloatMismatch = 9,            // tag, type
  kStringMismatch = 10,          // tag, type
  kStructMismatch = 11,          // tag, type
  kVectorMismatch = 12,          // tag, type
  kMapMismatch = 13,             // tag, type
  kByteBlockMismatch = 14,       // tag, type
  kByteBlockInnerMismatch = 15,  // tag, 13, inner type
  kListInvalidSize = 16,         // tag, 9, count
  kByteListInvalidSize = 17,     // tag, 13, 0, count
  kMapInvalidSize = 18,          // tag, count
  kReadStringTooLong = 19,       // tag, declared length (%d)
  kWriteStringTooLong = 20,      // tag, string length (%u)
  kSkipInvalidType = 21,         // type
  kSkipByteListInnerType = 22,   // 13, inner type
  kSkipInvalidSize = 23,         // count
};

// The template text of a message, exactly as it is formatted.
const char* ZelMessageText(ZelMessage id);

// Formats the message with printf-style values (int for %d, unsigned for %u)
// and throws it as the exception class its table row names.
[[noreturn]] void ThrowZel(ZelMessage id, ...);

}  // namespace oru
