#include "package/dex/dex_instructions.h"

#include <cstddef>

#include "package/dex/dex_opcode_list.h"
#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

// Indexed by InsnFormat; the first character is the width in code units.
constexpr const char* kFormatNames[kInsnFormatCount] = {
    "00x", "10x",  "12x", "11n", "11x", "10t", "20bc", "20t", "22x", "21t", "21s",
    "21h", "21c",  "23x", "22b", "22t", "22s", "22c",  "22cs", "30t", "32x", "31i",
    "31t", "31c",  "35c", "35ms", "3rc", "3rms", "51l", "35mi", "3rmi"};

struct OpcodeRow {
  uint32_t opcode;
  uint8_t format;
  uint8_t width;
};

constexpr OpcodeRow kRows[] = {
#define APKSCAN_OPCODE_ROW(op, name, format, index, flags, width) {op, format, width},
    DEX_OPCODE_LIST(APKSCAN_OPCODE_ROW)
#undef APKSCAN_OPCODE_ROW
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 256, "one row per opcode");

constexpr bool RowsInOpcodeOrder() {
  for (uint32_t i = 0; i < 256; ++i) {
    if (kRows[i].opcode != i) return false;
  }
  return true;
}
static_assert(RowsInOpcodeOrder(), "row i of the opcode list is opcode i");

constexpr bool WidthsFollowFormats() {
  for (uint32_t i = 0; i < 256; ++i) {
    if (kRows[i].format >= kInsnFormatCount) return false;
    if (kRows[i].width != static_cast<uint8_t>(kFormatNames[kRows[i].format][0] - '0')) return false;
  }
  return true;
}
static_assert(WidthsFollowFormats(), "each width is the first digit of its format's name");

const uint8_t kFormats[256] = {
#define APKSCAN_OPCODE_FORMAT(op, name, format, index, flags, width) format,
    DEX_OPCODE_LIST(APKSCAN_OPCODE_FORMAT)
#undef APKSCAN_OPCODE_FORMAT
};
const uint8_t kIndexTypes[256] = {
#define APKSCAN_OPCODE_INDEX(op, name, format, index, flags, width) index,
    DEX_OPCODE_LIST(APKSCAN_OPCODE_INDEX)
#undef APKSCAN_OPCODE_INDEX
};
const uint8_t kFlags[256] = {
#define APKSCAN_OPCODE_FLAGS(op, name, format, index, flags, width) flags,
    DEX_OPCODE_LIST(APKSCAN_OPCODE_FLAGS)
#undef APKSCAN_OPCODE_FLAGS
};
const uint8_t kWidths[256] = {
#define APKSCAN_OPCODE_WIDTH(op, name, format, index, flags, width) width,
    DEX_OPCODE_LIST(APKSCAN_OPCODE_WIDTH)
#undef APKSCAN_OPCODE_WIDTH
};
const char* const kNames[256] = {
#define APKSCAN_OPCODE_NAME(op, name, format, index, flags, width) name,
    DEX_OPCODE_LIST(APKSCAN_OPCODE_NAME)
#undef APKSCAN_OPCODE_NAME
};

// Code unit `k` of the instruction: little-endian, read byte-wise so that the
// instruction may sit at any address.
inline uint32_t Unit(const uint16_t* insn, uint32_t k) {
  return LoadLe16(reinterpret_cast<const uint8_t*>(insn) + kDexCodeUnitSize * k);
}

inline uint32_t SignExtend(uint32_t value, uint32_t bits) {
  const uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return (value ^ sign) - sign;
}

// Code units a payload's header spans up to its size fields; 1 for any
// other instruction.
inline uint32_t UnitsForWidth(uint32_t first) {
  switch (first) {
    case kPackedSwitchSignature:
    case kSparseSwitchSignature:
      return 2;
    case kArrayDataSignature:
      return 4;
    default:
      return 1;
  }
}

// The width rule, over `unit(k)`, code unit k of the instruction, which it
// asks for only among the header units that the first unit `first` names
// (UnitsForWidth).
template <typename UnitOf>
inline uint32_t WidthBy(uint32_t first, const UnitOf& unit) {
  switch (first) {
    case kPackedSwitchSignature:
      // ident, size, first_key (2 units), then size 2-unit targets.
      return 4 + 2 * unit(1);
    case kSparseSwitchSignature:
      // ident, size, then size 2-unit keys and size 2-unit targets.
      return 2 + 4 * unit(1);
    case kArrayDataSignature: {
      // ident, element_width, size (2 units), then the elements packed into
      // whole code units. Unsigned 32-bit throughout: a product that wraps
      // gives the wrapped width, which a bounded walk then checks like any other.
      const uint32_t elementWidth = unit(1);
      const uint32_t count = unit(2) | unit(3) << 16;
      return 4 + (elementWidth * count + 1) / 2;
    }
    default:
      return kWidths[first & 0xff];
  }
}

// The bytes from `insn` to `limit` as a reader; nothing when there is no
// limit or it lies before the instruction.
inline ByteReader CodeBefore(const uint16_t* insn, const uint8_t* limit) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(insn);
  ByteReader code;
  ByteReader_Init(&code, p, limit == nullptr || limit < p ? 0 : static_cast<size_t>(limit - p));
  return code;
}

// Insn_WidthWithin with a reader over the whole instruction in `*whole`.
uint32_t WidthWithin(const uint16_t* insn, const uint8_t* limit, ByteReader* whole) {
  ByteReader code = CodeBefore(insn, limit);
  // The units the width depends on come first, then the whole instruction.
  uint16_t first;
  if (!ByteReader_Le16At(&code, 0, &first)) return 0;
  ByteReader header;
  if (!ByteReader_SubAt(&code, 0, kDexCodeUnitSize * UnitsForWidth(first), &header)) return 0;
  // Every unit asked for lies in `header`, so no read of it fails.
  const auto unit = [&header](uint32_t k) {
    uint16_t value = 0;
    ByteReader_Le16At(&header, kDexCodeUnitSize * k, &value);
    return static_cast<uint32_t>(value);
  };
  if (first == kArrayDataSignature) {
    // Element bytes of 2^32 - 1 or more make the 32-bit width wrap to a few
    // units, while the payload really spans over 4 GiB, past any image.
    const uint64_t bytes = static_cast<uint64_t>(unit(1)) * (unit(2) | unit(3) << 16);
    if (bytes >= UINT32_MAX) return 0;
  }
  const uint32_t width = WidthBy(first, unit);
  if (width == 0 || !ByteReader_ReadArray(&code, width, kDexCodeUnitSize, whole)) return 0;
  return width;
}

}  // namespace

const OpcodeTables kOpcodeTables = {kFormats, kIndexTypes, kFlags, kWidths};

const char* Insn_OpcodeName(uint32_t opcode) { return kNames[opcode & 0xff]; }

const char* Insn_FormatName(uint32_t format) {
  return format < kInsnFormatCount ? kFormatNames[format] : "?";
}

uint32_t Insn_WidthOf(const uint16_t* insn) {
  return WidthBy(Unit(insn, 0), [insn](uint32_t k) { return Unit(insn, k); });
}

void Insn_Decode(const uint16_t* insn, DecodedInsn* out) {
  const uint32_t u = Unit(insn, 0);
  const uint32_t opcode = u & 0xff;
  const uint32_t aa = u >> 8;
  const uint32_t a = (u >> 8) & 0x0f;
  const uint32_t b = u >> 12;
  out->opcode = opcode;
  out->indexType = kIndexTypes[opcode];
  switch (kFormats[opcode]) {
    case kFmt10x:
    case kFmt11x:
      out->vA = aa;
      break;
    case kFmt12x:
      out->vA = a;
      out->vB = b;
      break;
    case kFmt11n:
      out->vA = a;
      out->vB = SignExtend(b, 4);
      break;
    case kFmt10t:
      out->vA = SignExtend(aa, 8);
      break;
    case kFmt20t:
      out->vA = SignExtend(Unit(insn, 1), 16);
      break;
    case kFmt20bc:
    case kFmt21c:
    case kFmt21h:
    case kFmt22x:
      out->vA = aa;
      out->vB = Unit(insn, 1);
      break;
    case kFmt21s:
    case kFmt21t:
      out->vA = aa;
      out->vB = SignExtend(Unit(insn, 1), 16);
      break;
    case kFmt23x: {
      const uint32_t u1 = Unit(insn, 1);
      out->vA = aa;
      out->vB = u1 & 0xff;
      out->vC = u1 >> 8;
      break;
    }
    case kFmt22b: {
      const uint32_t u1 = Unit(insn, 1);
      out->vA = aa;
      out->vB = u1 & 0xff;
      out->vC = SignExtend(u1 >> 8, 8);
      break;
    }
    case kFmt22s:
    case kFmt22t:
      out->vA = a;
      out->vB = b;
      out->vC = SignExtend(Unit(insn, 1), 16);
      break;
    case kFmt22c:
    case kFmt22cs:
      out->vA = a;
      out->vB = b;
      out->vC = Unit(insn, 1);
      break;
    case kFmt30t:
      out->vA = Unit(insn, 1) | Unit(insn, 2) << 16;
      break;
    case kFmt31i:
    case kFmt31t:
    case kFmt31c:
      out->vA = aa;
      out->vB = Unit(insn, 1) | Unit(insn, 2) << 16;
      break;
    case kFmt32x:
      out->vA = Unit(insn, 1);
      out->vB = Unit(insn, 2);
      break;
    case kFmt35c:
    case kFmt35ms:
    case kFmt35mi: {
      const uint32_t count = b;
      out->vA = count;
      out->vB = Unit(insn, 1);
      // A full five-register execute-inline names no argument registers.
      if (count == 0 || count > 5 || (kFormats[opcode] == kFmt35mi && count == 5)) break;
      const uint32_t regs = Unit(insn, 2);
      out->args[0] = regs & 0x0f;
      out->vC = out->args[0];
      if (count >= 2) out->args[1] = (regs >> 4) & 0x0f;
      if (count >= 3) out->args[2] = (regs >> 8) & 0x0f;
      if (count >= 4) out->args[3] = regs >> 12;
      if (count == 5) out->args[4] = a;
      break;
    }
    case kFmt3rc:
    case kFmt3rms:
    case kFmt3rmi:
      out->vA = aa;
      out->vB = Unit(insn, 1);
      out->vC = Unit(insn, 2);
      break;
    case kFmt51l:
      out->vA = aa;
      out->vBWide = static_cast<uint64_t>(Unit(insn, 1)) | static_cast<uint64_t>(Unit(insn, 2)) << 16 |
                    static_cast<uint64_t>(Unit(insn, 3)) << 32 |
                    static_cast<uint64_t>(Unit(insn, 4)) << 48;
      break;
    default:  // 00x: nothing to decode
      break;
  }
}

uint32_t Insn_WidthWithin(const uint16_t* insn, const uint8_t* limit) {
  ByteReader whole;
  return WidthWithin(insn, limit, &whole);
}

uint32_t Insn_DecodeWithin(const uint16_t* insn, const uint8_t* limit, DecodedInsn* out) {
  ByteReader whole;
  const uint32_t width = WidthWithin(insn, limit, &whole);
  // Insn_Decode reads the instruction's width, all of it in `whole`.
  if (width != 0) Insn_Decode(reinterpret_cast<const uint16_t*>(whole.data), out);
  return width;
}

}  // namespace apkscan
