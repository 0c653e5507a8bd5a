/*
 * Checks the Dalvik instruction tables, the width functions and the decoder in three stages:
 * against tables written out by hand, against hand-encoded instructions, and against dexdump
 * listings of two real images. The hand-made cases go through heap blocks cut to the exact size,
 * so an overread shows up under a sanitizer as well as in a wrong result. For the listings, one
 * side parses dexdump's text and the other walks the image itself; both produce maps keyed by
 * code_item offset, which are then compared instruction by instruction. Fields the decoder must
 * leave alone are filled with a marker value first, so a stray write is as visible as a missing
 * one.
 */
#include "package/dex/dex_instructions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "package/dex/class_data.h"
#include "package/dex/dex_file.h"
#include "tests/common/test_util.h"

namespace apkscan {
namespace {

// Code units in a heap block of exactly their size (plus an optional odd
// byte), so that the sanitizers catch a read of one byte too many.
struct Units {
  // Stores each unit low byte first, the order of a dex file: 0x1234 becomes the bytes 34 12. An
  // empty block still allocates one byte, but `bytes` stays 0, so limit() equals insn().
  Units(const std::vector<uint16_t>& units, size_t extraBytes = 0)
      : bytes(units.size() * 2 + extraBytes) {
    storage.reset(new uint8_t[bytes == 0 ? 1 : bytes]);
    for (size_t i = 0; i < units.size(); ++i) {
      storage[2 * i] = static_cast<uint8_t>(units[i]);
      storage[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    // With two units and one extra byte, `bytes` is 5 and only index 4 gets the filler. It stands
    // for the first half of a unit that the limit cuts in two.
    for (size_t i = units.size() * 2; i < bytes; ++i) storage[i] = 0xaa;
  }
  // Borrowed from the block, so it is valid only while this object lives.
  const uint16_t* insn() const { return reinterpret_cast<const uint16_t*>(storage.get()); }
  // One past the last byte, counted in bytes and not in units, so it can fall in the middle of a
  // unit when extraBytes is odd.
  const uint8_t* limit() const { return storage.get() + bytes; }
  size_t bytes;
  std::unique_ptr<uint8_t[]> storage;
};

// ---- The tables ----

struct FormatRange {
  // Both ends are inclusive; a single opcode has first equal to last.
  uint32_t first, last;
  uint8_t format;
};

// The standard opcode set, as the instruction set reference lists it.
const FormatRange kStandardFormats[] = {
    {0x00, 0x00, kFmt10x}, {0x01, 0x01, kFmt12x}, {0x02, 0x02, kFmt22x}, {0x03, 0x03, kFmt32x},
    {0x04, 0x04, kFmt12x}, {0x05, 0x05, kFmt22x}, {0x06, 0x06, kFmt32x}, {0x07, 0x07, kFmt12x},
    {0x08, 0x08, kFmt22x}, {0x09, 0x09, kFmt32x}, {0x0a, 0x0d, kFmt11x}, {0x0e, 0x0e, kFmt10x},
    {0x0f, 0x11, kFmt11x}, {0x12, 0x12, kFmt11n}, {0x13, 0x13, kFmt21s}, {0x14, 0x14, kFmt31i},
    {0x15, 0x15, kFmt21h}, {0x16, 0x16, kFmt21s}, {0x17, 0x17, kFmt31i}, {0x18, 0x18, kFmt51l},
    {0x19, 0x19, kFmt21h}, {0x1a, 0x1a, kFmt21c}, {0x1b, 0x1b, kFmt31c}, {0x1c, 0x1c, kFmt21c},
    {0x1d, 0x1e, kFmt11x}, {0x1f, 0x1f, kFmt21c}, {0x20, 0x20, kFmt22c}, {0x21, 0x21, kFmt12x},
    {0x22, 0x22, kFmt21c}, {0x23, 0x23, kFmt22c}, {0x24, 0x24, kFmt35c}, {0x25, 0x25, kFmt3rc},
    {0x26, 0x26, kFmt31t}, {0x27, 0x27, kFmt11x}, {0x28, 0x28, kFmt10t}, {0x29, 0x29, kFmt20t},
    {0x2a, 0x2a, kFmt30t}, {0x2b, 0x2c, kFmt31t}, {0x2d, 0x31, kFmt23x}, {0x32, 0x37, kFmt22t},
    {0x38, 0x3d, kFmt21t}, {0x3e, 0x43, kFmt00x}, {0x44, 0x51, kFmt23x}, {0x52, 0x5f, kFmt22c},
    {0x60, 0x6d, kFmt21c}, {0x6e, 0x72, kFmt35c}, {0x73, 0x73, kFmt00x}, {0x74, 0x78, kFmt3rc},
    {0x79, 0x7a, kFmt00x}, {0x7b, 0x8f, kFmt12x}, {0x90, 0xaf, kFmt23x}, {0xb0, 0xcf, kFmt12x},
    {0xd0, 0xd7, kFmt22s}, {0xd8, 0xe2, kFmt22b},
};

struct ExtendedRow {
  // Opcodes that share the same four table values, so one row checks them all.
  std::vector<uint32_t> opcodes;
  uint8_t format, width, indexType, flags;
};

// Index types and flags are written as plain numbers here, so the test pins the stored values and
// would notice if a named constant were renumbered.
const ExtendedRow kExtendedRows[] = {
    {{0xe3, 0xe4, 0xe7, 0xe8, 0xe9, 0xfc}, kFmt22c, 2, 6, 0x0a},
    {{0xe5, 0xe6, 0xea, 0xeb, 0xfd, 0xfe}, kFmt21c, 2, 6, 0x0a},
    {{0xec, 0xff}, kFmt00x, 0, 0, 0x00},
    {{0xed}, kFmt20bc, 2, 2, 0x08},
    {{0xee}, kFmt35mi, 3, 7, 0x0a},
    {{0xef}, kFmt3rmi, 3, 7, 0x0a},
    {{0xf0}, kFmt35c, 3, 5, 0x2a},
    {{0xf1}, kFmt10x, 1, 1, 0x10},
    {{0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7}, kFmt22cs, 2, 9, 0x0a},
    {{0xf8, 0xfa}, kFmt35ms, 3, 8, 0x2a},
    {{0xf9, 0xfb}, kFmt3rms, 3, 8, 0x2a},
};

// Covers the nine opcodes below 0xe3 that kStandardFormats gives format 00x; the two places must
// agree.
bool Unassigned(uint32_t op) { return (op >= 0x3e && op <= 0x43) || op == 0x73 || op == 0x79 || op == 0x7a; }
// The gap at 0x73 separates the register-list invokes from the range invokes, and is itself
// unassigned.
bool IsInvoke(uint32_t op) { return (op >= 0x6e && op <= 0x72) || (op >= 0x74 && op <= 0x78); }

// Gives the expected pool kind for opcodes up to 0xe2 only; the extended ones carry theirs in
// kExtendedRows. Opcode 0x21 is left out of the type group because array-length names no type, so
// it ends at kIndexNone.
uint8_t ExpectedStandardIndexType(uint32_t op) {
  if (Unassigned(op)) return kIndexUnknown;
  if (op == 0x1a || op == 0x1b) return kIndexStringRef;
  if (op == 0x1c || op == 0x1f || op == 0x20 || (op >= 0x22 && op <= 0x25)) return kIndexTypeRef;
  if (op >= 0x52 && op <= 0x6d) return kIndexFieldRef;
  if (IsInvoke(op)) return kIndexMethodRef;
  return kIndexNone;
}

// The first match wins, and what no test claims ends at 0x02. The values are bit sets: gotos have
// 0x01, conditional branches 0x03, which is the same bit plus the 0x02 of ordinary instructions,
// and invokes 0x2a, which is 0x0a plus 0x20.
uint8_t ExpectedStandardFlags(uint32_t op) {
  // Integer and long division and remainder, in their three-register, two-address and literal
  // forms. They can throw on a zero divisor, unlike the float and double forms, which stay at
  // 0x02.
  static const uint32_t kDivRem[] = {0x93, 0x94, 0x9e, 0x9f, 0xb3, 0xb4, 0xbe, 0xbf, 0xd3, 0xd4, 0xdb, 0xdc};
  // Has to be answered first: 0x3e, for one, matches no later test and would otherwise end at
  // 0x02.
  if (Unassigned(op)) return 0x00;
  if (op >= 0x28 && op <= 0x2a) return 0x01;
  if (op >= 0x32 && op <= 0x3d) return 0x03;
  if (op == 0x2b || op == 0x2c) return 0x06;
  if (op == 0x27) return 0x08;
  if (op >= 0x0e && op <= 0x11) return 0x10;
  if (IsInvoke(op)) return 0x2a;
  // Constant pool loads, monitor, type and array creation opcodes, then array and field accesses.
  // The invokes share these bits but were answered above with their extra one.
  if ((op >= 0x1a && op <= 0x25) || (op >= 0x44 && op <= 0x6d)) return 0x0a;
  for (uint32_t d : kDivRem) {
    if (op == d) return 0x0a;
  }
  return 0x02;
}

TEST(OpcodeTablesTest, StandardOpcodes) {
  uint32_t covered = 0;
  for (const FormatRange& r : kStandardFormats) {
    for (uint32_t op = r.first; op <= r.last; ++op) {
      SCOPED_TRACE(op);
      ++covered;
      EXPECT_EQ(kOpcodeTables.formats[op], r.format) << Insn_OpcodeName(op);
      EXPECT_EQ(kOpcodeTables.indexTypes[op], ExpectedStandardIndexType(op));
      EXPECT_EQ(kOpcodeTables.flags[op], ExpectedStandardFlags(op));
    }
  }
  // The ranges add up to 0xe3, or 227, opcodes from 0x00 to 0xe2. A range dropped from the table
  // fails here instead of leaving its opcodes untested.
  EXPECT_EQ(covered, 0xe3u);
}

TEST(OpcodeTablesTest, ExtendedRows) {
  // Marks the opcodes the rows name, so that the last loop can prove that none of the 29 from 0xe3
  // to 0xff was left out.
  std::vector<bool> seen(256, false);
  for (const ExtendedRow& row : kExtendedRows) {
    for (uint32_t op : row.opcodes) {
      SCOPED_TRACE(op);
      seen[op] = true;
      EXPECT_EQ(kOpcodeTables.formats[op], row.format);
      EXPECT_EQ(kOpcodeTables.widths[op], row.width);
      EXPECT_EQ(kOpcodeTables.indexTypes[op], row.indexType);
      EXPECT_EQ(kOpcodeTables.flags[op], row.flags);
    }
  }
  for (uint32_t op = 0xe3; op <= 0xff; ++op) EXPECT_TRUE(seen[op]) << op;
}

// The numeric format codes are part of the tables' contract.
TEST(OpcodeTablesTest, FormatCodes) {
  // The position in this array is the numeric code, so the order matters: "22x" is the ninth entry
  // and has code 8.
  const char* const names[] = {"00x", "10x", "12x", "11n", "11x", "10t", "20bc", "20t",
                               "22x", "21t", "21s", "21h", "21c", "23x", "22b", "22t",
                               "22s", "22c", "22cs", "30t", "32x", "31i", "31t", "31c",
                               "35c", "35ms", "3rc", "3rms", "51l", "35mi", "3rmi"};
  // Must stop the test on a mismatch, because the loop below indexes `names` up to
  // kInsnFormatCount.
  ASSERT_EQ(sizeof(names) / sizeof(names[0]), kInsnFormatCount);
  for (uint32_t code = 0; code < kInsnFormatCount; ++code) {
    EXPECT_STREQ(Insn_FormatName(code), names[code]) << code;
  }
  // The loop ties numbers to names but never touches the enum constants, so a few of them, up to
  // the last, are pinned by value.
  EXPECT_EQ(kFmt22x, 8);
  EXPECT_EQ(kFmt35c, 24);
  EXPECT_EQ(kFmt3rc, 26);
  EXPECT_EQ(kFmt51l, 28);
  EXPECT_EQ(kFmt3rmi, 30);
}

TEST(OpcodeTablesTest, WidthIsTheFirstDigitOfTheFormat) {
  for (uint32_t op = 0; op < 256; ++op) {
    const char* name = Insn_FormatName(kOpcodeTables.formats[op]);
    // Format "51l" starts with 5 and takes five units; "00x" starts with 0, which is also the
    // width that marks an opcode as undecodable.
    EXPECT_EQ(kOpcodeTables.widths[op], static_cast<uint8_t>(name[0] - '0')) << op;
  }
  EXPECT_STREQ(Insn_FormatName(kFmt3rmi), "3rmi");
  // Codes run from 0 to 30, so 31 is the first one past the end and must give the placeholder, not
  // a read beyond the name table.
  EXPECT_STREQ(Insn_FormatName(31), "?");
}

// ---- Widths ----

TEST(InsnWidthTest, Widths) {
  struct Case {
    const char* what;
    std::vector<uint16_t> units;
    uint32_t width;
  };
  // A payload is told by its whole first unit, so 0x0400 is a plain nop. Its width comes from its
  // header alone, which is why these cases hold no entries. Packed: 4 + 2 * 3 = 10. Sparse: 2 + 4
  // * 3 = 14. Array data: 4 + (width * count + 1) / 2, so 1 * 5 bytes give 4 + 3 = 7. In the
  // wrapping case the product is 0xffff0001, and the width 0x7fff8005.
  const Case cases[] = {
      {"nop", {0x0000}, 1},
      {"low byte 0 but not a payload", {0x0400}, 1},
      {"another nop-like unit", {0xff00}, 1},
      {"return-void", {0x000e}, 1},
      {"const-wide 51l", {0x0018, 1, 2, 3, 4}, 5},
      {"unassigned 0x3e", {0x003e}, 0},
      {"unassigned 0x73", {0x1073}, 0},
      {"0xff with any high byte", {0x12ff}, 0},
      {"0xec", {0x00ec}, 0},
      {"packed-switch payload, 0 entries", {0x0100, 0}, 4},
      {"packed-switch payload, 3 entries", {0x0100, 3}, 10},
      {"packed-switch payload, 65535 entries", {0x0100, 0xffff}, 4 + 2 * 0xffff},
      {"sparse-switch payload, 0 entries", {0x0200, 0}, 2},
      {"sparse-switch payload, 3 entries", {0x0200, 3}, 14},
      {"sparse-switch payload, 65535 entries", {0x0200, 0xffff}, 2 + 4 * 0xffff},
      {"array data, 3 x 4 bytes", {0x0300, 4, 3, 0}, 10},
      {"array data, odd byte count rounds up", {0x0300, 1, 5, 0}, 7},
      {"array data, empty", {0x0300, 8, 0, 0}, 4},
      {"array data, count high half", {0x0300, 1, 0, 1}, 4 + 0x8000},
      {"array data, element width 0", {0x0300, 0, 0xffff, 0xffff}, 4},
      // Unsigned 32-bit throughout: 0xffff x 0xffffffff wraps.
      {"array data, product wraps", {0x0300, 0xffff, 0xffff, 0xffff},
       4 + static_cast<uint32_t>(0xffffu * 0xffffffffu + 1u) / 2},
      {"array data, product + 1 wraps to 0", {0x0300, 1, 0xffff, 0xffff}, 4},
      {"array data, 2 x 0x7fffffff", {0x0300, 2, 0xffff, 0x7fff}, 4u + 0x7fffffffu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Units u(c.units);
    // The unbounded form has no limit to check, so it reports the full width even though the block
    // ends after the header.
    EXPECT_EQ(Insn_WidthOf(u.insn()), c.width);
  }
}

TEST(InsnWidthTest, EveryOpcodeHasItsTableWidth) {
  for (uint32_t op = 0; op < 256; ++op) {
    // The high byte holds operands, so for an ordinary instruction it must not change the width.
    for (uint32_t high : {0x00u, 0x5au, 0xffu}) {
      const uint16_t first = static_cast<uint16_t>(high << 8 | op);
      if (first == 0x0100 || first == 0x0200 || first == 0x0300) continue;
      // Five units is the widest fixed-size instruction, so the block is long enough for any
      // opcode.
      Units u({first, 0xffff, 0xffff, 0xffff, 0xffff});
      EXPECT_EQ(Insn_WidthOf(u.insn()), kOpcodeTables.widths[op]) << first;
    }
  }
}

// The bounded width reads no unit at or past the limit: the units a payload's
// size comes from are checked before they are read, then the whole width.
TEST(InsnWidthTest, BoundedWidthAtEveryLimit) {
  struct Case {
    const char* what;
    std::vector<uint16_t> units;  // the whole instruction
    uint32_t width;
  };
  // Unlike in the previous table, each case is complete, payload entries included: the packed
  // switch with 2 entries needs 4 + 2 * 2 = 8 units and has 8.
  const Case cases[] = {
      {"return-void", {0x000e}, 1},
      {"const/16", {0x0013, 0x1234}, 2},
      {"invoke-virtual", {0x206e, 1, 0x0010}, 3},
      {"const-wide", {0x0018, 1, 2, 3, 4}, 5},
      {"packed-switch payload", {0x0100, 2, 0, 0, 1, 0, 2, 0}, 8},
      {"sparse-switch payload", {0x0200, 1, 5, 0, 9, 0}, 6},
      {"array data", {0x0300, 1, 3, 0, 0x0201, 0x0003}, 6},
      {"array data, empty", {0x0300, 4, 0, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cuts the instruction at every byte, from nothing to its full length. For const/16, limits of
    // 0 to 3 bytes must be refused and only 4 gives width 2.
    for (size_t bytes = 0; bytes <= 2 * c.units.size(); ++bytes) {
      SCOPED_TRACE(bytes);
      // Exactly `bytes` readable bytes: whole units, and an odd byte when
      // the limit splits a unit.
      std::vector<uint16_t> head(c.units.begin(), c.units.begin() + static_cast<long>(bytes / 2));
      // For 3 bytes the head is one unit and the odd byte makes up the rest, so the limit splits
      // the second unit.
      Units u(head, bytes % 2);
      const uint32_t expected = bytes == 2 * c.units.size() ? c.width : 0;
      EXPECT_EQ(Insn_WidthWithin(u.insn(), u.limit()), expected);
      DecodedInsn d;
      // Fills the result with a known pattern, so a refused decode that had already stored the
      // opcode would be noticed.
      std::memset(&d, 0x5a, sizeof(d));
      EXPECT_EQ(Insn_DecodeWithin(u.insn(), u.limit(), &d), expected);
      if (expected == 0) {
        EXPECT_EQ(d.opcode, 0x5a5a5a5au);  // untouched
      }
    }
  }
}

TEST(InsnWidthTest, BoundedWidthRefusals) {
  // A payload whose size is readable but whose entries run past the limit.
  Units packed({0x0100, 0xffff, 0, 0});
  // 65535 entries need 4 + 2 * 65535 = 131074 units, and the block has four.
  EXPECT_EQ(Insn_WidthWithin(packed.insn(), packed.limit()), 0u);
  Units wrapped({0x0300, 0xffff, 0xffff, 0xffff});
  EXPECT_EQ(Insn_WidthWithin(wrapped.insn(), wrapped.limit()), 0u);
  // Array data whose element bytes reach 2^32 - 1 is over 4 GiB long, so its
  // units run past any image, even when the 32-bit width wraps to a few
  // units that would fit: refused, and nothing is decoded.
  struct Wrap {
    const char* what;
    std::vector<uint16_t> units;
  };
  // Each block has six units, enough for the wrapped width, so only a check done without 32-bit
  // overflow refuses them. For 3 x 0x55555556 the true product is 0x100000002; cut to 32 bits it
  // is 2, which gives 4 + 3 / 2 = 5 units and would seem to fit.
  const Wrap wraps[] = {
      {"1 x 0xffffffff, the rounding wraps", {0x0300, 1, 0xffff, 0xffff, 0x000e, 0x000e}},
      {"2 x 2^31, the product wraps to 0", {0x0300, 2, 0x0000, 0x8000, 0x000e, 0x000e}},
      {"4 x 2^30, the product wraps to 0", {0x0300, 4, 0x0000, 0x4000, 0x000e, 0x000e}},
      {"3 x 0x55555556, the product wraps to 2", {0x0300, 3, 0x5556, 0x5555, 0x000e, 0x000e}},
  };
  for (const Wrap& w : wraps) {
    SCOPED_TRACE(w.what);
    Units u(w.units);
    EXPECT_EQ(Insn_WidthWithin(u.insn(), u.limit()), 0u);
    DecodedInsn d;
    std::memset(&d, 0x5a, sizeof(d));
    EXPECT_EQ(Insn_DecodeWithin(u.insn(), u.limit(), &d), 0u);
    // The opcode is the field looked at because decoding sets it even for format 00x, so an
    // unchanged value shows that decoding never began.
    EXPECT_EQ(d.opcode, 0x5a5a5a5au);
  }
  // Format 00x, a limit before the instruction, and no limit at all.
  Units bad({0x00ff, 0, 0, 0});
  // Width 0 here comes from the opcode and not from the limit, as there is room for four units.
  EXPECT_EQ(Insn_WidthWithin(bad.insn(), bad.limit()), 0u);
  Units one({0x000e});
  // One unit back from the end is the start itself, so no byte may be read.
  EXPECT_EQ(Insn_WidthWithin(one.insn(), one.limit() - 2), 0u);
  // Here limit minus start is negative; treated as an unsigned length it would look huge and let
  // the read through.
  EXPECT_EQ(Insn_WidthWithin(one.insn(), reinterpret_cast<const uint8_t*>(one.insn()) - 1), 0u);
  EXPECT_EQ(Insn_WidthWithin(one.insn(), nullptr), 0u);
}

TEST(InsnWidthTest, ReadsAtAnyAlignment) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[7]);
  // The leading 0xee pushes the instruction to offset 1. Its second byte is replaced below, which
  // turns the unit into 0x0016, and the literal unit 0x0001 follows at offset 3.
  const uint8_t image[7] = {0xee, 0x18, 0x00, 0x01, 0x00, 0x02, 0x00};
  std::memcpy(bytes.get(), image, 7);
  // const-wide/16 at an odd address: 0x0016 as unit, then its literal.
  bytes[1] = 0x16;
  const uint16_t* insn = reinterpret_cast<const uint16_t*>(bytes.get() + 1);
  EXPECT_EQ(Insn_WidthOf(insn), 2u);
  // Two units from offset 1 end at offset 5, so this limit just fits, while 4 cuts the literal in
  // half.
  EXPECT_EQ(Insn_WidthWithin(insn, bytes.get() + 5), 2u);
  EXPECT_EQ(Insn_WidthWithin(insn, bytes.get() + 4), 0u);
  DecodedInsn d = {};
  Insn_Decode(insn, &d);
  EXPECT_EQ(d.opcode, 0x16u);
  EXPECT_EQ(d.vB, 1u);
}

// ---- Decoding ----

constexpr uint32_t kKeep = 0xdeadbeef;
// Markers for operands that a format does not set. No case encodes either value, so finding one
// after a decode means the field was left alone.
constexpr uint64_t kKeepWide = 0xfeedfacecafebeefull;

// One encoded instruction with the operands it must produce. A marker in an expected field is
// itself a check: the decoder must not write there.
struct DecodeCase {
  const char* what;
  std::vector<uint16_t> units;
  uint32_t vA, vB, vC;
  uint64_t vBWide;
  std::vector<uint32_t> args;  // expected args[0..4]; empty: all kept
};

// The decoder sets only the operands its format has, so callers can't rely on the others being
// cleared. The cases fix this down to single argument slots.
TEST(InsnDecodeTest, EveryFormat) {
  const uint32_t K = kKeep;
  // In 0x3401 the low byte is the opcode, the next four bits are A = 4 and the top four B = 3.
  // Signed fields are widened, so the 0xf in 0xf012 becomes 0xffffffff, while indices such as
  // 0xfffe stay unsigned. Larger values come low unit first. For 0x5471, 0x0004, 0x3210 the count
  // is 5 and the index 4; the third unit gives arguments 0 to 3 from its lowest four bits up, and
  // the fifth comes from the 4 in 0x5471. vC repeats the first argument.
  const DecodeCase cases[] = {
      {"10x nop", {0x0000}, 0, K, K, kKeepWide, {}},
      {"10x return-void, AA ignored", {0x120e}, 0x12, K, K, kKeepWide, {}},
      {"12x move", {0x3401}, 4, 3, K, kKeepWide, {}},
      {"11n const/4 B=1", {0x1012}, 0, 1, K, kKeepWide, {}},
      {"11n const/4 B=-1", {0xf012}, 0, 0xffffffff, K, kKeepWide, {}},
      {"11n const/4 B=-8", {0x8312}, 3, 0xfffffff8, K, kKeepWide, {}},
      {"11x move-result", {0xab0a}, 0xab, K, K, kKeepWide, {}},
      {"10t goto +3", {0x0328}, 3, K, K, kKeepWide, {}},
      {"10t goto -2", {0xfe28}, 0xfffffffe, K, K, kKeepWide, {}},
      {"20t goto/16 -300", {0x0029, 0xfed4}, 0xfffffed4, K, K, kKeepWide, {}},
      {"22x move/from16", {0x0702, 0x0100}, 7, 0x100, K, kKeepWide, {}},
      {"21t if-eqz -1", {0x0538, 0xffff}, 5, 0xffffffff, K, kKeepWide, {}},
      {"21s const/16 -300", {0x0213, 0xfed4}, 2, 0xfffffed4, K, kKeepWide, {}},
      {"21s const/16 +300", {0x0213, 0x012c}, 2, 300, K, kKeepWide, {}},
      {"21h const/high16 unsigned", {0x0415, 0x8001}, 4, 0x8001, K, kKeepWide, {}},
      {"21c const-string", {0x0e1a, 0xabcd}, 14, 0xabcd, K, kKeepWide, {}},
      {"23x add-int", {0x0090, 0x0b0a}, 0, 0x0a, 0x0b, kKeepWide, {}},
      {"23x aget high registers", {0xff44, 0xfffe}, 0xff, 0xfe, 0xff, kKeepWide, {}},
      {"22b add-int/lit8 -5", {0x00d8, 0xfb0a}, 0, 0x0a, 0xfffffffb, kKeepWide, {}},
      {"22b add-int/lit8 +127", {0x01d8, 0x7f02}, 1, 2, 127, kKeepWide, {}},
      {"22t if-eq -4", {0x1032, 0xfffc}, 0, 1, 0xfffffffc, kKeepWide, {}},
      {"22s add-int/lit16 1000", {0xa0d0, 0x03e8}, 0, 0xa, 1000, kKeepWide, {}},
      {"22s rsub-int -1000", {0xa0d1, 0xfc18}, 0, 0xa, 0xfffffc18, kKeepWide, {}},
      {"22c iget, index unsigned", {0x8552, 0xfffe}, 5, 8, 0xfffe, kKeepWide, {}},
      {"30t goto/32", {0x002a, 0x5678, 0x1234}, 0x12345678, K, K, kKeepWide, {}},
      {"32x move/16", {0x0003, 0x0101, 0x0201}, 0x101, 0x201, K, kKeepWide, {}},
      {"31i const", {0x0314, 0x5678, 0x1234}, 3, 0x12345678, K, kKeepWide, {}},
      {"31t fill-array-data", {0x0126, 0x002c, 0x0000}, 1, 0x2c, K, kKeepWide, {}},
      {"31c const-string/jumbo", {0x0f1b, 0x0001, 0x8000}, 15, 0x80000001, K, kKeepWide, {}},
      {"35c invoke-virtual 1 arg", {0x106e, 0x000a, 0x000a}, 1, 0xa, 0xa, kKeepWide, {0xa, K, K, K, K}},
      {"35c invoke-static 5 args", {0x5471, 0x0004, 0x3210}, 5, 4, 0, kKeepWide, {0, 1, 2, 3, 4}},
      {"35c filled-new-array 3 args", {0x3024, 0x000b, 0x0cba}, 3, 0xb, 0xa, kKeepWide, {0xa, 0xb, 0xc, K, K}},
      {"35c invoke-direct 4 args", {0x4f70, 0x0009, 0xfedc}, 4, 9, 0xc, kKeepWide, {0xc, 0xd, 0xe, 0xf, K}},
      {"35c no args", {0x0071, 0x0007, 0xffff}, 0, 7, K, kKeepWide, {}},
      {"35c count above 5", {0x6f71, 0x0007, 0xffff}, 6, 7, K, kKeepWide, {}},
      {"3rc invoke-virtual/range", {0x0b74, 0x0003, 0x0100}, 11, 3, 0x100, kKeepWide, {}},
      {"51l const-wide", {0x0a18, 0xdef0, 0x9abc, 0x5678, 0x1234}, 10, K, K, 0x123456789abcdef0ull, {}},
      // Extended rows.
      {"20bc throw-verification-error", {0x01ed, 0x0033}, 1, 0x33, K, kKeepWide, {}},
      {"22cs iget-quick", {0x21f2, 0x0010}, 1, 2, 0x10, kKeepWide, {}},
      {"35ms invoke-virtual-quick", {0x20f8, 0x0005, 0x0021}, 2, 5, 1, kKeepWide, {1, 2, K, K, K}},
      {"3rms invoke-super-quick/range", {0x03fb, 0x0005, 0x0009}, 3, 5, 9, kKeepWide, {}},
      {"35mi execute-inline 2 args", {0x20ee, 0x0003, 0x0054}, 2, 3, 4, kKeepWide, {4, 5, K, K, K}},
      // A full five-register execute-inline sets only the count and index.
      {"35mi execute-inline 5 args", {0x59ee, 0x0003, 0x4321}, 5, 3, K, kKeepWide, {}},
      {"3rmi execute-inline/range", {0x04ef, 0x0002, 0x0010}, 4, 2, 0x10, kKeepWide, {}},
      {"35c invoke-object-init/range", {0x10f0, 0x0006, 0x0007}, 1, 6, 7, kKeepWide, {7, K, K, K, K}},
      {"21c sget-object-volatile", {0x03fd, 0x0004}, 3, 4, K, kKeepWide, {}},
      {"22c iput-object-volatile", {0x21fc, 0x0004}, 1, 2, 4, kKeepWide, {}},
      {"10x return-void-barrier", {0x00f1}, 0, K, K, kKeepWide, {}},
      // Format 00x decodes nothing but the opcode and index type.
      {"00x 0x3e", {0x123e}, K, K, K, kKeepWide, {}},
      {"00x 0xff", {0xffff}, K, K, K, kKeepWide, {}},
      // Payloads are opcode 0x00, a nop: only vA is set.
      {"packed-switch payload", {0x0100, 1, 0, 0, 0, 0}, 1, K, K, kKeepWide, {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Units u(c.units);
    DecodedInsn d;
    // A fresh fill for each case, since an operand left over from the one before could pass for a
    // decoded value.
    d.vA = d.vB = d.vC = K;
    d.vBWide = kKeepWide;
    for (uint32_t& a : d.args) a = K;
    d.opcode = d.indexType = K;
    Insn_Decode(u.insn(), &d);
    // The opcode is the low byte of the first unit; the high byte belongs to the operands.
    const uint32_t op = c.units[0] & 0xff;
    EXPECT_EQ(d.opcode, op);
    // The index type is set along with the opcode, even where the format decodes nothing else.
    EXPECT_EQ(d.indexType, kOpcodeTables.indexTypes[op]);
    EXPECT_EQ(d.vA, c.vA);
    EXPECT_EQ(d.vB, c.vB);
    EXPECT_EQ(d.vC, c.vC);
    EXPECT_EQ(d.vBWide, c.vBWide);
    for (size_t i = 0; i < 5; ++i) {
      // Slots past the count keep the marker too: with four arguments in 0x4f70, the spare f is
      // not stored in args[4].
      EXPECT_EQ(d.args[i], c.args.empty() ? K : c.args[i]) << "args[" << i << "]";
    }
  }
}

// Insn_Decode reads no unit beyond the width: every opcode decoded from a
// block of exactly its width (the sanitizers catch one unit more).
TEST(InsnDecodeTest, ReadsOnlyTheWidth) {
  for (uint32_t op = 0; op < 256; ++op) {
    const uint32_t width = kOpcodeTables.widths[op];
    // Width 0 still needs one unit, as the opcode is read before the format is known.
    std::vector<uint16_t> units(width == 0 ? 1 : width, 0xffff);
    // The top 5 asks the register-list formats for all five arguments, the case that uses most of
    // the encoding. It also makes opcode 0x00 the unit 0x5000, which is no payload.
    units[0] = static_cast<uint16_t>(0x5000 | op);
    Units u(units);
    DecodedInsn d = {};
    Insn_Decode(u.insn(), &d);
    EXPECT_EQ(d.opcode, op);
  }
}

// ---- Against dexdump ----

struct DumpedInsn {
  // Position in the dex file, in bytes, whereas `unit` counts 16-bit units from the start of the
  // method's code.
  uint32_t fileOffset;
  uint32_t unit;
  // The first byte in the file, which is the low byte of the first unit because units are stored
  // low byte first.
  uint32_t opcodeByte;
  std::string text;  // dexdump's disassembly after the unit offset
};

struct DumpedMethod {
  std::string name;
  uint32_t codeOff;
  // Length of the code in units; it closes the last instruction, which has no successor to measure
  // its width against.
  uint32_t insnsSize;
  std::vector<DumpedInsn> insns;
};

std::string DataPath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/../package/dex/data/" + name;
}

// The methods of a `dexdump -d` listing, keyed by code_item offset.
std::map<uint32_t, DumpedMethod> ParseDexdump(const std::string& path) {
  std::map<uint32_t, DumpedMethod> methods;
  std::ifstream in(path);
  // A fatal assertion can't be used in a function that returns a value. A file that fails to open
  // gives an empty map, and the caller stops on that.
  EXPECT_TRUE(in) << path;
  const std::regex insnsSize(R"(^\s+insns size\s+: (\d+) 16-bit code units$)");
  // The offset in brackets is the one captured, as it is the code_item's own and so the key that
  // both maps share.
  const std::regex header(R"(^[0-9a-f]{6}:\s+\|\[([0-9a-f]{6})\] (.*)$)");
  // Captures the file offset, only the first byte of the dump, the unit offset and the text. The
  // `|` must be followed by four digits and a colon, so a method header, which has a bracket
  // there, doesn't match.
  const std::regex insn(R"(^([0-9a-f]{6}): ([0-9a-f]{2})[0-9a-f]{2}[0-9a-f .]*\|([0-9a-f]{4}): (.*)$)");
  // The size line comes before the method's header, so it is held here until the header creates
  // the entry.
  uint32_t pendingSize = 0;
  DumpedMethod* current = nullptr;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, insnsSize)) {
      pendingSize = static_cast<uint32_t>(std::stoul(m[1]));
    } else if (std::regex_match(line, m, header)) {
      const uint32_t codeOff = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      // The pointer stays valid while later methods are added, because inserting into a std::map
      // doesn't move its elements.
      current = &methods[codeOff];
      current->name = m[2];
      current->codeOff = codeOff;
      current->insnsSize = pendingSize;
    } else if (current != nullptr && std::regex_match(line, m, insn)) {
      // The groups are taken in the order 1, 3, 2 because the struct has the unit before the
      // opcode byte.
      current->insns.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                                static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)),
                                static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), m[4]});
    } else if (line.empty() || line.find("catches") != std::string::npos) {
      // A blank line or the catches line ends the listing of a method. It is tested last, so an
      // instruction whose text happens to contain that word is still recorded.
      current = nullptr;
    }
  }
  return methods;
}

// A width of 0 means that decoding was refused; `decoded` then holds just the zeros it started
// with.
struct WalkedInsn {
  uint32_t unit;
  uint32_t width;
  DecodedInsn decoded;
};

struct DexDeleter {
  void operator()(DexFile* dex) const { DexFile_Free(dex); }
};
// ClassData_Read's result is released with std::free, not with delete, so a plain unique_ptr would
// not do.
struct ClassDataDeleter {
  void operator()(ClassData* data) const { std::free(data); }
};

// Walks every code item of the image the way the feature check does:
// class_defs, class data with the image end as the limit, then each method's
// instructions with the bounded width. Keyed by code_item offset.
std::map<uint32_t, std::vector<WalkedInsn>> WalkImage(const std::vector<uint8_t>& image) {
  std::map<uint32_t, std::vector<WalkedInsn>> walked;
  std::unique_ptr<DexFile, DexDeleter> dex(DexFile_FromMemory(image.data(), image.size(), 0));
  EXPECT_TRUE(dex);
  // The expectation above records the failure without leaving the function, so the null pointer
  // has to be handled here.
  if (!dex) return walked;
  const uint8_t* base = dex->baseAddr;
  const uint8_t* end = base + DexFile_ImageLength(dex.get());
  const uint32_t classCount = DexFile_HeaderU32(dex.get(), kDexClassDefsSizeOffset);
  for (uint32_t i = 0; i < classCount; ++i) {
    uint32_t classDef = 0;
    EXPECT_TRUE(DexFile_TableItem(dex.get(), DexFile_HeaderU32(dex.get(), kDexClassDefsOffOffset),
                                  classCount, kDexClassDefSize, i, &classDef));
    // class_data_off is the seventh 32-bit field of a class_def, hence 6 * 4 = 24.
    const uint32_t classDataOff = DexReadU32(base + classDef + 24);
    // Zero means that the class has no fields or methods, as with a marker interface.
    if (classDataOff == 0) continue;
    const uint8_t* cursor = base + classDataOff;
    std::unique_ptr<ClassData, ClassDataDeleter> data(ClassData_Read(&cursor, end));
    EXPECT_TRUE(data);
    if (!data) continue;
    // Joins both lists, so that direct and virtual methods go through the same loop.
    std::vector<ClassDataMethod> methods(data->directMethods, data->directMethods + data->directMethodsSize);
    methods.insert(methods.end(), data->virtualMethods, data->virtualMethods + data->virtualMethodsSize);
    for (const ClassDataMethod& method : methods) {
      // Abstract and native methods have no code item. The listing has no instructions for them
      // either, so they must stay out of the map for the sizes to agree.
      if (method.codeOff == 0) continue;
      // A code_item starts with a 16-byte header, which must be inside the image before the size
      // at offset 12 is read from it.
      EXPECT_TRUE(DexFile_RangeInImage(dex.get(), method.codeOff, 16));
      const uint32_t insnsSize = DexReadU32(base + method.codeOff + 12);
      const uint8_t* insnsStart = base + method.codeOff + 16;
      // Done in 64 bits: in 32 bits a size of 0x80000000 units would double to 0 and pass as an
      // empty range.
      EXPECT_TRUE(DexFile_RangeInImage(dex.get(), method.codeOff + 16ull, 2ull * insnsSize));
      // The limit is the end of this method's code and not of the image, so an instruction can't
      // run on into whatever follows.
      const uint8_t* insnsEnd = insnsStart + 2 * static_cast<size_t>(insnsSize);
      std::vector<WalkedInsn>& out = walked[method.codeOff];
      for (uint32_t unit = 0; unit < insnsSize;) {
        const uint16_t* at = reinterpret_cast<const uint16_t*>(insnsStart + 2 * static_cast<size_t>(unit));
        WalkedInsn w = {unit, 0, {}};
        w.width = Insn_DecodeWithin(at, insnsEnd, &w.decoded);
        // Inside well-formed code the limit must make no difference, so both width functions have
        // to agree.
        EXPECT_EQ(w.width, Insn_WidthOf(at));
        out.push_back(w);
        // Stepping by 0 would loop for ever. The refused instruction was pushed first, so it still
        // appears in the comparison, with width 0.
        if (w.width == 0) break;
        unit += w.width;
      }
    }
  }
  return walked;
}

// Registers, literals, branch targets and pool indices that dexdump prints,
// checked against the decoded operands.
void CheckOperands(const DumpedInsn& dumped, const WalkedInsn& w) {
  // A fatal assertion below leaves only this function, so one mismatched line doesn't stop the
  // walk from checking the rest.
  const DecodedInsn& d = w.decoded;
  const uint8_t format = kOpcodeTables.formats[d.opcode];
  const std::string& text = dumped.text;
  const size_t space = text.find(' ');
  const std::string operands = space == std::string::npos ? "" : text.substr(space + 1);
  std::vector<uint32_t> regs;
  // Registers are looked for only before the trailing comment, and only after a brace, a space or
  // the start, so a "v1" inside a longer name isn't counted.
  const std::string beforeComment = operands.substr(0, operands.find(" //"));
  const std::regex reg(R"((?:^|[{ ])v(\d+))");
  for (std::sregex_iterator it(beforeComment.begin(), beforeComment.end(), reg), e; it != e; ++it) {
    regs.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
  }
  std::smatch m;
  // The literal as dexdump prints it in hexadecimal after "// #".
  uint64_t hexLiteral = 0;
  const bool hasHexLiteral = std::regex_search(operands, m, std::regex(R"(// #([0-9a-f]+)$)"));
  if (hasHexLiteral) hexLiteral = std::stoull(m[1], nullptr, 16);
  long long intLiteral = 0;
  // Decimal and signed, unlike the hexadecimal form above; each format below compares the form
  // that matches how its value is stored.
  const bool hasInt = std::regex_search(operands, m, std::regex(R"(#int (-?\d+))"));
  if (hasInt) intLiteral = std::stoll(m[1]);
  uint32_t poolIndex = 0;
  const bool hasIndex = std::regex_search(operands, m, std::regex(R"(// (?:type|string|field|method)@([0-9a-f]+)$)"));
  if (hasIndex) poolIndex = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
  uint32_t target = 0;
  // A target is an absolute unit offset followed by its signed distance. Requiring both keeps
  // other hexadecimal numbers from being taken for one.
  const bool hasTarget = std::regex_search(operands, m, std::regex(R"(([0-9a-f]{4,8}) // [+-][0-9a-f]+$)"));
  if (hasTarget) target = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));

  switch (format) {
    case kFmt12x:
    case kFmt22x:
    case kFmt32x:
      ASSERT_EQ(regs.size(), 2u);
      EXPECT_EQ(regs[0], d.vA);
      EXPECT_EQ(regs[1], d.vB);
      break;
    case kFmt11x:
      ASSERT_EQ(regs.size(), 1u);
      EXPECT_EQ(regs[0], d.vA);
      break;
    case kFmt11n:
    case kFmt21s:
      ASSERT_EQ(regs.size(), 1u);
      EXPECT_EQ(regs[0], d.vA);
      ASSERT_TRUE(hasInt);
      // Compared as signed: the listing's -300 is stored as 0xfffffed4.
      EXPECT_EQ(intLiteral, static_cast<int32_t>(d.vB));
      break;
    case kFmt21h:
      ASSERT_TRUE(hasHexLiteral);
      // The listing's hexadecimal is the 16 bits as encoded, and vB isn't shifted into the high
      // half either.
      EXPECT_EQ(hexLiteral, d.vB);
      break;
    case kFmt31i:
      ASSERT_TRUE(hasHexLiteral);
      EXPECT_EQ(hexLiteral, d.vB);
      break;
    case kFmt51l:
      ASSERT_TRUE(hasHexLiteral);
      EXPECT_EQ(hexLiteral, d.vBWide);
      break;
    case kFmt21c:
    case kFmt31c:
      ASSERT_EQ(regs.size(), 1u);
      EXPECT_EQ(regs[0], d.vA);
      ASSERT_TRUE(hasIndex);
      EXPECT_EQ(poolIndex, d.vB);
      break;
    case kFmt22c:
      ASSERT_EQ(regs.size(), 2u);
      EXPECT_EQ(regs[0], d.vA);
      EXPECT_EQ(regs[1], d.vB);
      ASSERT_TRUE(hasIndex);
      // The second register takes vB in this format, so the index moves to vC, whereas 21c and 31c
      // have it in vB.
      EXPECT_EQ(poolIndex, d.vC);
      break;
    case kFmt23x:
      ASSERT_EQ(regs.size(), 3u);
      EXPECT_EQ(regs[0], d.vA);
      EXPECT_EQ(regs[1], d.vB);
      EXPECT_EQ(regs[2], d.vC);
      break;
    case kFmt22b:
    case kFmt22s:
      ASSERT_EQ(regs.size(), 2u);
      EXPECT_EQ(regs[0], d.vA);
      EXPECT_EQ(regs[1], d.vB);
      ASSERT_TRUE(hasInt);
      EXPECT_EQ(intLiteral, static_cast<int32_t>(d.vC));
      break;
    case kFmt10t:
    case kFmt20t:
      ASSERT_TRUE(hasTarget);
      // The unsigned sum wraps as intended: from unit 5 an offset of -2, held as 0xfffffffe, gives
      // 3.
      EXPECT_EQ(target, w.unit + d.vA);
      break;
    case kFmt30t:
      // goto/32 prints its relative offset alone, as "#" and eight digits.
      ASSERT_TRUE(std::regex_search(operands, m, std::regex(R"(^#([0-9a-f]{8})$)")));
      EXPECT_EQ(std::stoul(m[1], nullptr, 16), d.vA);
      break;
    case kFmt21t:
    case kFmt31t:
      ASSERT_EQ(regs.size(), 1u);
      EXPECT_EQ(regs[0], d.vA);
      ASSERT_TRUE(hasTarget);
      // For 31t the target is the payload that belongs to the instruction, found by the same
      // relative offset as a branch.
      EXPECT_EQ(target, w.unit + d.vB);
      break;
    case kFmt22t:
      ASSERT_EQ(regs.size(), 2u);
      EXPECT_EQ(regs[0], d.vA);
      EXPECT_EQ(regs[1], d.vB);
      ASSERT_TRUE(hasTarget);
      EXPECT_EQ(target, w.unit + d.vC);
      break;
    case kFmt35c:
      // Fatal, because the loop indexes `regs` up to the count.
      ASSERT_EQ(regs.size(), d.vA);
      for (uint32_t i = 0; i < d.vA; ++i) EXPECT_EQ(regs[i], d.args[i]) << i;
      ASSERT_TRUE(hasIndex);
      EXPECT_EQ(poolIndex, d.vB);
      break;
    case kFmt3rc:
      ASSERT_EQ(regs.size(), d.vA);
      // A range stores only its first register and the count; the listing names each one, so the
      // rest must follow in steps of one.
      for (uint32_t i = 0; i < d.vA; ++i) EXPECT_EQ(regs[i], d.vC + i) << i;
      ASSERT_TRUE(hasIndex);
      EXPECT_EQ(poolIndex, d.vB);
      break;
    // Formats without operands, such as 10x, have nothing to compare here; the caller has already
    // checked the name and width.
    default:
      break;
  }
}

// Every method of each image, instruction by instruction: the unit offsets
// (hence the widths), the opcode byte and name, the payload sizes and the
// operands agree with dexdump's listing.
TEST(InsnDexdumpTest, WalkMatchesDexdump) {
  std::map<uint8_t, uint32_t> formatsSeen;
  // Indexed by the high byte of the payload's first unit, 1 to 3; slot 0 stays unused.
  uint32_t payloads[4] = {0, 0, 0, 0};
  for (const std::string name : {"formats", "payloads"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = apkscan_test::ReadFileBytes(DataPath(name + ".dex"));
    ASSERT_FALSE(image.empty());
    const std::map<uint32_t, DumpedMethod> dumped = ParseDexdump(DataPath(name + ".dexdump.txt"));
    const std::map<uint32_t, std::vector<WalkedInsn>> walked = WalkImage(image);
    ASSERT_FALSE(dumped.empty());
    // With equal sizes, finding each listed offset in the loop below also proves that the walk met
    // no extra method.
    ASSERT_EQ(walked.size(), dumped.size());
    for (const auto& entry : dumped) {
      const DumpedMethod& method = entry.second;
      SCOPED_TRACE(method.name);
      auto found = walked.find(entry.first);
      ASSERT_NE(found, walked.end());
      const std::vector<WalkedInsn>& insns = found->second;
      // Has to be fatal, since the loop uses one index for both lists.
      ASSERT_EQ(insns.size(), method.insns.size());
      for (size_t i = 0; i < insns.size(); ++i) {
        const DumpedInsn& d = method.insns[i];
        const WalkedInsn& w = insns[i];
        SCOPED_TRACE(d.text);
        EXPECT_EQ(w.unit, d.unit);
        // Ties the listing's two offsets together: 16 bytes of header, then two bytes for each
        // unit. Unit 3 of a method at 0x100 is at 0x100 + 16 + 6 = 0x116.
        EXPECT_EQ(d.fileOffset, method.codeOff + 16 + 2 * d.unit);
        EXPECT_EQ(image[d.fileOffset], d.opcodeByte);
        EXPECT_EQ(w.decoded.opcode, d.opcodeByte);
        // The listing prints no widths, so the width is the distance to the next instruction, or
        // to the end of the code for the last one.
        const uint32_t next = i + 1 < insns.size() ? method.insns[i + 1].unit : method.insnsSize;
        EXPECT_EQ(w.width, next - d.unit);
        ++formatsSeen[kOpcodeTables.formats[w.decoded.opcode]];
        std::smatch m;
        if (std::regex_match(d.text, m, std::regex(R"((packed-switch-data|sparse-switch-data|array-data) \((\d+) units\))"))) {
          EXPECT_EQ(w.width, std::stoul(m[2]));
          // A unit of 0x0300 is stored as 00 03, so the byte after the opcode tells the kind. The
          // name check is skipped because the decoder sees opcode 0x00 here, while the listing
          // prints the payload's own name.
          ++payloads[image[d.fileOffset + 1]];
          continue;
        }
        const std::string opName = d.text.substr(0, d.text.find(' '));
        EXPECT_EQ(opName, Insn_OpcodeName(w.decoded.opcode));
        CheckOperands(d, w);
      }
    }
  }
  // The images hold every format of the standard opcode set and all three
  // payload kinds.
  for (uint8_t format : {kFmt10x, kFmt12x, kFmt11n, kFmt11x, kFmt10t, kFmt20t, kFmt22x, kFmt21t,
                         kFmt21s, kFmt21h, kFmt21c, kFmt23x, kFmt22b, kFmt22t, kFmt22s, kFmt22c,
                         kFmt30t, kFmt32x, kFmt31i, kFmt31t, kFmt31c, kFmt35c, kFmt3rc, kFmt51l}) {
    // A format that was never met reads as 0 from the map and fails, so images that lose a format
    // can't quietly narrow what the walk covers.
    EXPECT_GT(formatsSeen[format], 0u) << Insn_FormatName(format);
  }
  EXPECT_GT(payloads[1], 0u);
  EXPECT_GT(payloads[2], 0u);
  EXPECT_GT(payloads[3], 0u);
}

}  // namespace
}  // namespace apkscan
