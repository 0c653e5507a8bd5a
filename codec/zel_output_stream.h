// Growable byte buffer that writes fields of the tagged codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/zel_wire.h"

namespace oru {

class ZelOutputStream {
 public:
  ZelOutputStream() = default;
  ~ZelOutputStream();
  ZelOutputStream(const ZelOutputStream&) = delete;
  ZelOutputStream& operator=(const ZelOutputStream&) = delete;

  // The bytes written so far: the first len() bytes of data(); null until the
  // first write. Valid until the next write or the destruction.
  const char* data() const { return data_; }
  size_t len() const { return len_; }
  size_t cap() const { return cap_; }

  // Empties the stream; the array stays allocated and is reused.
  void clear() { len_ = 0; }

  // Appends n raw bytes. On overflow the array grows to twice the size needed.
  // An allocation failure throws std::bad_alloc and leaves the stream as it was.
  void append(const void* bytes, size_t n);

  // A field head: one byte for tags up to 14, else 0xF0 | type and the tag.
  void writeHead(uint8_t type, uint8_t tag);

  // A signed 32-bit integer in its smallest form (Zero, Char, Short or Int32).
  void write(int32_t value, uint8_t tag);

  // ShortString up to 255 bytes, LongString above. A string longer than
  // kZelMaxStringLength throws ZelDecodeInvalidValue before anything is written.
  void write(const std::string& value, uint8_t tag);

  // List head, the count, each element at tag 0.
  void write(const std::vector<std::string>& value, uint8_t tag);
  void write(const std::vector<int32_t>& value, uint8_t tag);

  // A byte block: ByteList head, the inner head 0x00, the count, the bytes.
  void write(const std::vector<char>& value, uint8_t tag);

  // The attribute-map form: Map head, the count, then each key at tag 0 and its
  // byte block at tag 1, in the map's (unsigned byte) key order.
  void write(const std::map<std::string, std::vector<char>>& value, uint8_t tag);

  // A record as a struct: StructBegin at the tag, the record's fields
  // (record.writeTo), StructEnd at tag 0. Values without a writer of their own
  // (int16_t, int64_t, size_t, bool, string literals) land here and fail to
  // compile: every number goes on the wire as an int32_t.
  template <typename T>
  void write(const T& record, uint8_t tag) {
    writeHead(kZelStructBegin, tag);
    record.writeTo(*this);
    writeHead(kZelStructEnd, 0);
  }

  // A list of records or lists: List head, the count, each element at tag 0.
  template <typename T>
  void write(const std::vector<T>& list, uint8_t tag) {
    writeHead(kZelList, tag);
    write(static_cast<int32_t>(list.size()), 0);
    for (const T& element : list) write(element, 0);
  }

  // A map: Map head, the count, each key at tag 0 followed by its value at tag 1.
  template <typename K, typename V, typename C>
  void write(const std::map<K, V, C>& map, uint8_t tag) {
    writeHead(kZelMap, tag);
    write(static_cast<int32_t>(map.size()), 0);
    for (const auto& entry : map) {
      write(entry.first, 0);
      write(entry.second, 1);
    }
  }

 private:
  char* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace oru
