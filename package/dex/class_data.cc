#include "package/dex/class_data.h"

namespace apkscan {

uint32_t Leb128_ReadUnsignedChecked(const uint8_t**, const uint8_t*, bool* ok) { *ok = false; return 0; }
int32_t Leb128_ReadSignedChecked(const uint8_t**, const uint8_t*, bool* ok) { *ok = false; return 0; }
bool Leb128_CheckSequence(const uint8_t*, const uint8_t*, uint32_t) { return false; }
bool ClassData_ReadHeader(const uint8_t**, const uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return false; }
bool ClassData_ReadField(const uint8_t**, const uint8_t*, ClassDataField*, uint32_t*) { return false; }
bool ClassData_ReadMethod(const uint8_t**, const uint8_t*, ClassDataMethod*, uint32_t*) { return false; }
ClassData* ClassData_Read(const uint8_t**, const uint8_t*) { return nullptr; }

}  // namespace apkscan
