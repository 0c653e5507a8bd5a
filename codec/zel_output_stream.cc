/*
 * Serializes values into one growing byte array: each field is a head of one or two bytes carrying
 * type and tag, then its payload, with multi-byte integers most significant byte first. The write
 * overloads all end in append, which alone grows the array, and the container writers reuse the
 * integer and string ones for counts and elements. Bytes land in call order and are not patched
 * later, so a count has to precede its elements.
 */
#include "codec/zel_output_stream.h"

#include <cstring>
#include <new>

#include "codec/zel_exception.h"

namespace oru {

ZelOutputStream::~ZelOutputStream() { delete[] data_; }

void ZelOutputStream::append(const void* bytes, size_t n) {
  if (n == 0) return;
  // len_ never exceeds cap_, so this subtraction cannot wrap, whereas len_ + n could.
  if (n > cap_ - len_) {
    if (n > SIZE_MAX / 2 - len_) throw std::bad_alloc();
    const size_t newCap = 2 * (len_ + n);
    // Allocated before any member changes, so a throwing new leaves the old array in place.
    char* grown = new char[newCap];
    if (len_ != 0) std::memcpy(grown, data_, len_);
    delete[] data_;
    data_ = grown;
    cap_ = newCap;
  }
  std::memcpy(data_ + len_, bytes, n);
  len_ += n;
}

void ZelOutputStream::writeHead(uint8_t type, uint8_t tag) {
  if (tag <= kZelMaxShortTag) {
    // Tag in the high four bits, type in the low four: tag 3 with kZelShort gives 0x31.
    const uint8_t b = static_cast<uint8_t>(tag << 4 | (type & 0x0F));
    append(&b, 1);
  } else {
    const uint8_t b[2] = {static_cast<uint8_t>(kZelTagEscape | (type & 0x0F)), tag};
    append(b, 2);
  }
}

void ZelOutputStream::write(int32_t value, uint8_t tag) {
  // Tests run from the widest form down; 300 at tag 2 fails this one, takes the next and becomes
  // 21 01 2C.
  if (value < -32768 || value > 32767) {
    const uint32_t u = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    writeHead(kZelInt32, tag);
    append(b, 4);
  } else if (value < -128 || value > 127) {
    const uint16_t u = static_cast<uint16_t>(value);
    const uint8_t b[2] = {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    writeHead(kZelShort, tag);
    append(b, 2);
  } else if (value != 0) {
    const uint8_t b = static_cast<uint8_t>(value);
    writeHead(kZelChar, tag);
    append(&b, 1);
  } else {
    writeHead(kZelZero, tag);
  }
}

void ZelOutputStream::write(const std::string& value, uint8_t tag) {
  const size_t n = value.size();
  if (n <= 255) {
    const uint8_t b = static_cast<uint8_t>(n);
    writeHead(kZelShortString, tag);
    append(&b, 1);
  } else if (n > kZelMaxStringLength) {
    ThrowZel(ZelMessage::kWriteStringTooLong, int{tag}, static_cast<unsigned>(n));
  } else {
    const uint32_t u = static_cast<uint32_t>(n);
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    writeHead(kZelLongString, tag);
    append(b, 4);
  }
  append(value.data(), n);
}

void ZelOutputStream::write(const std::vector<std::string>& value, uint8_t tag) {
  writeHead(kZelList, tag);
  write(static_cast<int32_t>(value.size()), 0);
  for (const std::string& s : value) write(s, 0);
}

void ZelOutputStream::write(const std::vector<int32_t>& value, uint8_t tag) {
  writeHead(kZelList, tag);
  write(static_cast<int32_t>(value.size()), 0);
  for (int32_t v : value) write(v, 0);
}

void ZelOutputStream::write(const std::vector<char>& value, uint8_t tag) {
  writeHead(kZelByteList, tag);
  // Gives the element type once for the whole block: {'a', 'b'} at tag 1 becomes 1D 00 00 02 61
  // 62, where 00 02 is the count.
  writeHead(kZelChar, 0);
  write(static_cast<int32_t>(value.size()), 0);
  append(value.data(), value.size());
}

void ZelOutputStream::write(const std::map<std::string, std::vector<char>>& value, uint8_t tag) {
  writeHead(kZelMap, tag);
  write(static_cast<int32_t>(value.size()), 0);
  for (const auto& entry : value) {
    write(entry.first, 0);
    write(entry.second, 1);
  }
}

}  // namespace oru
