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

void ZelInputStream::skip(size_t n) {
  if (n > len_ - cur_) ThrowZel(ZelMessage::kSkipOverflow, static_cast<unsigned>(len_));
  cur_ += n;
}

void ZelInputStream::readBuf(void* destination, size_t n) {
  if (n > len_ - cur_) ThrowZel(ZelMessage::kSkipOverflow, static_cast<unsigned>(len_));
  if (n != 0) std::memcpy(destination, buf_ + cur_, n);
  cur_ += n;
}

void ZelInputStream::peekBuf(void* destination, size_t n, size_t offset) const {
  const size_t left = len_ - cur_;
  if (offset > left || n > left - offset) ThrowZel(ZelMessage::kPeekOverflow, static_cast<unsigned>(len_));
  if (n != 0) std::memcpy(destination, buf_ + cur_ + offset, n);
}

size_t ZelInputStream::peekHead(ZelHead& head) const {
  // The bounds and the message of peekBuf over one byte, then over two.
  const size_t left = len_ - cur_;
  if (left < 1) ThrowZel(ZelMessage::kPeekOverflow, static_cast<unsigned>(len_));
  const auto first = static_cast<uint8_t>(buf_[cur_]);
  head.type = first & 0x0F;
  head.tag = first >> 4;
  if (head.tag != kZelTagEscape >> 4) return 1;
  // An escaped head carries its tag in the next byte, whatever its value.
  if (left < 2) ThrowZel(ZelMessage::kPeekOverflow, static_cast<unsigned>(len_));
  head.tag = static_cast<uint8_t>(buf_[cur_ + 1]);
  return 2;
}

void ZelInputStream::readHead(ZelHead& head) {
  const size_t n = peekHead(head);
  cur_ += n;
}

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
      uint8_t n;
      readBuf(&n, 1);
      skip(n);
      return;
    }
    case kZelLongString: {
      uint8_t b[4];
      readBuf(b, 4);
      skip(static_cast<size_t>(BigEndian(b, 4)));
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
    while (cur_ < len_) {
      headSize = peekHead(head);
      if (tag <= head.tag) return head.type != kZelStructEnd && head.tag == tag;
      if (head.type == kZelStructEnd) return false;
      cur_ += headSize;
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
  cur_ += headSize;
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
  uint8_t b[8];
  switch (head.type) {
    case kZelChar:
      readBuf(b, 1);
      value = static_cast<int8_t>(b[0]);
      break;
    case kZelShort:
      readBuf(b, 2);
      value = static_cast<int16_t>(BigEndian(b, 2));
      break;
    case kZelInt32:
      readBuf(b, 4);
      value = static_cast<int32_t>(BigEndian(b, 4));
      break;
    default:
      readBuf(b, 8);
      value = static_cast<int64_t>(BigEndian(b, 8));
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
      uint8_t b[4];
      readBuf(b, 4);
      const uint32_t bits = static_cast<uint32_t>(BigEndian(b, 4));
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
      uint8_t n;
      readBuf(&n, 1);
      char bytes[256];
      readBuf(bytes, n);
      value.assign(bytes, n);
      return;
    }
    case kZelLongString: {
      uint8_t b[4];
      readBuf(b, 4);
      const uint32_t n = static_cast<uint32_t>(BigEndian(b, 4));
      if (n > kZelMaxStringLength) ThrowZel(ZelMessage::kReadStringTooLong, int{tag}, static_cast<int>(n));
      // Checked before allocating: a declared length beyond the input fails
      // with the message the read itself would raise.
      if (n > remaining()) ThrowZel(ZelMessage::kSkipOverflow, static_cast<unsigned>(len_));
      std::string bytes(buf_ + cur_, n);
      cur_ += n;
      value.swap(bytes);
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
      if (static_cast<size_t>(count) > remaining()) ThrowZel(ZelMessage::kSkipOverflow, static_cast<unsigned>(len_));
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
