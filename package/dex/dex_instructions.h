// Dalvik instructions: widths, decoding and the four opcode tables
//. The tables are generated from the one opcode list in
// dex_opcode_list.h.
//
// A code unit is 16 bits, little-endian in the image. The functions take a
// pointer to the instruction's first code unit and read the units byte by
// byte, so the pointer need not be 2-aligned (a DEX image may lie at any
// address, and a code_item at any offset of a malformed one).
//
// Insn_WidthOf and Insn_Decode are unchecked: the
// caller guarantees that the units they read are readable (Insn_WidthOf reads
// up to 4 units of a payload header, Insn_Decode the instruction's width).
// Insn_WidthWithin and Insn_DecodeWithin take an explicit limit (the first
// byte that may not be read, for instance the end of the DEX image) and
// read nothing at or past it; a walk over a code_item built on them never
// leaves the image.
//
// Constant tables, no state: any thread may call these at any time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/dex/dex_format.h"

namespace apkscan {

// Instruction format codes, the values held in OpcodeTables::formats.
enum InsnFormat : uint8_t {
  kFmt00x = 0,
  kFmt10x = 1,
  kFmt12x = 2,
  kFmt11n = 3,
  kFmt11x = 4,
  kFmt10t = 5,
  kFmt20bc = 6,
  kFmt20t = 7,
  kFmt22x = 8,
  kFmt21t = 9,
  kFmt21s = 10,
  kFmt21h = 11,
  kFmt21c = 12,
  kFmt23x = 13,
  kFmt22b = 14,
  kFmt22t = 15,
  kFmt22s = 16,
  kFmt22c = 17,
  kFmt22cs = 18,
  kFmt30t = 19,
  kFmt32x = 20,
  kFmt31i = 21,
  kFmt31t = 22,
  kFmt31c = 23,
  kFmt35c = 24,
  kFmt35ms = 25,
  kFmt3rc = 26,
  kFmt3rms = 27,
  kFmt51l = 28,
  kFmt35mi = 29,
  kFmt3rmi = 30,
};
constexpr uint32_t kInsnFormatCount = 31;

// Index types, the values held in OpcodeTables::indexTypes.
enum InsnIndexType : uint8_t {
  kIndexUnknown = 0,       // the opcodes of format 00x
  kIndexNone = 1,
  kIndexVaries = 2,
  kIndexTypeRef = 3,
  kIndexStringRef = 4,
  kIndexMethodRef = 5,
  kIndexFieldRef = 6,
  kIndexInlineMethod = 7,
  kIndexVtableOffset = 8,
  kIndexFieldOffset = 9,
};

// Control-flow flags, the bits held in OpcodeTables::flags.
constexpr uint8_t kInsnCanBranch = 0x01;
constexpr uint8_t kInsnCanContinue = 0x02;
constexpr uint8_t kInsnCanSwitch = 0x04;
constexpr uint8_t kInsnCanThrow = 0x08;
constexpr uint8_t kInsnCanReturn = 0x10;
constexpr uint8_t kInsnInvoke = 0x20;

// First code units of the three payload pseudo-instructions.
constexpr uint16_t kPackedSwitchSignature = 0x0100;
constexpr uint16_t kSparseSwitchSignature = 0x0200;
constexpr uint16_t kArrayDataSignature = 0x0300;

// The four 256-entry tables, indexed by opcode, in static data never written.
struct OpcodeTables {
  const uint8_t* formats;     // InsnFormat
  const uint8_t* indexTypes;  // InsnIndexType
  const uint8_t* flags;       // kInsn... bits
  const uint8_t* widths;      // code units; the first digit of the format's name
};

// The tables generated from dex_opcode_list.h.
extern const OpcodeTables kOpcodeTables;

// The opcode's name as dexdump prints it (from the opcode list).
const char* Insn_OpcodeName(uint32_t opcode);

// Name of a format code ("10x" ...), or "?" for a value above 30.
const char* Insn_FormatName(uint32_t format);

// A decoded instruction. Insn_Decode never clears it: the fields that an
// instruction's format does not set keep whatever they held.
struct DecodedInsn {
  uint32_t vA;
  uint32_t vB;
  uint64_t vBWide;   // the 64-bit literal of format 51l
  uint32_t vC;
  uint32_t args[5];  // the argument registers of the 35c family
  uint32_t opcode;
  uint32_t indexType;
};

// Width in code units of the instruction whose first code unit is at `insn`:
// 4 + 2 x size for a packed-switch payload (unit 0x0100), 2 + 4 x size for a
// sparse-switch payload (0x0200), 4 + (element width x count + 1) / 2 for a
// fill-array-data payload (0x0300, unsigned 32-bit arithmetic throughout),
// else the widths entry of the low byte (0 for an opcode of format 00x; any
// other unit with low byte 0x00 is a nop of width 1). Reads the payload
// header units (up to 4) unchecked.
uint32_t Insn_WidthOf(const uint16_t* insn);

// Decodes the instruction at `insn` into `out` (opcode, indexType and the
// operands its format sets). Reads no code unit beyond the instruction's
// width, which the caller guarantees readable.
void Insn_Decode(const uint16_t* insn, DecodedInsn* out);

// Insn_WidthOf, bounded: reads no byte at or past `limit` (every unit read is
// checked first). The width when the instruction's whole width lies before
// the limit; 0 when it does not (also when a payload's size units do not, and
// for array data whose element bytes reach 2^32 - 1, where the 32-bit width
// wraps), and 0 for an opcode of format 00x. A walk treats 0 as malformed code.
uint32_t Insn_WidthWithin(const uint16_t* insn, const uint8_t* limit);

// Insn_WidthWithin, then, when the width is not 0, Insn_Decode into `out`.
// Returns the width; 0 leaves `out` untouched.
uint32_t Insn_DecodeWithin(const uint16_t* insn, const uint8_t* limit, DecodedInsn* out);

}  // namespace apkscan
