// The editing, comparing and copying operations of ByteBuffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "primitives/byte_buffer.h"
#include "primitives/utilities.h"

namespace apkscan {
namespace {

// A buffer that frees itself.
struct Buffer {
  // The struct owns this storage through its destructor, so pass it by pointer: a copy would free
  // the same memory twice.
  ByteBuffer b{};
  Buffer() { ByteBuffer_Init(&b, 0); }
  // Sets the capacity; the length still starts at 0.
  explicit Buffer(int32_t size) { ByteBuffer_Init(&b, size); }
  ~Buffer() { ByteBuffer_Free(&b); }
  // A buffer of capacity 0 has NULL data. Building from a pointer range keeps 0 bytes inside the
  // content.
  std::string content() const {
    return b.data == nullptr ? std::string() : std::string(b.data, b.data + b.length);
  }
  // The byte after the content, which must be a 0 byte the buffer may hold.
  int after() const { return b.data[b.length]; }
};

// A buffer whose storage holds exactly its capacity and is full, as
// ByteBuffer_Init makes it (no byte beyond the capacity): ASan sees a write
// past it.
void FillExact(Buffer* buf, const std::string& text) {
  // Releases the storage the buffer already has before Init replaces it.
  ByteBuffer_Free(&buf->b);
  ASSERT_EQ(ByteBuffer_Init(&buf->b, static_cast<int32_t>(text.size())), kByteBufferOk);
  // Copied by hand because ByteBuffer_Append grows as soon as the new bytes would fill the free
  // room, and so never leaves a buffer exactly full.
  std::memcpy(buf->b.data, text.data(), text.size());
  buf->b.length = static_cast<int32_t>(text.size());
}

// Appending n bytes grows the buffer when n is at least the free room, to capacity + n + 10.
// Equality counts because the 0 byte after the content needs a place: with capacity 1 and one byte
// to add, the result is 1 + 1 + 10 = 12.
TEST(ByteBufferAppendTest, GrowthRuleAndTerminator) {
  struct Case {
    int32_t capacity;  // ByteBuffer_Init size
    std::string before;
    std::string add;
    int32_t capacityAfter;
  } cases[] = {
      {0, "", "hello", 15},        // capacity 0: grows to 0 + 5 + 10
      {10, "", "hello", 10},       // 5 < 10 free: no growth
      {10, "abcde", "hello", 25},  // 5 >= 5 free: grows to 10 + 5 + 10
      {10, "abcd", "hello", 10},   // 5 < 6 free
      {1, "", "x", 12},            // n equal to the free room grows
      {4, "ab", "x", 4},
  };
  for (const Case& c : cases) {
    Buffer buf(c.capacity);
    if (!c.before.empty()) {
      // Written directly, so that the capacity is still the one given in the case when Append
      // runs.
      std::memcpy(buf.b.data, c.before.data(), c.before.size());
      buf.b.length = static_cast<int32_t>(c.before.size());
    }
    EXPECT_EQ(ByteBuffer_Append(&buf.b, c.add.data(), static_cast<int32_t>(c.add.size())),
              kByteBufferOk);
    EXPECT_EQ(buf.content(), c.before + c.add);
    EXPECT_EQ(buf.b.capacity, c.capacityAfter) << c.capacity << " " << c.before;
    EXPECT_EQ(buf.after(), 0);
  }
}

// A count of 0 or less, a NULL source and a NULL buffer are all accepted as nothing to do and
// report success.
TEST(ByteBufferAppendTest, NothingToAdd) {
  Buffer buf(8);
  EXPECT_EQ(ByteBuffer_Append(&buf.b, "abc", 0), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_Append(&buf.b, "abc", -3), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_Append(&buf.b, nullptr, 3), kByteBufferOk);
  EXPECT_EQ(buf.b.length, 0);
  // The unchanged capacity shows that these calls did not grow the buffer either.
  EXPECT_EQ(buf.b.capacity, 8);
  EXPECT_EQ(ByteBuffer_Append(nullptr, "abc", 3), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_AppendString(&buf.b, nullptr), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_AppendString(&buf.b, "xy"), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_AppendString(&buf.b, "z"), kByteBufferOk);
  EXPECT_EQ(buf.content(), "xyz");
  EXPECT_EQ(buf.after(), 0);
}

TEST(ByteBufferAppendTest, OwnBytesSurviveTheGrowth) {
  Buffer buf;
  std::string text(1000, 'q');
  for (int i = 0; i < 1000; ++i) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(ByteBuffer_AppendString(&buf.b, text.c_str()), kByteBufferOk);
  // The buffer's own content, appended: the growth may move the storage.
  for (int round = 0; round < 4; ++round) {
    // Source and destination are the same storage. If growing moves it, the bytes must come from
    // the new place, as the old pointer is no longer valid.
    ASSERT_EQ(ByteBuffer_Append(&buf.b, buf.b.data, buf.b.length), kByteBufferOk);
    text += text;
    ASSERT_EQ(buf.content(), text);
  }
  // The same with a source that starts inside the content, 3 bytes in.
  ASSERT_EQ(ByteBuffer_Append(&buf.b, buf.b.data + 3, 5), kByteBufferOk);
  text += text.substr(3, 5);
  EXPECT_EQ(buf.content(), text);
}

TEST(ByteBufferAppendTest, RefusedGrowthLeavesTheBufferAsItWas) {
  Buffer buf(8);
  ASSERT_EQ(ByteBuffer_AppendString(&buf.b, "abc"), kByteBufferOk);
  // capacity + n + 10 past the largest capacity.
  EXPECT_EQ(ByteBuffer_Append(&buf.b, "x", INT32_MAX - 5), kByteBufferNoMemory);
  // The source above is a one-character literal, so the refusal has to come before any byte is
  // read. Here 8 + (INT32_MAX - 5) + 10 exceeds INT32_MAX.
  EXPECT_EQ(buf.content(), "abc");
  EXPECT_EQ(buf.b.capacity, 8);
  // Borrows the storage of `buf` with an inconsistent length of 9 for a capacity of 8. It is a
  // bare ByteBuffer without a destructor, so the storage is freed once.
  ByteBuffer broken{buf.b.data, 9, 8};  // length past the capacity
  EXPECT_EQ(ByteBuffer_Append(&broken, "x", 1), kByteBufferNoMemory);
}

// Assign replaces the content, so its growth ignores the old size: n at or above the capacity
// gives n + 10. Three bytes into a capacity of 3 make 13, where Append's rule would make 16.
TEST(ByteBufferAssignTest, Cases) {
  struct Case {
    int32_t capacity;
    std::string before;
    std::string bytes;
    // Kept apart from `bytes` so that a case can pass 0 or a negative count with a valid pointer.
    int32_t n;
    std::string after;
    int32_t capacityAfter;
  } cases[] = {
      {16, "old content", "new", 3, "new", 16},
      {3, "", "abc", 3, "abc", 13},            // n at least the capacity: n + 10
      {0, "", "abcdef", 6, "abcdef", 16},
      {16, "old", "abc", 0, "", 16},           // n of 0: empty, 0 byte at the start
      {16, "old", "abc", -2, "", 16},
      {4, "old", "ab", 2, "ab", 4},
  };
  for (const Case& c : cases) {
    Buffer buf(c.capacity);
    if (!c.before.empty()) {
      std::memcpy(buf.b.data, c.before.data(), c.before.size());
      buf.b.length = static_cast<int32_t>(c.before.size());
    }
    EXPECT_EQ(ByteBuffer_Assign(&buf.b, c.bytes.data(), c.n), kByteBufferOk);
    EXPECT_EQ(buf.content(), c.after);
    EXPECT_EQ(buf.b.capacity, c.capacityAfter);
    // after() reads through the data pointer, so it needs a buffer that has storage.
    if (buf.b.capacity > 0) {
      EXPECT_EQ(buf.after(), 0);
    }
  }
  Buffer empty;
  EXPECT_EQ(ByteBuffer_Assign(&empty.b, "x", 0), kByteBufferOk);  // capacity 0: nothing written
  EXPECT_EQ(empty.b.data, nullptr);
  EXPECT_EQ(ByteBuffer_Assign(nullptr, "x", 1), kByteBufferOk);
}

// Unlike a refused Append, which keeps the content, a failed Assign leaves length 0. The storage
// stays at its capacity of 4.
TEST(ByteBufferAssignTest, FailedGrowthLeavesItEmpty) {
  Buffer buf(4);
  ASSERT_EQ(ByteBuffer_AssignString(&buf.b, "ab"), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_Assign(&buf.b, "x", INT32_MAX - 3), kByteBufferNoMemory);
  EXPECT_EQ(buf.b.length, 0);
  EXPECT_EQ(buf.b.capacity, 4);
}

TEST(ByteBufferAssignTest, BufferAndStringForms) {
  Buffer buf(2);
  Buffer other;
  ASSERT_EQ(ByteBuffer_AssignString(&other.b, "other text"), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_AssignBuffer(&buf.b, &other.b), kByteBufferOk);
  EXPECT_EQ(buf.content(), "other text");
  EXPECT_EQ(buf.after(), 0);
  // Itself, when the content fills the capacity: the growth moves it.
  Buffer self;
  // The 12 bytes equal the capacity, so assigning the buffer to itself must grow it, and the
  // source moves with it.
  FillExact(&self, "exactly full");
  EXPECT_EQ(ByteBuffer_AssignBuffer(&self.b, &self.b), kByteBufferOk);
  EXPECT_EQ(self.content(), "exactly full");
  EXPECT_EQ(self.after(), 0);
  // A part of itself.
  EXPECT_EQ(ByteBuffer_Assign(&self.b, self.b.data + 8, 4), kByteBufferOk);
  // The last 4 of the 12 characters, taken from offset 8, are now the whole content.
  EXPECT_EQ(self.content(), "full");

  EXPECT_EQ(ByteBuffer_AssignBuffer(&buf.b, nullptr), kByteBufferOk);
  EXPECT_EQ(buf.b.length, 0);
  // Refilled before each of the next calls, so that a length of 0 afterwards proves the call
  // emptied the buffer.
  ASSERT_EQ(ByteBuffer_AssignString(&buf.b, "abc"), kByteBufferOk);
  Buffer none;
  EXPECT_EQ(ByteBuffer_AssignBuffer(&buf.b, &none.b), kByteBufferOk);
  EXPECT_EQ(buf.b.length, 0);
  ASSERT_EQ(ByteBuffer_AssignString(&buf.b, "abc"), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_AssignString(&buf.b, ""), kByteBufferOk);
  EXPECT_EQ(buf.b.length, 0);
  ASSERT_EQ(ByteBuffer_AssignString(&buf.b, "abc"), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_AssignString(&buf.b, nullptr), kByteBufferOk);
  EXPECT_EQ(buf.b.length, 0);
}

// Trims space and the characters 0x09 to 0x0d at both ends and leaves inner ones. The neighbours
// 0x08 and 0x0e stay. A 0 byte is content and ends the trimming: "a", 0, space becomes two bytes
// long.
TEST(ByteBufferTrimTest, Cases) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  abc  ", "abc"},  {" \t \t", ""},          {"abc", "abc"},     {"\r\nx y\v\f", "x y"},
      {"\x0e" "a", "\x0e" "a"}, {"a\x08", "a\x08"}, {"   z", "z"},      {"z   ", "z"},
      {" ", ""},           {std::string("a\0 ", 3), std::string("a\0", 2)},
  };
  for (const Case& c : cases) {
    // Both in a roomy buffer and in one whose storage is exactly the content.
    Buffer roomy(64);
    ASSERT_EQ(ByteBuffer_Assign(&roomy.b, c.in.data(), static_cast<int32_t>(c.in.size())),
              kByteBufferOk);
    EXPECT_EQ(ByteBuffer_Trim(&roomy.b), kByteBufferOk);
    EXPECT_EQ(roomy.content(), c.out) << "[" << c.in << "]";
    EXPECT_EQ(roomy.after(), 0);
    Buffer exact;
    // With no spare byte in the storage, the terminator finds room only if something was trimmed
    // or the buffer grows.
    FillExact(&exact, c.in);
    EXPECT_EQ(ByteBuffer_Trim(&exact.b), kByteBufferOk);
    EXPECT_EQ(exact.content(), c.out) << "[" << c.in << "]";
    EXPECT_EQ(exact.after(), 0);
  }
}

TEST(ByteBufferTrimTest, FullBufferWithNothingToTrimGrowsByOne) {
  Buffer exact;
  FillExact(&exact, "abc");
  EXPECT_EQ(exact.b.capacity, 3);
  EXPECT_EQ(ByteBuffer_Trim(&exact.b), kByteBufferOk);
  // Grows by just the terminator's byte, without the extra 10 that Append and Assign add.
  EXPECT_EQ(exact.b.capacity, 4);
  EXPECT_EQ(exact.content(), "abc");
  EXPECT_EQ(exact.after(), 0);
  // NULL and empty buffers are left alone.
  EXPECT_EQ(ByteBuffer_Trim(nullptr), kByteBufferOk);
  Buffer empty;
  EXPECT_EQ(ByteBuffer_Trim(&empty.b), kByteBufferOk);
  EXPECT_EQ(empty.b.data, nullptr);
}

TEST(ByteBufferCStringTest, Cases) {
  Buffer buf(8);
  ASSERT_EQ(ByteBuffer_AssignString(&buf.b, "text"), kByteBufferOk);
  buf.b.data[4] = 'X';  // the terminator is written again
  char* s = ByteBuffer_CString(&buf.b);
  // The result is the buffer's own storage and not a copy, so it must not be freed separately.
  EXPECT_EQ(s, reinterpret_cast<char*>(buf.b.data));
  EXPECT_STREQ(s, "text");
  EXPECT_EQ(buf.b.capacity, 8);

  Buffer exact;
  FillExact(&exact, "full!");
  s = ByteBuffer_CString(&exact.b);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "full!");
  EXPECT_EQ(exact.b.capacity, 6);  // grew by one for the 0 byte
  EXPECT_EQ(exact.b.length, 5);

  // A length of 0 frees the buffer and gives NULL.
  Buffer empty(16);
  // Even a capacity of 16 is given up here, so an empty buffer yields NULL and not an empty
  // string.
  EXPECT_EQ(ByteBuffer_CString(&empty.b), nullptr);
  EXPECT_EQ(empty.b.data, nullptr);
  EXPECT_EQ(empty.b.capacity, 0);
  EXPECT_EQ(ByteBuffer_CString(nullptr), nullptr);
}

TEST(ByteBufferOpsTest, SwapCompareDupCopyOut) {
  Buffer a, b;
  ASSERT_EQ(ByteBuffer_AssignString(&a.b, "first"), kByteBufferOk);
  ASSERT_EQ(ByteBuffer_AssignString(&b.b, "second one"), kByteBufferOk);
  // Plain copies of the structs, used to compare pointers and sizes; they own nothing.
  const ByteBuffer beforeA = a.b, beforeB = b.b;
  ByteBuffer_Swap(&a.b, &b.b);
  // The data pointers change places, which shows that the swap copies no content.
  EXPECT_EQ(a.b.data, beforeB.data);
  EXPECT_EQ(a.b.length, beforeB.length);
  EXPECT_EQ(a.b.capacity, beforeB.capacity);
  EXPECT_EQ(b.b.data, beforeA.data);
  ByteBuffer_Swap(&a.b, nullptr);
  EXPECT_EQ(a.content(), "second one");

  EXPECT_EQ(ByteBuffer_CompareNoCase(&a.b, "SECOND ONE", 10), 0);
  // When one text is the start of the other, the shorter sorts first: 10 characters against 11 is
  // negative, against 6 positive.
  EXPECT_LT(ByteBuffer_CompareNoCase(&a.b, "SECOND ONES", 11), 0);
  EXPECT_GT(ByteBuffer_CompareNoCase(&a.b, "SECOND", 6), 0);
  EXPECT_EQ(ByteBuffer_CompareNoCase(nullptr, "", 0), 0);

  char* dup = ByteBuffer_Dup(&a.b);
  ASSERT_NE(dup, nullptr);
  EXPECT_STREQ(dup, "second one");
  // The copy has storage of its own, which the caller releases with free().
  EXPECT_NE(reinterpret_cast<uint8_t*>(dup), a.b.data);
  std::free(dup);
  Buffer empty;
  EXPECT_EQ(ByteBuffer_Dup(&empty.b), nullptr);
  EXPECT_EQ(ByteBuffer_Dup(nullptr), nullptr);

  // The output needs room for the 10 characters and a NUL. Size 11 is just enough and returns 10,
  // the length without the NUL; size 10 copies nothing and returns 0 instead of cutting the text.
  struct CopyCase {
    int32_t size;
    int32_t result;
  } copies[] = {{11, 10}, {12, 10}, {10, 0}, {0, 0}, {-1, 0}};
  for (const CopyCase& c : copies) {
    char out[16];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(ByteBuffer_CopyOut(&a.b, out, c.size), c.result) << c.size;
    if (c.result > 0) {
      EXPECT_STREQ(out, "second one");
      // Text and NUL take positions 0 to 10, so the fill character at 11 must survive.
      EXPECT_EQ(out[11], '#');
    } else {
      EXPECT_EQ(out[0], '#');
    }
  }
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(ByteBuffer_CopyOut(&empty.b, out, 4), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(ByteBuffer_CopyOut(nullptr, out, 4), 0);
  EXPECT_EQ(ByteBuffer_CopyOut(&a.b, nullptr, 100), 0);
}

// The whole content must be decimal digits; a sign, a space or a letter makes the result 0, so 0
// alone does not tell a bad number from a real zero. Large values wrap modulo 2^32: 4294967297
// gives 1.
TEST(ByteBufferOpsTest, ToUInt) {
  struct Case {
    std::string text;
    uint32_t value;
  } cases[] = {
      {"0", 0},          {"42", 42},  {"007", 7},           {"4294967295", 4294967295u},
      {"4294967296", 0},                // modulo 2^32
      {"4294967297", 1}, {"12a", 0},  {" 12", 0},           {"-1", 0},
      {"+1", 0},         {"", 0},     {std::string("1\0", 2), 0},
  };
  for (const Case& c : cases) {
    Buffer buf;
    // Appended by length, so that the case with a 0 byte after the "1" keeps that byte and is
    // rejected as a non-digit.
    ASSERT_EQ(ByteBuffer_Append(&buf.b, c.text.data(), static_cast<int32_t>(c.text.size())),
              kByteBufferOk);
    EXPECT_EQ(ByteBuffer_ToUInt(&buf.b), c.value) << c.text;
  }
  EXPECT_EQ(ByteBuffer_ToUInt(nullptr), 0u);
}

}  // namespace
}  // namespace apkscan
