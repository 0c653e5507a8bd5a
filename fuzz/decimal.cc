// Runs the scanner's decimal rule over arbitrary bytes and checks it against
// the C library's reading of the same text: strtoll in base 10 over a copy cut
// at the first zero byte, clamped to the signed 32-bit range. The rule reads
// an exact heap copy with no terminator, so a read past the view is seen by
// AddressSanitizer.
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "scanner/decimal.h"

namespace {

int32_t Reference(const std::string& text) {
  const std::string cut = text.substr(0, text.find('\0'));
  errno = 0;
  const long long value = std::strtoll(cut.c_str(), nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // strtoll's white space is the C locale's: the six bytes of the rule.
  std::setlocale(LC_ALL, "C");
  std::unique_ptr<char[]> exact(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  const int32_t value = apkscan::ParseDecimal(std::string_view(exact.get(), size));
  if (value != Reference(std::string(reinterpret_cast<const char*>(data), size))) std::abort();
  return 0;
}
