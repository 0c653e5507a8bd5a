// An attribute's typed value rendered as text, by its value type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package/manifest/binary_xml.h"
#include "package/manifest/binary_xml_internal.h"

namespace apkscan {
namespace {

// Value types of a typed value.
constexpr uint32_t kTypeNull = 0x00;
constexpr uint32_t kTypeReference = 0x01;
constexpr uint32_t kTypeAttribute = 0x02;
constexpr uint32_t kTypeString = 0x03;
constexpr uint32_t kTypeFloat = 0x04;
constexpr uint32_t kTypeDimension = 0x05;
constexpr uint32_t kTypeFraction = 0x06;
constexpr uint32_t kTypeIntDecimal = 0x10;
constexpr uint32_t kTypeIntHex = 0x11;
constexpr uint32_t kTypeIntBoolean = 0x12;
constexpr uint32_t kTypeFirstColor = 0x1C;
constexpr uint32_t kTypeLastColor = 0x1F;
// Printed in decimal besides kTypeIntDecimal: the types after the boolean up
// to the first colour.
constexpr uint32_t kTypeFirstOtherInt = 0x13;
constexpr uint32_t kTypeLastOtherInt = 0x1B;

// Resource ids carry their package id in the top byte; those of the framework
// package (package id 1) are printed with its name.
constexpr uint32_t kPackageIdShift = 24;
constexpr uint32_t kFrameworkPackageId = 1;

// A complex value (dimension or fraction): the value bits in the top 24 bits,
// taken unsigned, the radix index in bits 4 and 5, the unit index in the low
// 4 bits.
constexpr uint32_t kComplexValueMask = 0xFFFFFF00u;
constexpr uint32_t kComplexRadixShift = 4;
constexpr uint32_t kComplexRadixMask = 3;
constexpr uint32_t kComplexUnitMask = 15;

// The radix multipliers by their single-precision bit patterns. 0x3B800000
// is 2^-8 and 0x30000000 is 2^-31 exactly; 0x38000001 and 0x34000001 are
// one unit in the last place above 2^-15 and 2^-23. The printed digits follow
// these bits, so they stay as they are rather than the powers of two.
const uint32_t kRadixBits[4] = {0x3B800000u, 0x38000001u, 0x34000001u, 0x30000000u};
const char* const kDimensionUnits[16] = {"px", "dip", "sp", "pt", "in", "mm", "", "",
                                         "", "", "", "", "", "", "", ""};
const char* const kFractionUnits[16] = {"%", "%p", "", "", "", "", "", "",
                                        "", "", "", "", "", "", "", ""};

float FloatFromBits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}

// Each fixed-form text is written within a limit that includes its zero.
template <typename... Args>
char* Format(size_t limit, const char* format, Args... args) {
  char* out = static_cast<char*>(malloc(limit));
  if (out != nullptr) snprintf(out, limit, format, args...);
  return out;
}

// The product is formed in single precision and printed as a double.
char* FormatComplex(uint32_t data, const char* const* units) {
  const float radix = FloatFromBits(kRadixBits[(data >> kComplexRadixShift) & kComplexRadixMask]);
  const float value = static_cast<float>(data & kComplexValueMask) * radix;
  return Format(20, "%f%s", static_cast<double>(value), units[data & kComplexUnitMask]);
}

char* Duplicate(const char* s) {
  size_t n = strlen(s) + 1;
  char* out = static_cast<char*>(malloc(n));
  if (out != nullptr) memcpy(out, s, n);
  return out;
}

}  // namespace

char* BinaryXml_AttrValueText(BinaryXmlParser* parser, uint32_t i) {
  const XmlAttribute* a = BinaryXml_AttrAt(parser, i);
  if (a == nullptr) return nullptr;
  const uint32_t data = a->data;
  const uint32_t type = a->type;
  const bool framework = data >> kPackageIdShift == kFrameworkPackageId;
  switch (type) {
    case kTypeNull:
      return Duplicate(kXmlEmptyString);
    case kTypeReference:
      return framework ? Format(18, "@android:%08X", data) : Format(10, "@%08X", data);
    case kTypeAttribute:
      return framework ? Format(18, "?android:%08x", data) : Format(10, "?%08X", data);
    case kTypeString:
      return Duplicate(XmlStringPool_Get(&parser->pool, a->rawValue));
    case kTypeFloat:
      return Format(20, "%g", static_cast<double>(FloatFromBits(data)));
    case kTypeDimension:
      return FormatComplex(data, kDimensionUnits);
    case kTypeFraction:
      return FormatComplex(data, kFractionUnits);
    case kTypeIntHex:
      return Format(11, "0x%08x", data);
    case kTypeIntBoolean:
      return Duplicate(data != 0 ? "true" : "false");
    default:
      break;
  }
  if (type >= kTypeFirstColor && type <= kTypeLastColor) return Format(10, "#%08x", data);
  if (type == kTypeIntDecimal || (type >= kTypeFirstOtherInt && type <= kTypeLastOtherInt)) {
    return Format(32, "%d", static_cast<int32_t>(data));
  }
  return Format(32, "<0x%x, type 0x%02x>", data, type);
}

}  // namespace apkscan
