#include "package/dex/dex_instructions.h"

namespace apkscan {

static const uint8_t kZero[256] = {};
const OpcodeTables kOpcodeTables = {kZero, kZero, kZero, kZero};
const char* Insn_OpcodeName(uint32_t) { return "?"; }
const char* Insn_FormatName(uint32_t) { return "?"; }
uint32_t Insn_WidthOf(const uint16_t*) { return 0; }
void Insn_Decode(const uint16_t*, DecodedInsn*) {}
uint32_t Insn_WidthWithin(const uint16_t*, const uint8_t*) { return 0; }
uint32_t Insn_DecodeWithin(const uint16_t*, const uint8_t*, DecodedInsn*) { return 0; }

}  // namespace apkscan
