// Little-endian loads and stores, and the range check that bounds them, for
// the readers of file formats held in memory (ZIP, DEX images, binary XML)
// and the little-endian words of the digests, the cipher and the database
// header.
//
// The loads read byte by byte, so a field may sit at any alignment; they
// check nothing, and the caller proves first with FitsWithin that the bytes
// lie inside its buffer. FitsWithin takes 64-bit values, so sums of 32-bit
// offsets and sizes read from a file can never wrap.
#pragma once

#include <cstdint>

namespace apkscan {

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// true when `size` bytes from `offset` lie wholly within `length` bytes.
// Written in the subtraction form, so it holds for any offset and size.
inline bool FitsWithin(uint64_t offset, uint64_t size, uint64_t length) {
  return offset <= length && size <= length - offset;
}

}  // namespace apkscan
