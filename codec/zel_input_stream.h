// Non-owning reader of the tagged codec over a byte range.
//
// The position and the bounds are a ByteReader over the range, and every read
// is one of its all-or-nothing reads: a read that does not fit throws before
// the position moves. Typed readers take (destination, tag, required): an absent
// required field throws ZelDecodeRequireNotExist, an absent optional one leaves
// the destination unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/zel_exception.h"
#include "codec/zel_wire.h"
#include "primitives/byte_reader.h"

namespace oru {

// Most containers (structs, lists, maps) that skipField descends into, one
// inside the other, below the field being skipped. Deeper nesting is refused
// with ZelDecodeMismatch "skipField with invalid type, type value:%d." for
// the container's type, so hostile input cannot exhaust the stack.
constexpr int kZelMaxSkipDepth = 64;

class ZelInputStream {
 public:
  ZelInputStream() = default;
  ZelInputStream(const char* buf, size_t len) { reset(buf, len); }

  // Points the stream at a new byte range, position 0. The bytes are not
  // copied; the caller keeps them alive while the stream reads them.
  void reset(const char* buf, size_t len) {
    apkscan::ByteReader_Init(&reader_, reinterpret_cast<const uint8_t*>(buf), len);
  }

  const char* buf() const { return reinterpret_cast<const char*>(reader_.data); }
  size_t len() const { return reader_.size; }
  size_t cur() const { return reader_.offset; }
  size_t remaining() const { return apkscan::ByteReader_Remaining(&reader_); }

  // Primitives.
  void skip(size_t n);
  void readBuf(void* destination, size_t n);
  void peekBuf(void* destination, size_t n, size_t offset) const;
  void readHead(ZelHead& head);
  // Skips the payload of one field whose head was already consumed.
  void skipField(uint8_t type);
  // Moves to the field with the tag inside the current struct, leaving its head
  // unconsumed; false when it is absent (a higher tag, the struct's end, the
  // buffer's end, or a malformed field on the way).
  bool skipToTag(uint8_t tag);
  // Skips every remaining field of the current struct up to and including its
  // StructEnd head.
  void skipToStructEnd();

  // Scalar readers.
  void read(char& value, uint8_t tag, bool required);     // Char, Zero
  void read(int16_t& value, uint8_t tag, bool required);  // Char, Short, Zero
  void read(int32_t& value, uint8_t tag, bool required);  // Char, Short, Int32, Zero
  void read(int64_t& value, uint8_t tag, bool required);  // ... and Int64
  void read(float& value, uint8_t tag, bool required);    // Float, Zero
  // ShortString, LongString; the string changes only once all bytes are read.
  void read(std::string& value, uint8_t tag, bool required);
  // Byte block: a ByteList, or a List of Char fields.
  void read(std::vector<char>& value, uint8_t tag, bool required);

  // Struct-reading rule: finds the tag, requires a StructBegin head, calls
  // readFields (which resets the record and reads its fields), then skips to
  // the StructEnd.
  template <typename Fn>
  void readStruct(uint8_t tag, bool required, Fn&& readFields) {
    ZelHead head;
    if (!startField(head, tag, required, ZelMessage::kRequireNotExist)) return;
    if (head.type != kZelStructBegin) ThrowZel(ZelMessage::kStructMismatch, int{tag}, int{head.type});
    readFields();
    skipToStructEnd();
  }

  // A record with a member readFrom(ZelInputStream&) that resets it and reads
  // its fields. Destinations without a reader (bool, unsigned types) land here
  // and fail to compile.
  template <typename T>
  void read(T& record, uint8_t tag, bool required) {
    readStruct(tag, required, [&] { record.readFrom(*this); });
  }

  // List rule with a custom element reader: readElement(element) reads one
  // element at tag 0, required. Elements already present are read over; the
  // list ends with exactly count elements.
  template <typename T, typename Fn>
  void readList(std::vector<T>& list, uint8_t tag, bool required, Fn&& readElement) {
    readListElements(
        tag, required, [&](size_t count) {
          if (list.size() > count) list.resize(count);
        },
        [&](size_t i) {
          // Missing elements are appended one at a time as reading reaches
          // them, so a declared count costs memory only for elements that are
          // really there.
          if (i == list.size()) list.emplace_back();
          readElement(list[i]);
        });
  }

  // The list rule without a list: false when the list is absent and
  // optional; otherwise begin(count) once the count is read and checked, then
  // element(i) for each i below it, each of which reads one element at tag 0.
  template <typename Begin, typename Element>
  bool readListElements(uint8_t tag, bool required, Begin&& begin, Element&& element) {
    ZelHead head;
    if (!startField(head, tag, required, ZelMessage::kRequireNotExist)) return false;
    if (head.type != kZelList) ThrowZel(ZelMessage::kVectorMismatch, int{tag}, int{head.type});
    const size_t count = readListCount(tag);
    begin(count);
    for (size_t i = 0; i < count; ++i) element(i);
    return true;
  }

  // List rule, elements by their own reader.
  template <typename T>
  void read(std::vector<T>& list, uint8_t tag, bool required) {
    readList(list, tag, required, [&](T& element) { read(element, 0, true); });
  }

  // Map rule: keys at tag 0, values at tag 1, each read into a fresh default;
  // of two equal keys the first value stays.
  template <typename K, typename V, typename C>
  void read(std::map<K, V, C>& map, uint8_t tag, bool required) {
    ZelHead head;
    if (!startField(head, tag, required, ZelMessage::kRequireNotExist)) return;
    if (head.type != kZelMap) ThrowZel(ZelMessage::kMapMismatch, int{tag}, int{head.type});
    int32_t count = 0;
    read(count, 0, true);
    if (count < 0) ThrowZel(ZelMessage::kMapInvalidSize, int{tag}, int{count});
    map.clear();
    for (int32_t i = 0; i < count; ++i) {
      K key{};
      V value{};
      read(key, 0, true);
      read(value, 1, true);
      map.emplace(std::move(key), std::move(value));
    }
  }

 private:
  // Common start of every typed reader: false when the field is absent and
  // optional; throws `missing` when it is absent and required; otherwise the
  // head is consumed into `head`.
  bool startField(ZelHead& head, uint8_t tag, bool required, ZelMessage missing);
  // skipToTag, also giving the head at the position and its size when found.
  bool findTag(uint8_t tag, ZelHead& head, size_t& headSize);
  // Decodes the head at the position without moving; returns its size in bytes.
  size_t peekHead(ZelHead& head) const;
  // The count of a List at `tag`: negative counts throw, and a count that the
  // remaining bytes cannot hold (every element takes at least one head byte)
  // throws the message its first missing element would raise.
  size_t readListCount(uint8_t tag);
  // The integer readers: Zero, or an integer type no wider than `widest`,
  // sign-extended; false when the field is absent and optional.
  bool readInteger(int64_t& value, uint8_t tag, bool required, uint8_t widest, ZelMessage missing,
                   ZelMessage mismatch);
  void skipFieldAt(uint8_t type, int depth);
  void skipFields(int64_t count, int depth);

  // Consumes `n` bytes and returns the first of them; throws the skip
  // overflow message (nothing consumed) when fewer remain.
  const uint8_t* take(size_t n);
  // The overflow message of a read that does not fit, naming the range's length.
  [[noreturn]] void throwOverflow(ZelMessage message) const;

  apkscan::ByteReader reader_{nullptr, 0, 0};
};

}  // namespace oru
