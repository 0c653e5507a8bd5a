// A DEX writer for the opcode-digest tests: classes with a descriptor, a
// superclass, and direct and virtual methods whose code units are given, and
// the offsets of everything written, so that a test can then damage exactly
// one field. The images pass DexFile_FromMemory without checksums.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/package/dex/dex_builder.h"

namespace apkscan_test {

// One method to be written. The code units are stored as given and are not checked, so a test can
// supply malformed instruction streams as well.
struct OpcodeDexMethod {
  std::vector<uint16_t> insns;
  // When false, no code item is written and the method's code offset is 0, the DEX form for a
  // method without a body.
  bool hasCode = true;
  uint16_t registers = 2;
};

struct OpcodeDexClass {
  std::string descriptor;
  std::string superclass;  // "" for none
  std::vector<OpcodeDexMethod> direct;
  std::vector<OpcodeDexMethod> virtuals;
  // When false, the class definition gets a class data offset of 0. The code items of its methods
  // are still written, and their offsets still appear in the layout.
  bool withClassData = true;
};

// Byte offsets into the finished image, which stay valid as long as a test overwrites bytes
// without inserting or removing any.
struct OpcodeDexLayout {
  uint32_t classDefsOff = 0;
  uint32_t typeIdsOff = 0;
  uint32_t stringIdsOff = 0;
  std::vector<uint32_t> classDataOff;            // per class (0 when none)
  std::vector<std::vector<uint32_t>> codeOff;    // per class: direct then virtual methods
  // The offset is that of the ULEB128 length in front of the characters, not of the first
  // character.
  std::map<std::string, uint32_t> stringDataOff;  // descriptor -> its string_data_item
  // Type i refers to string i, so this number is also the index of the descriptor in the string
  // table.
  std::map<std::string, uint32_t> typeIdx;        // descriptor -> type index
};

struct OpcodeDexBuilder {
  std::vector<OpcodeDexClass> classes;
  // The method table is zero-filled. Method indexes begin at 0 in each list of a class, so they
  // stay inside the table as long as no list holds more methods than this.
  uint32_t methodIdsSize = 16;

  // Reserves the header and the fixed-size tables first, then appends strings, code and class
  // data, and fills in each offset once its target position is known. Header fields that depend on
  // the total size come last.
  std::vector<uint8_t> build(OpcodeDexLayout* layout = nullptr) const {
    OpcodeDexLayout l;
    std::vector<std::string> strings;
    // Gives a descriptor its index at first use and reuses it afterwards, so a superclass that is
    // also defined as a class shares one type entry.
    auto intern = [&](const std::string& s) {
      if (l.typeIdx.count(s) == 0) {
        l.typeIdx[s] = static_cast<uint32_t>(strings.size());
        strings.push_back(s);
      }
    };
    for (const OpcodeDexClass& c : classes) {
      intern(c.descriptor);
      if (!c.superclass.empty()) intern(c.superclass);
    }
    // 112 bytes is the size of the DEX header. Fields that are not set below stay 0, among them
    // the counts for prototypes and fields, so those tables are empty.
    std::vector<uint8_t> image(112, 0);
    // Seven characters and the terminating zero of the literal make up the eight bytes of the DEX
    // magic.
    std::memcpy(image.data(), "dex\n035", 8);
    PutU32(&image, 36, 112);
    PutU32(&image, 40, 0x12345678);
    l.stringIdsOff = static_cast<uint32_t>(image.size());
    image.resize(image.size() + 4 * strings.size());
    l.typeIdsOff = static_cast<uint32_t>(image.size());
    image.resize(image.size() + 4 * strings.size());
    const uint32_t methodIdsOff = static_cast<uint32_t>(image.size());
    image.resize(image.size() + 8 * static_cast<size_t>(methodIdsSize));
    l.classDefsOff = static_cast<uint32_t>(image.size());
    image.resize(image.size() + 32 * classes.size());
    const uint32_t dataOff = static_cast<uint32_t>(image.size());

    for (size_t i = 0; i < strings.size(); ++i) {
      PutU32(&image, l.stringIdsOff + 4 * i, static_cast<uint32_t>(image.size()));
      PutU32(&image, l.typeIdsOff + 4 * i, static_cast<uint32_t>(i));
      l.stringDataOff[strings[i]] = static_cast<uint32_t>(image.size());
      // The format counts UTF-16 units here. The byte count is the same number as long as
      // descriptors are plain ASCII.
      PutUleb128(&image, static_cast<uint32_t>(strings[i].size()));
      image.insert(image.end(), strings[i].begin(), strings[i].end());
      image.push_back(0);
    }
    for (size_t ci = 0; ci < classes.size(); ++ci) {
      const OpcodeDexClass& c = classes[ci];
      std::vector<uint32_t> codes;
      auto writeCode = [&](const OpcodeDexMethod& m) {
        if (!m.hasCode) {
          // A method without code still takes a slot, because the class data loop below pairs
          // methods with offsets by position.
          codes.push_back(0);
          return;
        }
        while (image.size() % 4 != 0) image.push_back(0);
        // Code items must begin on a four-byte boundary, so the position is taken after the
        // padding and not before it.
        uint32_t at = static_cast<uint32_t>(image.size());
        image.resize(image.size() + 16, 0);
        image[at] = static_cast<uint8_t>(m.registers);
        image[at + 1] = static_cast<uint8_t>(m.registers >> 8);
        // The length is counted in 16-bit code units, not in bytes.
        PutU32(&image, at + 12, static_cast<uint32_t>(m.insns.size()));
        for (uint16_t u : m.insns) {
          image.push_back(static_cast<uint8_t>(u));
          image.push_back(static_cast<uint8_t>(u >> 8));
        }
        codes.push_back(at);
      };
      for (const OpcodeDexMethod& m : c.direct) writeCode(m);
      for (const OpcodeDexMethod& m : c.virtuals) writeCode(m);
      uint32_t dataAt = 0;
      if (c.withClassData) {
        dataAt = static_cast<uint32_t>(image.size());
        // The two zeros are the numbers of static and instance fields; the method counts must
        // follow them in this order.
        PutUleb128(&image, 0);
        PutUleb128(&image, 0);
        PutUleb128(&image, static_cast<uint32_t>(c.direct.size()));
        PutUleb128(&image, static_cast<uint32_t>(c.virtuals.size()));
        size_t k = 0;
        for (size_t list = 0; list < 2; ++list) {
          size_t n = list == 0 ? c.direct.size() : c.virtuals.size();
          for (size_t i = 0; i < n; ++i, ++k) {
            // Indexes are stored as differences from the previous method, and the sum starts again
            // for the virtual list. Three methods are stored as 0, 1, 1 and mean 0, 1, 2.
            PutUleb128(&image, i == 0 ? 0 : 1);  // method index delta
            PutUleb128(&image, 1);               // access flags
            PutUleb128(&image, codes[k]);
          }
        }
      }
      const size_t def = l.classDefsOff + 32 * ci;
      PutU32(&image, def, l.typeIdx[c.descriptor]);
      // FFFFFFFF is the DEX marker for "no index"; a 0 would name the first type as the
      // superclass.
      PutU32(&image, def + 8, c.superclass.empty() ? 0xFFFFFFFF : l.typeIdx[c.superclass]);
      PutU32(&image, def + 16, 0xFFFFFFFF);
      PutU32(&image, def + 24, dataAt);
      l.classDataOff.push_back(dataAt);
      l.codeOff.push_back(codes);
    }
    while (image.size() % 4 != 0) image.push_back(0);
    PutU32(&image, 32, static_cast<uint32_t>(image.size()));
    PutU32(&image, 56, static_cast<uint32_t>(strings.size()));
    PutU32(&image, 60, l.stringIdsOff);
    PutU32(&image, 64, static_cast<uint32_t>(strings.size()));
    PutU32(&image, 68, l.typeIdsOff);
    PutU32(&image, 88, methodIdsSize);
    PutU32(&image, 92, methodIdsOff);
    PutU32(&image, 96, static_cast<uint32_t>(classes.size()));
    PutU32(&image, 100, l.classDefsOff);
    PutU32(&image, 104, static_cast<uint32_t>(image.size()) - dataOff);
    PutU32(&image, 108, dataOff);
    if (layout != nullptr) *layout = l;
    return image;
  }
};

// Code units of n single-unit instructions cycling through a few opcodes
// (register operands varied by `seed`), then return-void.
inline std::vector<uint16_t> SimpleCode(size_t n, uint16_t seed = 0) {
  static const uint8_t kOps[] = {0x01, 0x12, 0xb0, 0xb2, 0x81, 0x84, 0x0e};  // move, const/4, add, mul, ...
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < n; ++i) {
    // The remainder by 6 keeps the last table entry, return-void, out of the body. The opcode is
    // in the low byte and the operands are in the high byte.
    out.push_back(static_cast<uint16_t>(kOps[i % 6] | ((seed + i) & 0xFF) << 8));
  }
  out.push_back(0x000e);  // return-void
  return out;
}

// The opcode bytes SimpleCode(n) hashes.
inline std::vector<uint8_t> SimpleOpcodes(size_t n) {
  std::vector<uint8_t> out;
  for (uint16_t u : SimpleCode(n)) out.push_back(static_cast<uint8_t>(u));
  return out;
}

}  // namespace apkscan_test
