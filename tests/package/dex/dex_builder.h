// A tiny DEX writer for tests: a header, string_ids, type_ids, class_defs and
// a data section holding the string data, with header fields that a test may
// overwrite afterwards to make the image hostile.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace apkscan_test {

inline void PutU32(std::vector<uint8_t>* image, size_t offset, uint32_t value) {
  if (image->size() < offset + 4) image->resize(offset + 4);
  for (int i = 0; i < 4; ++i) (*image)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t GetU32(const std::vector<uint8_t>& image, size_t offset) {
  return static_cast<uint32_t>(image[offset]) | static_cast<uint32_t>(image[offset + 1]) << 8 |
         static_cast<uint32_t>(image[offset + 2]) << 16 |
         static_cast<uint32_t>(image[offset + 3]) << 24;
}

inline void PutUleb128(std::vector<uint8_t>* out, uint32_t value) {
  do {
    uint8_t b = value & 0x7F;
    value >>= 7;
    if (value != 0) b |= 0x80;
    out->push_back(b);
  } while (value != 0);
}

struct DexBuilder {
  std::vector<std::string> strings;   // string table, in table order
  std::vector<uint32_t> types;        // type_ids: descriptor string indices
  std::vector<uint32_t> classes;      // class_defs: class_idx (type index) of each
  std::string version = "035";

  // Adds a string and a type for it and a class_def for that type.
  void addClass(const std::string& descriptor) {
    strings.push_back(descriptor);
    types.push_back(static_cast<uint32_t>(strings.size() - 1));
    classes.push_back(static_cast<uint32_t>(types.size() - 1));
  }

  // Field offsets of the header, for tests that overwrite them.
  enum : size_t {
    kFileSize = 32, kLinkOff = 48, kStringIdsSize = 56, kStringIdsOff = 60,
    kTypeIdsSize = 64, kTypeIdsOff = 68, kClassDefsSize = 96, kClassDefsOff = 100,
    kDataSize = 104, kDataOff = 108,
  };

  std::vector<uint8_t> build() const {
    std::vector<uint8_t> image(112, 0);
    std::memcpy(image.data(), "dex\n", 4);
    std::memcpy(image.data() + 4, version.c_str(), 3);
    image[7] = 0;
    PutU32(&image, 36, 112);         // header_size
    PutU32(&image, 40, 0x12345678);  // endian_tag

    size_t stringIdsOff = image.size();
    image.resize(stringIdsOff + 4 * strings.size());
    size_t typeIdsOff = image.size();
    image.resize(typeIdsOff + 4 * types.size());
    size_t classDefsOff = image.size();
    image.resize(classDefsOff + 32 * classes.size());
    size_t dataOff = image.size();

    for (size_t i = 0; i < strings.size(); ++i) {
      PutU32(&image, stringIdsOff + 4 * i, static_cast<uint32_t>(image.size()));
      PutUleb128(&image, static_cast<uint32_t>(strings[i].size()));
      image.insert(image.end(), strings[i].begin(), strings[i].end());
      image.push_back(0);
    }
    for (size_t i = 0; i < types.size(); ++i) PutU32(&image, typeIdsOff + 4 * i, types[i]);
    for (size_t i = 0; i < classes.size(); ++i) {
      size_t at = classDefsOff + 32 * i;
      PutU32(&image, at, classes[i]);
      PutU32(&image, at + 8, 0xFFFFFFFF);   // superclass_idx: none
      PutU32(&image, at + 16, 0xFFFFFFFF);  // source_file_idx: none
    }
    while (image.size() % 4 != 0) image.push_back(0);

    PutU32(&image, kFileSize, static_cast<uint32_t>(image.size()));
    PutU32(&image, kStringIdsSize, static_cast<uint32_t>(strings.size()));
    PutU32(&image, kStringIdsOff, strings.empty() ? 0 : static_cast<uint32_t>(stringIdsOff));
    PutU32(&image, kTypeIdsSize, static_cast<uint32_t>(types.size()));
    PutU32(&image, kTypeIdsOff, types.empty() ? 0 : static_cast<uint32_t>(typeIdsOff));
    PutU32(&image, kClassDefsSize, static_cast<uint32_t>(classes.size()));
    PutU32(&image, kClassDefsOff, classes.empty() ? 0 : static_cast<uint32_t>(classDefsOff));
    PutU32(&image, kDataSize, static_cast<uint32_t>(image.size() - dataOff));
    PutU32(&image, kDataOff, static_cast<uint32_t>(dataOff));
    return image;
  }
};

// The 112-byte header-only image: file_size 112 and one class, no tables.
inline std::vector<uint8_t> HeaderOnlyDex(const char* version = "035") {
  std::vector<uint8_t> image(112, 0);
  std::memcpy(image.data(), "dex\n", 4);
  std::memcpy(image.data() + 4, version, 3);
  PutU32(&image, 32, 112);
  PutU32(&image, 96, 1);
  return image;
}

// Wraps a DEX image in an optimized image: the 40-byte header, the image at
// offset 40, four bytes of dependency data, then the given chunks (type,
// payload) and, unless `withEnd` is false, the end marker.
struct OptChunk {
  uint32_t type;
  std::vector<uint8_t> payload;
  uint32_t declaredSize = 0xFFFFFFFF;  // payload size written; default the real one
};

inline std::vector<uint8_t> OptimizedDex(const std::vector<uint8_t>& dex,
                                         const std::vector<OptChunk>& chunks, bool withEnd = true,
                                         const char* version = "036") {
  std::vector<uint8_t> out(40, 0);
  std::memcpy(out.data(), "dey\n", 4);
  std::memcpy(out.data() + 4, version, 3);
  PutU32(&out, 8, 40);
  PutU32(&out, 12, static_cast<uint32_t>(dex.size()));
  out.insert(out.end(), dex.begin(), dex.end());
  while (out.size() % 8 != 0) out.push_back(0);
  PutU32(&out, 16, static_cast<uint32_t>(out.size()));
  PutU32(&out, 20, 8);
  out.resize(out.size() + 8, 0xDD);  // dependency data
  PutU32(&out, 24, static_cast<uint32_t>(out.size()));
  size_t optStart = out.size();
  for (const OptChunk& c : chunks) {
    size_t at = out.size();
    PutU32(&out, at, c.type);
    PutU32(&out, at + 4,
           c.declaredSize == 0xFFFFFFFF ? static_cast<uint32_t>(c.payload.size()) : c.declaredSize);
    out.insert(out.end(), c.payload.begin(), c.payload.end());
    while (out.size() % 8 != 0) out.push_back(0);
  }
  if (withEnd) {
    size_t at = out.size();
    PutU32(&out, at, 0x41454E44);
    PutU32(&out, at + 4, 0);
  }
  PutU32(&out, 28, static_cast<uint32_t>(out.size() - optStart));
  return out;
}

}  // namespace apkscan_test
