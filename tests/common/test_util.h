// Small helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace apkscan_test {

// Parses "0A 0C 1c20" style hexadecimal text (blanks ignored).
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  // Value of a first digit waiting for its partner, or -1 when the next digit starts a byte.
  int high = -1;
  // Every non-hex character is skipped, even inside a pair, so "0x1c" yields only 01: the c is
  // left without a partner and dropped.
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// Upper-case hexadecimal text with a blank between bytes, for readable failures.
template <typename Bytes>
std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    // Going through uint8_t keeps the table index in 0..15 for signed bytes: -1 prints as FF.
    auto v = static_cast<uint8_t>(b);
    if (!out.empty()) out += ' ';
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

inline std::string FixturePath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // Closing comes first so that it also happens after a short write; buffered data may fail only
  // here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace apkscan_test
