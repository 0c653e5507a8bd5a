#include "package/dex/class_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/package/dex/dex_builder.h"

namespace apkscan {
namespace {

using apkscan_test::Hex;
using apkscan_test::PutUleb128;

struct FreeDeleter {
  void operator()(ClassData* data) const { std::free(data); }
};
using ClassDataPtr = std::unique_ptr<ClassData, FreeDeleter>;

// The bytes of a test live in a heap block of exactly their size, so that a
// read of even one byte past the limit is caught by the sanitizers.
struct Bytes {
  explicit Bytes(const std::vector<uint8_t>& v) : size(v.size()) {
    data.reset(new uint8_t[v.empty() ? 1 : v.size()]);
    std::copy(v.begin(), v.end(), data.get());
  }
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + size; }
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

TEST(Leb128Test, UnsignedReads) {
  struct Case {
    const char* bytes;
    size_t limit;  // bytes usable from the start
    uint32_t value;
    size_t consumed;
    bool ok;
  };
  const Case cases[] = {
      {"00", 1, 0, 1, true},
      {"7f", 1, 0x7f, 1, true},
      {"80 01", 2, 0x80, 2, true},
      {"e5 8e 26", 3, 624485, 3, true},
      {"ff ff ff ff 07", 5, 0x7fffffff, 5, true},
      // The fifth byte is taken whole: 0x0f fills bits 28-31 and is valid.
      {"ff ff ff ff 0f", 5, 0xffffffff, 5, true},
      {"80 80 80 80 0f", 5, 0xf0000000, 5, true},
      // A fifth byte above 0x0f clears ok; only its low four bits reach the value.
      {"80 80 80 80 10", 5, 0x00000000, 5, false},
      {"ff ff ff ff 1f", 5, 0xffffffff, 5, false},
      {"80 80 80 80 ff", 5, 0xf0000000, 5, false},
      // Reading stops after the fifth byte whatever its top bit.
      {"81 80 80 80 8f 01", 6, 0xf0000001, 5, false},
      // Non-minimal encodings are values like any other.
      {"80 80 00", 3, 0, 3, true},
      // A value ending exactly at the limit is valid ...
      {"80 80 01 00", 3, 0x4000, 3, true},
      // ... one that would run past it is not, and nothing past it is read.
      {"80 80 01", 2, 0, 2, false},
      {"80", 1, 0, 1, false},
      {"", 0, 0, 0, false},
      {"ff ff ff ff", 4, 0x0fffffff, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> v = Hex(c.bytes);
    v.resize(c.limit);
    Bytes b(v);
    const uint8_t* cursor = b.begin();
    bool ok = true;
    EXPECT_EQ(Leb128_ReadUnsignedChecked(&cursor, b.begin() + c.limit, &ok), c.value);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(static_cast<size_t>(cursor - b.begin()), c.consumed);
  }
}

TEST(Leb128Test, NoLimitAppliesOnlyTheFifthByteTest) {
  Bytes good(Hex("ff ff ff ff 0f"));
  const uint8_t* cursor = good.begin();
  bool ok = true;
  EXPECT_EQ(Leb128_ReadUnsignedChecked(&cursor, nullptr, &ok), 0xffffffffu);
  EXPECT_TRUE(ok);
  EXPECT_EQ(cursor, good.end());

  Bytes bad(Hex("80 80 80 80 70"));
  cursor = bad.begin();
  EXPECT_EQ(Leb128_ReadUnsignedChecked(&cursor, nullptr, &ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(cursor, bad.end());
}

// Without a limit the whole item is read as the bytes say, however far it
// reaches (the caller guarantees them), and only a fifth byte above 0x0f
// refuses it; the lenient reads take their value without a bound too.
TEST(Leb128Test, NoLimitReadsAWholeItem) {
  Bytes item(Hex("01 00 01 00  05 80 01  03 81 01 90 02  ee"));
  const uint8_t* cursor = item.begin();
  ClassDataPtr data(ClassData_Read(&cursor, nullptr));
  ASSERT_TRUE(data);
  EXPECT_EQ(cursor, item.end() - 1);
  EXPECT_EQ(data->staticFields[0].fieldIdx, 5u);
  EXPECT_EQ(data->staticFields[0].accessFlags, 0x80u);
  EXPECT_EQ(data->directMethods[0].methodIdx, 3u);
  EXPECT_EQ(data->directMethods[0].accessFlags, 0x81u);
  EXPECT_EQ(data->directMethods[0].codeOff, 0x110u);

  Bytes bad(Hex("01 00 00 00  80 80 80 80 10 00"));
  cursor = bad.begin();
  EXPECT_EQ(ClassData_Read(&cursor, nullptr), nullptr);
  EXPECT_EQ(cursor, bad.begin() + 4);  // at the group that failed

  Bytes value(Hex("ff ff ff ff 7f"));
  cursor = value.begin();
  uint32_t u = 0;
  ASSERT_TRUE(Leb128_ReadUnsigned(&cursor, nullptr, &u));
  EXPECT_EQ(u, 0xffffffffu);
  EXPECT_EQ(cursor, value.end());
  EXPECT_TRUE(Leb128_CheckSequence(item.begin(), nullptr, 4));
  EXPECT_FALSE(Leb128_CheckSequence(bad.begin(), nullptr, 5));
}

TEST(Leb128Test, OkFlagIsNeverSet) {
  Bytes b(Hex("01"));
  const uint8_t* cursor = b.begin();
  bool ok = false;
  EXPECT_EQ(Leb128_ReadUnsignedChecked(&cursor, b.end(), &ok), 1u);
  EXPECT_FALSE(ok);
}

TEST(Leb128Test, SignedReads) {
  struct Case {
    const char* bytes;
    int32_t value;
    size_t consumed;
    bool ok;
  };
  const Case cases[] = {
      {"00", 0, 1, true},
      {"01", 1, 1, true},
      {"3f", 63, 1, true},
      {"40", -64, 1, true},  // bit 6 is the sign of one byte
      {"7f", -1, 1, true},
      {"80 7f", -128, 2, true},  // bit 13
      {"ff 3f", 8191, 2, true},
      {"80 80 40", -(1 << 20), 3, true},  // bit 20
      {"ff ff ff 3f", (1 << 27) - 1, 4, true},
      {"80 80 80 40", -(1 << 27), 4, true},  // bit 27
      // Five bytes: the 32 bits as read, no further extension.
      {"ff ff ff ff 07", 0x7fffffff, 5, true},
      {"80 80 80 80 08", INT32_MIN, 5, true},
      {"ff ff ff ff 0f", -1, 5, true},
      {"80 80 80 80 78", INT32_MIN, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes b(Hex(c.bytes));
    const uint8_t* cursor = b.begin();
    bool ok = true;
    EXPECT_EQ(Leb128_ReadSignedChecked(&cursor, b.end(), &ok), c.value);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(static_cast<size_t>(cursor - b.begin()), c.consumed);
  }
}

// The lenient reads (the catch-handler readers use them) give the checked
// reads' value and advance, fail only where the checked read runs past the
// limit, and then leave the cursor and the value untouched.
TEST(Leb128Test, LenientReadsAgreeWithTheCheckedReads) {
  const struct {
    std::vector<uint8_t> bytes;
    bool inBounds;  // the value ends at or before the limit
  } cases[] = {
      {{0x00}, true},
      {{0x7F}, true},
      {{0x80, 0x01}, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true},  // fifth byte above 0x0f: not ok, yet read
      {{0x81, 0x80, 0x80, 0x80, 0xF0}, true},
      {{0x80}, false},
      {{0xFF, 0xFF, 0xFF, 0xFF}, false},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t>& in = c.bytes;
    const uint8_t* begin = in.data();
    const uint8_t* limit = in.data() + in.size();
    const bool inBounds = c.inBounds;
    for (int sign = 0; sign < 2; ++sign) {
      SCOPED_TRACE(apkscan_test::ToHex(in) + (sign == 0 ? " unsigned" : " signed"));
      const uint8_t* checked = begin;
      bool ok = true;
      const int64_t want =
          sign == 0 ? static_cast<int64_t>(Leb128_ReadUnsignedChecked(&checked, limit, &ok))
                    : Leb128_ReadSignedChecked(&checked, limit, &ok);
      const uint8_t* lenient = begin;
      uint32_t u = 12345;
      int32_t v = 12345;
      const bool read = sign == 0 ? Leb128_ReadUnsigned(&lenient, limit, &u)
                                  : Leb128_ReadSigned(&lenient, limit, &v);
      const int64_t got = sign == 0 ? static_cast<int64_t>(u) : v;
      EXPECT_EQ(read, inBounds);
      if (read) {
        EXPECT_EQ(got, want);
        EXPECT_EQ(lenient, checked);
      } else {
        EXPECT_EQ(got, 12345);
        EXPECT_EQ(lenient, begin);
      }
    }
  }
}

TEST(Leb128Test, CheckSequence) {
  struct Case {
    const char* bytes;
    uint32_t count;
    bool ok;
  };
  const Case cases[] = {
      {"", 0, true},
      {"", 1, false},
      {"01 02 03", 3, true},
      {"01 02 03", 4, false},
      {"01 80 80 80 80 0f 03", 3, true},
      {"01 80 80 80 80 1f 03", 3, false},  // a bad fifth byte in the middle
      {"01 80 80 80 80 1f 03", 1, true},   // ... not reached
      {"01 02 83", 3, false},               // the last value runs past the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes b(Hex(c.bytes));
    EXPECT_EQ(Leb128_CheckSequence(b.begin(), b.end(), c.count), c.ok);
  }
}

// An encoded class_data_item.
struct ItemWriter {
  std::vector<uint8_t> bytes;
  ItemWriter& u(uint32_t v) {
    PutUleb128(&bytes, v);
    return *this;
  }
};

TEST(ClassDataTest, ReadsEveryListWithDeltasRestartingPerList) {
  ItemWriter w;
  w.u(3).u(2).u(2).u(1);            // counts
  w.u(5).u(8).u(0).u(9).u(3).u(10);  // static fields: indices 5, 5, 8
  w.u(7).u(1).u(1).u(2);             // instance fields: 7, 8
  w.u(4).u(0x10001).u(0x100).u(2).u(1).u(0);  // direct methods: 4, 6
  w.u(4).u(0x401).u(0x200);          // virtual method: 4, restarting from 0
  w.bytes.push_back(0xee);           // the next item starts here
  Bytes b(w.bytes);
  const uint8_t* cursor = b.begin();
  ClassDataPtr data(ClassData_Read(&cursor, b.end()));
  ASSERT_TRUE(data);
  EXPECT_EQ(cursor, b.end() - 1);
  ASSERT_EQ(data->staticFieldsSize, 3u);
  ASSERT_EQ(data->instanceFieldsSize, 2u);
  ASSERT_EQ(data->directMethodsSize, 2u);
  ASSERT_EQ(data->virtualMethodsSize, 1u);
  EXPECT_EQ(data->staticFields[0].fieldIdx, 5u);
  EXPECT_EQ(data->staticFields[0].accessFlags, 8u);
  EXPECT_EQ(data->staticFields[1].fieldIdx, 5u);
  EXPECT_EQ(data->staticFields[2].fieldIdx, 8u);
  EXPECT_EQ(data->staticFields[2].accessFlags, 10u);
  EXPECT_EQ(data->instanceFields[0].fieldIdx, 7u);
  EXPECT_EQ(data->instanceFields[1].fieldIdx, 8u);
  EXPECT_EQ(data->instanceFields[1].accessFlags, 2u);
  EXPECT_EQ(data->directMethods[0].methodIdx, 4u);
  EXPECT_EQ(data->directMethods[0].accessFlags, 0x10001u);
  EXPECT_EQ(data->directMethods[0].codeOff, 0x100u);
  EXPECT_EQ(data->directMethods[1].methodIdx, 6u);
  EXPECT_EQ(data->directMethods[1].codeOff, 0u);
  EXPECT_EQ(data->virtualMethods[0].methodIdx, 4u);
  EXPECT_EQ(data->virtualMethods[0].accessFlags, 0x401u);
  EXPECT_EQ(data->virtualMethods[0].codeOff, 0x200u);
  // One block: the arrays follow the head, each right after the previous one.
  const uint8_t* head = reinterpret_cast<const uint8_t*>(data.get());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(data->staticFields), head + sizeof(ClassData));
  EXPECT_EQ(data->instanceFields, data->staticFields + 3);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(data->directMethods),
            reinterpret_cast<const uint8_t*>(data->instanceFields + 2));
  EXPECT_EQ(data->virtualMethods, data->directMethods + 2);
}

TEST(ClassDataTest, IndexDeltasWrapAtThirtyTwoBits) {
  ItemWriter w;
  w.u(2).u(0).u(0).u(0).u(0xfffffffe).u(0).u(3).u(0);
  Bytes b(w.bytes);
  const uint8_t* cursor = b.begin();
  ClassDataPtr data(ClassData_Read(&cursor, b.end()));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->staticFields[0].fieldIdx, 0xfffffffeu);
  EXPECT_EQ(data->staticFields[1].fieldIdx, 1u);
}

TEST(ClassDataTest, EmptyListsHaveNullPointers) {
  Bytes b(Hex("00 00 00 00"));
  const uint8_t* cursor = b.begin();
  ClassDataPtr data(ClassData_Read(&cursor, b.end()));
  ASSERT_TRUE(data);
  EXPECT_EQ(cursor, b.end());
  EXPECT_EQ(data->staticFieldsSize + data->instanceFieldsSize + data->directMethodsSize +
                data->virtualMethodsSize,
            0u);
  EXPECT_EQ(data->staticFields, nullptr);
  EXPECT_EQ(data->instanceFields, nullptr);
  EXPECT_EQ(data->directMethods, nullptr);
  EXPECT_EQ(data->virtualMethods, nullptr);

  // Only some lists empty: those pointers are null, the others are not.
  Bytes some(Hex("00 01 00 01  00 00  00 00 00"));
  cursor = some.begin();
  data.reset(ClassData_Read(&cursor, some.end()));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->staticFields, nullptr);
  EXPECT_NE(data->instanceFields, nullptr);
  EXPECT_EQ(data->directMethods, nullptr);
  EXPECT_NE(data->virtualMethods, nullptr);
}

TEST(ClassDataTest, NullItemGivesZeroedHeadWithoutReading) {
  const uint8_t* cursor = nullptr;
  ClassDataPtr data(ClassData_Read(&cursor, nullptr));
  ASSERT_TRUE(data);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(data->staticFieldsSize | data->instanceFieldsSize | data->directMethodsSize |
                data->virtualMethodsSize,
            0u);
  EXPECT_EQ(data->staticFields, nullptr);
  EXPECT_EQ(data->virtualMethods, nullptr);
}

// Truncation at every byte of a well-formed item, and a bad fifth byte in
// every group: each gives null, with nothing read past the limit.
TEST(ClassDataTest, TruncatedOrBadItemAtEveryPosition) {
  ItemWriter w;
  w.u(1).u(1).u(1).u(1);
  w.u(300).u(0x80000).u(5).u(1);
  w.u(70000).u(1).u(0x12345678);
  w.u(2).u(0x10).u(0x20);
  const std::vector<uint8_t> whole = w.bytes;
  for (size_t len = 0; len < whole.size(); ++len) {
    SCOPED_TRACE(len);
    Bytes b(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len)));
    const uint8_t* cursor = b.begin();
    EXPECT_EQ(ClassData_Read(&cursor, b.end()), nullptr);
    EXPECT_LE(cursor, b.end());
  }
  Bytes full(whole);
  const uint8_t* cursor = full.begin();
  ClassDataPtr data(ClassData_Read(&cursor, full.end()));
  ASSERT_TRUE(data);
  EXPECT_EQ(cursor, full.end());

  // Each value in turn replaced by a 5-byte value whose fifth byte is 0x10.
  const uint32_t values[] = {1, 1, 1, 1, 300, 0x80000, 5, 1, 70000, 1, 0x12345678, 2, 0x10, 0x20};
  for (size_t bad = 0; bad < sizeof(values) / sizeof(values[0]); ++bad) {
    SCOPED_TRACE(bad);
    std::vector<uint8_t> v;
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
      if (i == bad) {
        const std::vector<uint8_t> five = Hex("80 80 80 80 10");
        v.insert(v.end(), five.begin(), five.end());
      } else {
        PutUleb128(&v, values[i]);
      }
    }
    Bytes b(v);
    cursor = b.begin();
    EXPECT_EQ(ClassData_Read(&cursor, b.end()), nullptr);
  }
}

// Counts whose block would take gigabytes, or whose 64-bit size sum would
// overflow 32 bits, are refused before anything is allocated: no
// class_data_item of that many entries can fit before the limit.
TEST(ClassDataTest, HugeCountsAreRefused) {
  const char* headers[] = {
      "ff ff ff ff 0f  ff ff ff ff 0f  ff ff ff ff 0f  ff ff ff ff 0f",
      "00 00 00 ff ff ff ff 0f",
      "80 80 80 80 01 00 00 00",  // 2^28 static fields
      "00 00 ab d5 aa d5 05 00",  // about 1.4e9 direct methods: 12-byte entries wrap 32 bits
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    std::vector<uint8_t> v = Hex(header);
    v.resize(v.size() + 64, 0);  // a few entries' worth of zeros
    Bytes b(v);
    const uint8_t* cursor = b.begin();
    EXPECT_EQ(ClassData_Read(&cursor, b.end()), nullptr);
  }
}

TEST(ClassDataTest, PiecewiseReadersCheckBeforeTheyRead) {
  struct Case {
    const char* bytes;
    bool ok;
  };
  // Header: four values.
  const Case headers[] = {{"01 02 03 04", true}, {"01 02 03", false}, {"01 02 03 84", false},
                          {"01 02 03 80 80 80 80 10", false}};
  for (const Case& c : headers) {
    SCOPED_TRACE(c.bytes);
    Bytes b(Hex(c.bytes));
    const uint8_t* cursor = b.begin();
    uint32_t s = 99, i = 99, d = 99, v = 99;
    EXPECT_EQ(ClassData_ReadHeader(&cursor, b.end(), &s, &i, &d, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(cursor, b.end());
      EXPECT_EQ(s + i + d + v, 10u);
    } else {
      EXPECT_EQ(cursor, b.begin());  // unmoved
      EXPECT_EQ(s & i & d & v, 99u);
    }
  }
  // Field: two values; method: three.
  const Case fields[] = {{"05 01", true}, {"05", false}, {"05 81", false}};
  for (const Case& c : fields) {
    SCOPED_TRACE(c.bytes);
    Bytes b(Hex(c.bytes));
    const uint8_t* cursor = b.begin();
    ClassDataField f = {77, 77};
    uint32_t last = 10;
    EXPECT_EQ(ClassData_ReadField(&cursor, b.end(), &f, &last), c.ok);
    EXPECT_EQ(cursor, c.ok ? b.end() : b.begin());
    EXPECT_EQ(last, c.ok ? 15u : 10u);
    EXPECT_EQ(f.fieldIdx, c.ok ? 15u : 77u);
  }
  const Case methods[] = {{"05 01 90 02", true}, {"05 01", false}, {"05 01 90", false}};
  for (const Case& c : methods) {
    SCOPED_TRACE(c.bytes);
    Bytes b(Hex(c.bytes));
    const uint8_t* cursor = b.begin();
    ClassDataMethod m = {77, 77, 77};
    uint32_t last = 1;
    EXPECT_EQ(ClassData_ReadMethod(&cursor, b.end(), &m, &last), c.ok);
    EXPECT_EQ(cursor, c.ok ? b.end() : b.begin());
    EXPECT_EQ(last, c.ok ? 6u : 1u);
    EXPECT_EQ(m.codeOff, c.ok ? 0x110u : 77u);
  }
}

}  // namespace
}  // namespace apkscan
