// Wire type codes and field heads of the tagged codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oru {

// Wire type codes; 14 and 15 are invalid.
enum ZelWireType : uint8_t {
  kZelChar = 0,
  kZelShort = 1,
  kZelInt32 = 2,
  kZelInt64 = 3,
  kZelFloat = 4,
  kZelDouble = 5,
  kZelShortString = 6,
  kZelLongString = 7,
  kZelMap = 8,
  kZelList = 9,
  kZelStructBegin = 10,
  kZelStructEnd = 11,
  kZelZero = 12,
  kZelByteList = 13,
};

// Tags 0 to 14 share one head byte with the type; a head whose high four bits
// are all set escapes to a second byte holding the tag.
constexpr uint8_t kZelMaxShortTag = 14;
constexpr uint8_t kZelTagEscape = 0xF0;

// The longest string either side accepts (100 MiB).
constexpr uint32_t kZelMaxStringLength = 104857600;

// Decoded head of a field.
struct ZelHead {
  uint8_t type = 0;
  uint8_t tag = 0;
};

}  // namespace oru
