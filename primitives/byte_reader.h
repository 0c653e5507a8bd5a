// The bounded cursor for readers of file formats held in memory (ZIP, DEX
// images, binary XML, the database header), and the little-endian loads and
// stores beneath it, which the digests and the cipher also use for their
// words.
//
// A ByteReader is a span of bytes it does not own, {data, size}, and the
// offset of the next read. Its invariant is offset <= size. Every read checks
// the length it needs against what is left before it moves, and returns
// false when the bytes are not there; a failed read writes nothing and leaves
// the reader exactly as it was, so a caller may try another reading or give
// up without undoing anything. Lengths and offsets are size_t throughout;
// every check is in the subtraction form and cannot wrap. Reads are
// byte-wise, so a field may sit at any alignment.
//
// Two kinds of read: the sequential ones (ByteReader_Read*, ByteReader_Skip)
// consume bytes at the offset; the positioned ones (ByteReader_*At,
// ByteReader_SubAt) read at an offset from the start of the span and leave
// the reader where it is, for records whose fields are named by their
// offsets from the record's start. A sub-reader is a ByteReader over part of
// another one's span, with its own offset 0 at the first byte of that part,
// so a nested record is read within its own bounds. Copying a ByteReader is
// the way to look ahead: the copy moves, the original does not.
//
// LEB128 values (little-endian groups of 7 bits, the top bit of each byte set
// while more follow) are read under one rule: at most kLeb128MaxBytes bytes;
// the first four give their low 7 bits each, the fifth, when reached, is
// taken whole and shifted left by 28 (its bits above bit 3 fall off the
// 32-bit value), and reading stops after it whatever its top bit.
// ByteReader_PeekLeb128 decodes the value at the offset without moving and
// reports every way it can fall short; the sequential reads take a value all
// or nothing.
//
// The loads (LoadLe16, LoadLe32) check nothing: a caller that has proved with
// FitsWithin that the bytes lie inside its buffer may use them directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace apkscan {

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t LoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe32(p)) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// true when `size` bytes from `offset` lie wholly within `length` bytes.
// Written in the subtraction form, so it holds for any offset and size. It
// takes 64-bit values, so sums of 32-bit offsets and sizes read from a file
// can never wrap.
inline bool FitsWithin(uint64_t offset, uint64_t size, uint64_t length) {
  return offset <= length && size <= length - offset;
}

struct ByteReader {
  const uint8_t* data;  // the span, not owned; may be null when size is 0
  size_t size;
  size_t offset;  // of the next sequential read, never above size
};

// A reader over `size` bytes at `data`, at offset 0.
inline void ByteReader_Init(ByteReader* r, const uint8_t* data, size_t size) {
  r->data = data;
  r->size = size;
  r->offset = 0;
}

// Bytes from the offset to the end of the span.
inline size_t ByteReader_Remaining(const ByteReader* r) { return r->size - r->offset; }

// Moves the offset to `offset` bytes from the start of the span; false (and
// no move) when that is past its end. The end itself is a valid offset.
inline bool ByteReader_Seek(ByteReader* r, size_t offset) {
  if (offset > r->size) return false;
  r->offset = offset;
  return true;
}

// Consumes `n` bytes; false when fewer remain.
inline bool ByteReader_Skip(ByteReader* r, size_t n) {
  if (n > ByteReader_Remaining(r)) return false;
  r->offset += n;
  return true;
}

// Consumes `n` bytes and points `*out` at the first of them; false when fewer
// remain. Zero bytes always succeed, with `*out` at the offset.
inline bool ByteReader_ReadBytes(ByteReader* r, size_t n, const uint8_t** out) {
  if (n > ByteReader_Remaining(r)) return false;
  *out = r->data + r->offset;
  r->offset += n;
  return true;
}

// Consumes `n` bytes and makes `*sub` a reader over them, at its offset 0;
// false when fewer remain.
inline bool ByteReader_ReadSub(ByteReader* r, size_t n, ByteReader* sub) {
  const uint8_t* p;
  if (!ByteReader_ReadBytes(r, n, &p)) return false;
  ByteReader_Init(sub, p, n);
  return true;
}

// ByteReader_ReadSub of a table of `count` items of `width` bytes each, for a
// table whose count comes from the input: the product is never formed before
// it is known to fit.
inline bool ByteReader_ReadArray(ByteReader* r, size_t count, size_t width, ByteReader* table) {
  if (width != 0 && count > ByteReader_Remaining(r) / width) return false;
  return ByteReader_ReadSub(r, count * width, table);
}

// Makes `*sub` a reader over the `n` bytes at `at` from the start of the
// span, at its offset 0; `*r` does not move. false when they pass the end.
inline bool ByteReader_SubAt(const ByteReader* r, size_t at, size_t n, ByteReader* sub) {
  if (at > r->size || n > r->size - at) return false;
  ByteReader_Init(sub, r->data + at, n);
  return true;
}

// Positioned reads: the value at `at` bytes from the start of the span; the
// reader does not move. false (nothing written) when it passes the end.
inline bool ByteReader_U8At(const ByteReader* r, size_t at, uint8_t* out) {
  if (at >= r->size) return false;
  *out = r->data[at];
  return true;
}

inline bool ByteReader_Le16At(const ByteReader* r, size_t at, uint16_t* out) {
  if (at > r->size || r->size - at < 2) return false;
  *out = LoadLe16(r->data + at);
  return true;
}

inline bool ByteReader_Le32At(const ByteReader* r, size_t at, uint32_t* out) {
  if (at > r->size || r->size - at < 4) return false;
  *out = LoadLe32(r->data + at);
  return true;
}

inline bool ByteReader_Le64At(const ByteReader* r, size_t at, uint64_t* out) {
  if (at > r->size || r->size - at < 8) return false;
  *out = LoadLe64(r->data + at);
  return true;
}

// Sequential reads: the value at the offset, which then moves past it. false
// (nothing written, no move) when fewer bytes remain than the value needs.
// Each checks only what remains, which the invariant keeps from wrapping.
inline bool ByteReader_ReadU8(ByteReader* r, uint8_t* out) {
  if (ByteReader_Remaining(r) < 1) return false;
  *out = r->data[r->offset];
  r->offset += 1;
  return true;
}

inline bool ByteReader_ReadLe16(ByteReader* r, uint16_t* out) {
  if (ByteReader_Remaining(r) < 2) return false;
  *out = LoadLe16(r->data + r->offset);
  r->offset += 2;
  return true;
}

inline bool ByteReader_ReadLe32(ByteReader* r, uint32_t* out) {
  if (ByteReader_Remaining(r) < 4) return false;
  *out = LoadLe32(r->data + r->offset);
  r->offset += 4;
  return true;
}

inline bool ByteReader_ReadLe64(ByteReader* r, uint64_t* out) {
  if (ByteReader_Remaining(r) < 8) return false;
  *out = LoadLe64(r->data + r->offset);
  r->offset += 8;
  return true;
}

// ---- LEB128 ----

// Most bytes one LEB128 value takes.
constexpr uint32_t kLeb128MaxBytes = 5;

// What ByteReader_PeekLeb128 found at the offset.
struct Leb128Peek {
  uint32_t bits;    // the value as read: the low 7 bits of each byte, a fifth byte whole at bit 28
  size_t length;    // bytes the value takes (1 to 5); when it runs past the end,
                    // the bytes left (0 to 4), all of which went into `bits`
  bool complete;    // the value ends at or before the end of the span
  bool fifthFits;   // no fifth byte was read, or it is at most 0x0f
};

// Decodes the LEB128 value at the offset; the reader does not move, and no
// byte at or past the end of the span is read. A value that runs past the end
// gives complete false, with `bits` made of the bytes before the end.
inline Leb128Peek ByteReader_PeekLeb128(const ByteReader* r) {
  const uint8_t* p = r->data + r->offset;
  const size_t left = ByteReader_Remaining(r);
  Leb128Peek peek = {0, 0, true, true};
  for (uint32_t i = 0; i < kLeb128MaxBytes; ++i) {
    if (i == left) {
      peek.complete = false;
      peek.length = i;
      return peek;
    }
    const uint32_t byte = p[i];
    if (i == kLeb128MaxBytes - 1) {
      peek.bits |= byte << 28;
      peek.fifthFits = byte <= 0x0f;
      peek.length = kLeb128MaxBytes;
      return peek;
    }
    peek.bits |= (byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      peek.length = i + 1;
      return peek;
    }
  }
  return peek;  // not reached: the fifth byte always returns
}

// The signed value of `length` LEB128 bytes whose bits are `bits`: extended
// from bit 6, 13, 20 or 27 for 1 to 4 bytes; 5 bytes are the 32 bits as
// read, and 0 bytes leave the bits as they are.
inline int32_t Leb128_SignExtend(uint32_t bits, size_t length) {
  if (length >= 1 && length <= 4) {
    const uint32_t sign = 1u << (7 * length - 1);
    bits = (bits ^ sign) - sign;
  }
  return static_cast<int32_t>(bits);
}

// Sequential reads of one ULEB128 (SLEB128) value: false, with nothing
// written and no move, when it runs past the end of the span; otherwise the
// offset moves past it. A fifth byte above 0x0f is read like any other, its
// high bits falling off the value; a reader that refuses it tests fifthFits
// of ByteReader_PeekLeb128.
inline bool ByteReader_ReadUleb128(ByteReader* r, uint32_t* out) {
  const Leb128Peek peek = ByteReader_PeekLeb128(r);
  if (!peek.complete) return false;
  *out = peek.bits;
  r->offset += peek.length;
  return true;
}

inline bool ByteReader_ReadSleb128(ByteReader* r, int32_t* out) {
  const Leb128Peek peek = ByteReader_PeekLeb128(r);
  if (!peek.complete) return false;
  *out = Leb128_SignExtend(peek.bits, peek.length);
  r->offset += peek.length;
  return true;
}

}  // namespace apkscan
