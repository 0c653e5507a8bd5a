// Every Dalvik opcode, one row each, in opcode order:
//   V(opcode, name, format, index type, flags, width)
// The opcode tables, the name table and the consistency checks in
// dex_instructions.cc are all expanded from this one list, so no opcode can
// disagree with itself. The width is the first digit of the format's name;
// the build checks that each row says so.
//
// Opcodes that the instruction set leaves unassigned (0x3e-0x43, 0x73, 0x79,
// 0x7a) have format 00x, index type unknown, no flags and width 0, so that a
// walk over code meets them as malformed. The rows from 0xe3 on are the
// opcodes of optimized images (volatile field accesses, inline and quick
// invokes, quickened field accesses); 0xec and 0xff have format 00x too.
#pragma once

// clang-format off
#define DEX_OPCODE_LIST(V) \
  V(0x00, "nop", kFmt10x, kIndexNone, kInsnCanContinue, 1) \
  V(0x01, "move", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x02, "move/from16", kFmt22x, kIndexNone, kInsnCanContinue, 2) \
  V(0x03, "move/16", kFmt32x, kIndexNone, kInsnCanContinue, 3) \
  V(0x04, "move-wide", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x05, "move-wide/from16", kFmt22x, kIndexNone, kInsnCanContinue, 2) \
  V(0x06, "move-wide/16", kFmt32x, kIndexNone, kInsnCanContinue, 3) \
  V(0x07, "move-object", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x08, "move-object/from16", kFmt22x, kIndexNone, kInsnCanContinue, 2) \
  V(0x09, "move-object/16", kFmt32x, kIndexNone, kInsnCanContinue, 3) \
  V(0x0a, "move-result", kFmt11x, kIndexNone, kInsnCanContinue, 1) \
  V(0x0b, "move-result-wide", kFmt11x, kIndexNone, kInsnCanContinue, 1) \
  V(0x0c, "move-result-object", kFmt11x, kIndexNone, kInsnCanContinue, 1) \
  V(0x0d, "move-exception", kFmt11x, kIndexNone, kInsnCanContinue, 1) \
  V(0x0e, "return-void", kFmt10x, kIndexNone, kInsnCanReturn, 1) \
  V(0x0f, "return", kFmt11x, kIndexNone, kInsnCanReturn, 1) \
  V(0x10, "return-wide", kFmt11x, kIndexNone, kInsnCanReturn, 1) \
  V(0x11, "return-object", kFmt11x, kIndexNone, kInsnCanReturn, 1) \
  V(0x12, "const/4", kFmt11n, kIndexNone, kInsnCanContinue, 1) \
  V(0x13, "const/16", kFmt21s, kIndexNone, kInsnCanContinue, 2) \
  V(0x14, "const", kFmt31i, kIndexNone, kInsnCanContinue, 3) \
  V(0x15, "const/high16", kFmt21h, kIndexNone, kInsnCanContinue, 2) \
  V(0x16, "const-wide/16", kFmt21s, kIndexNone, kInsnCanContinue, 2) \
  V(0x17, "const-wide/32", kFmt31i, kIndexNone, kInsnCanContinue, 3) \
  V(0x18, "const-wide", kFmt51l, kIndexNone, kInsnCanContinue, 5) \
  V(0x19, "const-wide/high16", kFmt21h, kIndexNone, kInsnCanContinue, 2) \
  V(0x1a, "const-string", kFmt21c, kIndexStringRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x1b, "const-string/jumbo", kFmt31c, kIndexStringRef, kInsnCanContinue | kInsnCanThrow, 3) \
  V(0x1c, "const-class", kFmt21c, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x1d, "monitor-enter", kFmt11x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0x1e, "monitor-exit", kFmt11x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0x1f, "check-cast", kFmt21c, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x20, "instance-of", kFmt22c, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x21, "array-length", kFmt12x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0x22, "new-instance", kFmt21c, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x23, "new-array", kFmt22c, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x24, "filled-new-array", kFmt35c, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 3) \
  V(0x25, "filled-new-array/range", kFmt3rc, kIndexTypeRef, kInsnCanContinue | kInsnCanThrow, 3) \
  V(0x26, "fill-array-data", kFmt31t, kIndexNone, kInsnCanContinue, 3) \
  V(0x27, "throw", kFmt11x, kIndexNone, kInsnCanThrow, 1) \
  V(0x28, "goto", kFmt10t, kIndexNone, kInsnCanBranch, 1) \
  V(0x29, "goto/16", kFmt20t, kIndexNone, kInsnCanBranch, 2) \
  V(0x2a, "goto/32", kFmt30t, kIndexNone, kInsnCanBranch, 3) \
  V(0x2b, "packed-switch", kFmt31t, kIndexNone, kInsnCanContinue | kInsnCanSwitch, 3) \
  V(0x2c, "sparse-switch", kFmt31t, kIndexNone, kInsnCanContinue | kInsnCanSwitch, 3) \
  V(0x2d, "cmpl-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x2e, "cmpg-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x2f, "cmpl-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x30, "cmpg-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x31, "cmp-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x32, "if-eq", kFmt22t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x33, "if-ne", kFmt22t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x34, "if-lt", kFmt22t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x35, "if-ge", kFmt22t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x36, "if-gt", kFmt22t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x37, "if-le", kFmt22t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x38, "if-eqz", kFmt21t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x39, "if-nez", kFmt21t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x3a, "if-ltz", kFmt21t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x3b, "if-gez", kFmt21t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x3c, "if-gtz", kFmt21t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x3d, "if-lez", kFmt21t, kIndexNone, kInsnCanBranch | kInsnCanContinue, 2) \
  V(0x3e, "unused-3e", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x3f, "unused-3f", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x40, "unused-40", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x41, "unused-41", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x42, "unused-42", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x43, "unused-43", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x44, "aget", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x45, "aget-wide", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x46, "aget-object", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x47, "aget-boolean", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x48, "aget-byte", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x49, "aget-char", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x4a, "aget-short", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x4b, "aput", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x4c, "aput-wide", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x4d, "aput-object", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x4e, "aput-boolean", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x4f, "aput-byte", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x50, "aput-char", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x51, "aput-short", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x52, "iget", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x53, "iget-wide", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x54, "iget-object", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x55, "iget-boolean", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x56, "iget-byte", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x57, "iget-char", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x58, "iget-short", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x59, "iput", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x5a, "iput-wide", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x5b, "iput-object", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x5c, "iput-boolean", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x5d, "iput-byte", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x5e, "iput-char", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x5f, "iput-short", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x60, "sget", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x61, "sget-wide", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x62, "sget-object", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x63, "sget-boolean", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x64, "sget-byte", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x65, "sget-char", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x66, "sget-short", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x67, "sput", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x68, "sput-wide", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x69, "sput-object", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x6a, "sput-boolean", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x6b, "sput-byte", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x6c, "sput-char", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x6d, "sput-short", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x6e, "invoke-virtual", kFmt35c, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x6f, "invoke-super", kFmt35c, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x70, "invoke-direct", kFmt35c, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x71, "invoke-static", kFmt35c, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x72, "invoke-interface", kFmt35c, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x73, "unused-73", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x74, "invoke-virtual/range", kFmt3rc, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x75, "invoke-super/range", kFmt3rc, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x76, "invoke-direct/range", kFmt3rc, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x77, "invoke-static/range", kFmt3rc, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x78, "invoke-interface/range", kFmt3rc, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0x79, "unused-79", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x7a, "unused-7a", kFmt00x, kIndexUnknown, 0, 0) \
  V(0x7b, "neg-int", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x7c, "not-int", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x7d, "neg-long", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x7e, "not-long", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x7f, "neg-float", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x80, "neg-double", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x81, "int-to-long", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x82, "int-to-float", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x83, "int-to-double", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x84, "long-to-int", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x85, "long-to-float", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x86, "long-to-double", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x87, "float-to-int", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x88, "float-to-long", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x89, "float-to-double", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x8a, "double-to-int", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x8b, "double-to-long", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x8c, "double-to-float", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x8d, "int-to-byte", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x8e, "int-to-char", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x8f, "int-to-short", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0x90, "add-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x91, "sub-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x92, "mul-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x93, "div-int", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x94, "rem-int", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x95, "and-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x96, "or-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x97, "xor-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x98, "shl-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x99, "shr-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x9a, "ushr-int", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x9b, "add-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x9c, "sub-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x9d, "mul-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0x9e, "div-long", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0x9f, "rem-long", kFmt23x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xa0, "and-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa1, "or-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa2, "xor-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa3, "shl-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa4, "shr-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa5, "ushr-long", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa6, "add-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa7, "sub-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa8, "mul-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xa9, "div-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xaa, "rem-float", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xab, "add-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xac, "sub-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xad, "mul-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xae, "div-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xaf, "rem-double", kFmt23x, kIndexNone, kInsnCanContinue, 2) \
  V(0xb0, "add-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb1, "sub-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb2, "mul-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb3, "div-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0xb4, "rem-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0xb5, "and-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb6, "or-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb7, "xor-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb8, "shl-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xb9, "shr-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xba, "ushr-int/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xbb, "add-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xbc, "sub-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xbd, "mul-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xbe, "div-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0xbf, "rem-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue | kInsnCanThrow, 1) \
  V(0xc0, "and-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc1, "or-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc2, "xor-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc3, "shl-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc4, "shr-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc5, "ushr-long/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc6, "add-float/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc7, "sub-float/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc8, "mul-float/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xc9, "div-float/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xca, "rem-float/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xcb, "add-double/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xcc, "sub-double/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xcd, "mul-double/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xce, "div-double/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xcf, "rem-double/2addr", kFmt12x, kIndexNone, kInsnCanContinue, 1) \
  V(0xd0, "add-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue, 2) \
  V(0xd1, "rsub-int", kFmt22s, kIndexNone, kInsnCanContinue, 2) \
  V(0xd2, "mul-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue, 2) \
  V(0xd3, "div-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xd4, "rem-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xd5, "and-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue, 2) \
  V(0xd6, "or-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue, 2) \
  V(0xd7, "xor-int/lit16", kFmt22s, kIndexNone, kInsnCanContinue, 2) \
  V(0xd8, "add-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xd9, "rsub-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xda, "mul-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xdb, "div-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xdc, "rem-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xdd, "and-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xde, "or-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xdf, "xor-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xe0, "shl-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xe1, "shr-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  V(0xe2, "ushr-int/lit8", kFmt22b, kIndexNone, kInsnCanContinue, 2) \
  /* Extended rows: the opcodes of optimized images. */ \
  V(0xe3, "iget-volatile", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xe4, "iput-volatile", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xe5, "sget-volatile", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xe6, "sput-volatile", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xe7, "iget-object-volatile", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xe8, "iget-wide-volatile", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xe9, "iput-wide-volatile", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xea, "sget-wide-volatile", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xeb, "sput-wide-volatile", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xec, "breakpoint", kFmt00x, kIndexUnknown, 0, 0) \
  V(0xed, "throw-verification-error", kFmt20bc, kIndexVaries, kInsnCanThrow, 2) \
  V(0xee, "execute-inline", kFmt35mi, kIndexInlineMethod, kInsnCanContinue | kInsnCanThrow, 3) \
  V(0xef, "execute-inline/range", kFmt3rmi, kIndexInlineMethod, kInsnCanContinue | kInsnCanThrow, 3) \
  V(0xf0, "invoke-object-init/range", kFmt35c, kIndexMethodRef, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0xf1, "return-void-barrier", kFmt10x, kIndexNone, kInsnCanReturn, 1) \
  V(0xf2, "iget-quick", kFmt22cs, kIndexFieldOffset, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xf3, "iget-wide-quick", kFmt22cs, kIndexFieldOffset, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xf4, "iget-object-quick", kFmt22cs, kIndexFieldOffset, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xf5, "iput-quick", kFmt22cs, kIndexFieldOffset, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xf6, "iput-wide-quick", kFmt22cs, kIndexFieldOffset, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xf7, "iput-object-quick", kFmt22cs, kIndexFieldOffset, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xf8, "invoke-virtual-quick", kFmt35ms, kIndexVtableOffset, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0xf9, "invoke-virtual-quick/range", kFmt3rms, kIndexVtableOffset, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0xfa, "invoke-super-quick", kFmt35ms, kIndexVtableOffset, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0xfb, "invoke-super-quick/range", kFmt3rms, kIndexVtableOffset, kInsnCanContinue | kInsnCanThrow | kInsnInvoke, 3) \
  V(0xfc, "iput-object-volatile", kFmt22c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xfd, "sget-object-volatile", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xfe, "sput-object-volatile", kFmt21c, kIndexFieldRef, kInsnCanContinue | kInsnCanThrow, 2) \
  V(0xff, "unused-ff", kFmt00x, kIndexUnknown, 0, 0) \
  /* end of list */
// clang-format on
