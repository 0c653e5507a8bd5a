#include "codec/zel_input_stream.h"

#include <cstring>

namespace oru {
namespace {

// Assembles a big-endian number from its bytes.
uint64_t BigEndian(const uint8_t* b, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

}  // namespace

[[noreturn]] void ZelInputStream::throwOverflow(ZelMessage message) const {
  ThrowZel(message, static_cast<unsigned>(reader_.size));
}

const uint8_t* ZelInputStream::take(size_t n) {
  const uint8_t* bytes = nullptr;
  if (!apkscan::ByteReader_ReadBytes(&reader_, n, &bytes)) throwOverflow(ZelMessage::kSkipOverflow);
  return bytes;
}

void ZelInputStream::skip(size_t n) {
  if (!apkscan::ByteReader_Skip(&reader_, n)) throwOverflow(ZelMessage::kSkipOverflow);
}

void ZelInputStream::readBuf(void* destination, size_t n) {
  const uint8_t* bytes = take(n);
  if (n != 0) std::memcpy(destination, bytes, n);
}

void ZelInputStream::peekBuf(void* destination, size_t n, size_t offset) const {
  // A copy of the cursor looks ahead; the stream does not move.
  apkscan::ByteReader ahead = reader_;
  const uint8_t* bytes = nullptr;
  if (!apkscan::ByteReader_Skip(&ahead, offset) || !apkscan::ByteReader_ReadBytes(&ahead, n, &bytes)) {
    throwOverflow(ZelMessage::kPeekOverflow);
  }
  if (n != 0) std::memcpy(destination, bytes, n);
}

size_t ZelInputStream::peekHead(ZelHead& head) const {
  // The bounds and the message of peekBuf over one byte, then over two.
  const size_t at = reader_.offset;
  uint8_t first = 0;
  if (!apkscan::ByteReader_U8At(&reader_, at, &first)) throwOverflow(ZelMessage::kPeekOverflow);
  head.type = first & 0x0F;
  head.tag = static_cast<uint8_t>(first >> 4);
  if (head.tag != kZelTagEscape >> 4) return 1;
  // An escaped head carries its tag in the next byte, whatever its value; the
  // first byte lies before the end, so at + 1 cannot wrap.
  if (!apkscan::ByteReader_U8At(&reader_, at + 1, &head.tag)) throwOverflow(ZelMessage::kPeekOverflow);
  return 2;
}

void ZelInputStream::readHead(ZelHead& head) { skip(peekHead(head)); }

void ZelInputStream::skipField(uint8_t type) { skipFieldAt(type, 0); }

void ZelInputStream::skipFields(int64_t count, int depth) {
  for (int64_t i = 0; i < count; ++i) {
    ZelHead head;
    readHead(head);
    skipFieldAt(head.type, depth);
  }
}

void ZelInputStream::skipFieldAt(uint8_t type, int depth) {
  switch (type) {
    case kZelChar:
      skip(1);
      return;
    case kZelShort:
      skip(2);
      return;
    case kZelInt32:
    case kZelFloat:
      skip(4);
      return;
    case kZelInt64:
    case kZelDouble:
      skip(8);
      return;
    case kZelShortString: {
      skip(*take(1));
      return;
    }
    case kZelLongString: {
      skip(static_cast<size_t>(BigEndian(take(4), 4)));
      return;
    }
    case kZelMap:
    case kZelList: {
      if (depth >= kZelMaxSkipDepth) ThrowZel(ZelMessage::kSkipInvalidType, int{type});
      int32_t count = 0;
      read(count, 0, true);
      // A map holds a key and a value per entry; 64 bits keep 2 * count exact.
      if (count > 0) skipFields(type == kZelMap ? 2 * int64_t{count} : int64_t{count}, depth + 1);
      return;
    }
    case kZelStructBegin: {
      if (depth >= kZelMaxSkipDepth) ThrowZel(ZelMessage::kSkipInvalidType, int{type});
      ZelHead head;
      do {
        readHead(head);
        skipFieldAt(head.type, depth + 1);
      } while (head.type != kZelStructEnd);
      return;
    }
    case kZelStructEnd:
    case kZelZero:
      return;
    case kZelByteList: {
      ZelHead inner;
      readHead(inner);
      if (inner.type != kZelChar) ThrowZel(ZelMessage::kSkipByteListInnerType, int{kZelByteList}, int{inner.type});
      int32_t count = 0;
      read(count, 0, true);
      if (count < 0) ThrowZel(ZelMessage::kSkipInvalidSize, int{count});
      skip(static_cast<size_t>(count));
      return;
    }
    default:
      ThrowZel(ZelMessage::kSkipInvalidType, int{type});
  }
}

bool ZelInputStream::skipToTag(uint8_t tag) {
  ZelHead head;
  size_t headSize = 0;
  return findTag(tag, head, headSize);
}

bool ZelInputStream::findTag(uint8_t tag, ZelHead& head, size_t& headSize) {
  try {
    while (remaining() != 0) {
      headSize = peekHead(head);
      if (tag <= head.tag) return head.type != kZelStructEnd && head.tag == tag;
      if (head.type == kZelStructEnd) return false;
      skip(headSize);
      skipField(head.type);
    }
  } catch (const ZelDecodeException&) {
    // A malformed field met while searching makes the asked-for field absent.
  }
  return false;
}

void ZelInputStream::skipToStructEnd() {
  ZelHead head;
  do {
    readHead(head);
    skipField(head.type);
  } while (head.type != kZelStructEnd);
}

bool ZelInputStream::startField(ZelHead& head, uint8_t tag, bool required, ZelMessage missing) {
  size_t headSize = 0;
  if (!findTag(tag, head, headSize)) {
    if (required) ThrowZel(missing, int{tag});
    return false;
  }
  // The head found is the one at the position: consumed without decoding it again.
  skip(headSize);
  return true;
}

size_t ZelInputStream::readListCount(uint8_t tag) {
  int32_t count = 0;
  read(count, 0, true);
  if (count < 0) ThrowZel(ZelMessage::kListInvalidSize, int{tag}, int{kZelList}, int{count});
  // Every element starts with at least one head byte: when the bytes left
  // cannot hold that many, element number remaining() + 1 is certainly
  // missing, so its message is raised now instead of after sizing the list.
  if (static_cast<size_t>(count) > remaining()) ThrowZel(ZelMessage::kRequireNotExist, 0);
  return static_cast<size_t>(count);
}

bool ZelInputStream::readInteger(int64_t& value, uint8_t tag, bool required, uint8_t widest, ZelMessage missing,
                                 ZelMessage mismatch) {
  ZelHead head;
  if (!startField(head, tag, required, missing)) return false;
  if (head.type == kZelZero) {
    value = 0;
    return true;
  }
  // The integer types are numbered by width: Char, Short, Int32, Int64.
  if (head.type > widest) ThrowZel(mismatch, int{tag}, int{head.type});
  switch (head.type) {
    case kZelChar:
      value = static_cast<int8_t>(*take(1));
      break;
    case kZelShort:
      value = static_cast<int16_t>(BigEndian(take(2), 2));
      break;
    case kZelInt32:
      value = static_cast<int32_t>(BigEndian(take(4), 4));
      break;
    default:
      value = static_cast<int64_t>(BigEndian(take(8), 8));
      break;
  }
  return true;
}

void ZelInputStream::read(char& value, uint8_t tag, bool required) {
  int64_t v = 0;
  if (readInteger(v, tag, required, kZelChar, ZelMessage::kRequireNotExistChar, ZelMessage::kCharMismatch)) {
    value = static_cast<char>(v);
  }
}

void ZelInputStream::read(int16_t& value, uint8_t tag, bool required) {
  int64_t v = 0;
  if (readInteger(v, tag, required, kZelShort, ZelMessage::kRequireNotExist, ZelMessage::kShortMismatch)) {
    value = static_cast<int16_t>(v);
  }
}

void ZelInputStream::read(int32_t& value, uint8_t tag, bool required) {
  int64_t v = 0;
  if (readInteger(v, tag, required, kZelInt32, ZelMessage::kRequireNotExist, ZelMessage::kInt32Mismatch)) {
    value = static_cast<int32_t>(v);
  }
}

void ZelInputStream::read(int64_t& value, uint8_t tag, bool required) {
  readInteger(value, tag, required, kZelInt64, ZelMessage::kRequireNotExist, ZelMessage::kInt64Mismatch);
}

void ZelInputStream::read(float& value, uint8_t tag, bool required) {
  ZelHead head;
  if (!startField(head, tag, required, ZelMessage::kRequireNotExist)) return;
  switch (head.type) {
    case kZelFloat: {
      const uint32_t bits = static_cast<uint32_t>(BigEndian(take(4), 4));
      std::memcpy(&value, &bits, sizeof value);
      return;
    }
    case kZelZero:
      value = 0.0f;
      return;
    default:
      ThrowZel(ZelMessage::kFloatMismatch, int{tag}, int{head.type});
  }
}

void ZelInputStream::read(std::string& value, uint8_t tag, bool required) {
  ZelHead head;
  if (!startField(head, tag, required, ZelMessage::kRequireNotExist)) return;
  switch (head.type) {
    case kZelShortString: {
      const size_t n = *take(1);
      const uint8_t* bytes = take(n);
      value.assign(reinterpret_cast<const char*>(bytes), n);
      return;
    }
    case kZelLongString: {
      const uint32_t n = static_cast<uint32_t>(BigEndian(take(4), 4));
      if (n > kZelMaxStringLength) ThrowZel(ZelMessage::kReadStringTooLong, int{tag}, static_cast<int>(n));
      // Taken before allocating: a declared length beyond the input fails
      // with the read's own message and leaves the string as it was.
      const uint8_t* bytes = take(n);
      std::string text(reinterpret_cast<const char*>(bytes), n);
      value.swap(text);
      return;
    }
    default:
      ThrowZel(ZelMessage::kStringMismatch, int{tag}, int{head.type});
  }
}

void ZelInputStream::read(std::vector<char>& value, uint8_t tag, bool required) {
  ZelHead head;
  if (!startField(head, tag, required, ZelMessage::kRequireNotExist)) return;
  switch (head.type) {
    case kZelByteList: {
      ZelHead inner;
      readHead(inner);
      if (inner.type != kZelChar) {
        ThrowZel(ZelMessage::kByteBlockInnerMismatch, int{tag}, int{kZelByteList}, int{inner.type});
      }
      int32_t count = 0;
      read(count, 0, true);
      if (count < 0) ThrowZel(ZelMessage::kByteListInvalidSize, int{tag}, int{kZelByteList}, 0, int{count});
      // The bytes must be there before the vector is sized for them.
      if (static_cast<size_t>(count) > remaining()) throwOverflow(ZelMessage::kSkipOverflow);
      value.resize(static_cast<size_t>(count));
      readBuf(value.data(), value.size());
      return;
    }
    case kZelList: {
      int32_t count = 0;
      read(count, 0, true);
      if (count < 0) ThrowZel(ZelMessage::kListInvalidSize, int{tag}, int{kZelList}, int{count});
      // Each byte is a field of at least one head byte; more than the bytes
      // left means element remaining() + 1 is missing, as the Char reader says.
      if (static_cast<size_t>(count) > remaining()) ThrowZel(ZelMessage::kRequireNotExistChar, 0);
      value.resize(static_cast<size_t>(count));
      for (char& c : value) read(c, 0, true);
      return;
    }
    default:
      ThrowZel(ZelMessage::kByteBlockMismatch, int{tag}, int{head.type});
  }
}

}  // namespace oru
