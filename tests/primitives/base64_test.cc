#include "primitives/base64.h"

#include <openssl/base64.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using apkscan_test::ToHex;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n) {
  Bytes v(n);
  uint32_t x = 77;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 20);
  }
  return v;
}

std::string Encode(const Bytes& in) {
  std::string out(in.size() / 3 * 4 + 8, '\x7f');
  static const uint8_t kEmpty = 0;  // an empty vector's data() may be NULL, which writes no NUL
  const int32_t n = Base64Encode(in.empty() ? &kEmpty : in.data(), static_cast<int32_t>(in.size()), &out[0],
                                 static_cast<int32_t>(out.size()));
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes Decode(const std::string& text) {
  Bytes out;
  Base64DecodeStringToVector(text, &out);
  return out;
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// RFC 4648, section 10.
TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Encode(B(plain)), text);
    EXPECT_EQ(Str(Decode(text)), plain);
  }
}

// Every length to 200 bytes of every byte value against BoringSSL's encoder,
// and back.
TEST(Base64Test, MatchesReferenceEncoderAndRoundTrips) {
  const Bytes data = Pattern(200);
  for (size_t len = 0; len <= data.size(); ++len) {
    const Bytes in(data.begin(), data.begin() + static_cast<long>(len));
    size_t refLength = 0;
    ASSERT_TRUE(EVP_EncodedLength(&refLength, len));
    std::string ref(refLength, '\0');
    const size_t n = EVP_EncodeBlock(reinterpret_cast<uint8_t*>(&ref[0]), in.data(), len);
    ref.resize(n);
    ASSERT_EQ(Encode(in), ref) << "length " << len;
    ASSERT_EQ(ToHex(Decode(ref)), ToHex(in)) << "length " << len;
  }
}

// The capacity rule, with sentinel bytes to show what was written.
struct CapacityCase {
  const char* name;
  size_t sourceLength;
  int32_t capacity;
  int32_t result;
  size_t written;  // characters written
  bool nul;        // a NUL right after them
};

TEST(Base64Test, EncodeCapacityRule) {
  const CapacityCase cases[] = {
      {"20 bytes, capacity 41", 20, 41, 28, 28, true},
      {"20 bytes, capacity 28", 20, 28, 28, 28, false},
      {"3 bytes, capacity 4", 3, 4, 4, 4, false},
      {"3 bytes, capacity 5", 3, 5, 4, 4, true},
      {"6 bytes, capacity 7", 6, 7, 8, 4, false},
      {"4 bytes, capacity 7 (tail does not fit)", 4, 7, 8, 4, false},
      {"4 bytes, capacity 3", 4, 3, 8, 0, false},
      {"3 bytes, capacity 0", 3, 0, 4, 0, false},
      {"3 bytes, negative capacity", 3, -5, 4, 0, false},
      {"length 0, capacity 1", 0, 1, 0, 0, true},
      {"length 0, capacity 0", 0, 0, 0, 0, false},
  };
  const Bytes data = Pattern(30);
  const std::string full = Encode(data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out(64, '\x7f');
    EXPECT_EQ(Base64Encode(data.data(), static_cast<int32_t>(c.sourceLength), &out[0], c.capacity), c.result);
    const std::string expected = Encode(Bytes(data.begin(), data.begin() + static_cast<long>(c.sourceLength)));
    EXPECT_EQ(out.substr(0, c.written), expected.substr(0, c.written));
    EXPECT_EQ(out[c.written], c.nul ? '\0' : '\x7f');
    for (size_t i = c.written + 1; i < out.size(); ++i) ASSERT_EQ(out[i], '\x7f') << i;
  }
}

TEST(Base64Test, EncodeNullAndSizeQueries) {
  const Bytes data = Pattern(20);
  EXPECT_EQ(Base64Encode(data.data(), 20, nullptr, 100), 28);  // NULL output counts as capacity 0
  EXPECT_EQ(Base64Encode(data.data(), -3, nullptr, 0), 0);
  char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(Base64Encode(nullptr, 20, out, 8), 0);
  EXPECT_EQ(out[0], 'x');  // a NULL source writes nothing
  EXPECT_EQ(Base64Encode(data.data(), -1, out, 8), 0);
  EXPECT_EQ(out[0], '\0');
}

// A source whose text length cannot be counted in 32 bits is refused before
// anything is read (the source here is 4 bytes).
TEST(Base64Test, EncodeAbsurdLengthIsRefusedWithoutReading) {
  const uint8_t tiny[4] = {1, 2, 3, 4};
  char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(Base64Encode(tiny, INT32_MAX, out, 8), 0);
  EXPECT_EQ(Base64Encode(tiny, INT32_MAX / 4 * 3 + 1, nullptr, 0), 0);
  EXPECT_EQ(out[0], 'x');
  // The largest countable source still gets its size.
  EXPECT_EQ(Base64Encode(tiny, INT32_MAX / 4 * 3, nullptr, 0), INT32_MAX / 4 * 4);
}

TEST(Base64Test, DecodeStopsAndSkips) {
  const std::string unbroken = Encode(Pattern(100));
  std::string broken;
  for (size_t i = 0; i < unbroken.size(); i += 19) broken += unbroken.substr(i, 19) + "\r\n";
  EXPECT_EQ(Decode(broken), Decode(unbroken));
  EXPECT_EQ(Decode(" \tZm\v9v\f Y\nm Fy\r"), B("foobar"));  // whitespace inside groups too

  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"Zm9vYmFy=Zm9v", "foobar"},  // stops at the first "="
      {"Zm9vYg==Zm9v", "foob"},
      {"Zm9vYmE-Zm9v", "fooba"},    // "-" ends it; the 3-character group gives 2 bytes
      {"Zm9vY_mFy", "foo"},         // "_" ends it after one character: no byte
      {"Zm9vYmFyZ", "foobar"},      // a trailing single character yields nothing
      {"Zm9vYm", "foob"},           // 2 characters give 1 byte, no padding needed
      {"Zg=x", "f"},                // the count of "=" is not checked
      {"Zh==", "f"},                // nor the unused low bits
      {"=Zm9v", ""},
      {"*", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(Decode(c.text)), c.plain) << c.text;

  // A NUL byte ends the text as well.
  const std::string withNul("Zm9v\0Zm9v", 9);
  EXPECT_EQ(Str(Decode(withNul)), "foo");
}

TEST(Base64Test, DecodeCapacityRule) {
  uint8_t out[16];
  auto reset = [&] { std::memset(out, 0x7f, sizeof(out)); };

  reset();
  EXPECT_EQ(Base64Decode("Zm9v", 4, out, 2), 3);  // the group does not fit: nothing stored
  EXPECT_EQ(out[0], 0x7f);
  EXPECT_EQ(out[1], 0x7f);

  reset();
  EXPECT_EQ(Base64Decode("Zm9v", 4, out, 3), 3);  // fits exactly: no NUL
  EXPECT_EQ(Str(Bytes(out, out + 3)), "foo");
  EXPECT_EQ(out[3], 0x7f);

  reset();
  EXPECT_EQ(Base64Decode("Zm9v", 4, out, 4), 3);  // room for the NUL
  EXPECT_EQ(out[3], 0);

  reset();
  EXPECT_EQ(Base64Decode("Zm9vYmE=", 8, out, 4), 5);  // first group only; the flushed pair does not fit
  EXPECT_EQ(Str(Bytes(out, out + 3)), "foo");
  EXPECT_EQ(out[3], 0x7f);

  reset();
  EXPECT_EQ(Base64Decode("Zm9vYmE=", 8, out, 5), 5);
  EXPECT_EQ(Str(Bytes(out, out + 5)), "fooba");
  EXPECT_EQ(out[5], 0x7f);

  reset();
  EXPECT_EQ(Base64Decode("Zm9v", 4, out, -1), 3);
  EXPECT_EQ(Base64Decode("Zm9v", 4, nullptr, 16), 3);  // size query
  EXPECT_EQ(out[0], 0x7f);

  EXPECT_EQ(Base64Decode(nullptr, 4, out, 16), 0);
  EXPECT_EQ(out[0], 0x7f);
  EXPECT_EQ(Base64Decode("Zm9v", 0, out, 16), 0);
  EXPECT_EQ(out[0], 0);
  reset();
  EXPECT_EQ(Base64Decode("Zm9v", -4, out, 0), 0);
  EXPECT_EQ(out[0], 0x7f);
}

TEST(Base64Test, VectorForms) {
  Bytes v = {1, 2, 3};
  EXPECT_EQ(Base64DecodeToVector(nullptr, 4, &v), 0);
  EXPECT_TRUE(v.empty());
  v = {1, 2, 3};
  EXPECT_EQ(Base64DecodeToVector("Zm9v", 0, &v), 0);
  EXPECT_TRUE(v.empty());
  v = {1, 2, 3};
  EXPECT_EQ(Base64DecodeStringToVector("", &v), 0);
  EXPECT_TRUE(v.empty());

  v = {1, 2, 3};
  EXPECT_EQ(Base64DecodeToVector("Zm9vYmE=trailing", 16, &v), 5);
  EXPECT_EQ(Str(v), "fooba");
  EXPECT_EQ(Base64DecodeStringToVector("Zm9vYmFy", &v), 6);
  EXPECT_EQ(Str(v), "foobar");

  // A length the signed decoder cannot take is refused before it is read.
  v = {1};
  EXPECT_EQ(Base64DecodeToVector("Zm9v", UINT32_MAX, &v), 0);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(Base64DecodeToVector("Zm9v", 0x80000000u, &v), 0);
  EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace apkscan
