/*
 * Tests ScanBer, ConvertBerToDer and BerToDer on fixture blocks, on fixture trees rewritten in
 * BER, and on short hex strings. Scan, Convert and RunStep each wrap one of those functions: they
 * copy the block into a vector of its own, read it through a CBS and check the function's outputs
 * before freeing what it allocated. The tables of BER and DER forms go through CheckForms, which
 * runs each row through the direct conversion and through BerToDer. The two differ on purpose:
 * ConvertBerToDer normalizes whatever valid BER it is given, while BerToDer makes a copy just when
 * some element has an indefinite length. IsDer judges the results with BoringSSL's reader, so the
 * converter is not its own judge.
 */
#include "package/signature/ber_to_der.h"

#include <gtest/gtest.h>
#include <openssl/mem.h>

#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/package/signature/ber_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::BerNode;
using apkscan_test::Hex;
using apkscan_test::ToHex;

std::string DataPath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/../package/signature/data/" + name;
}

// The check for emptiness matters because an empty block is valid input that converts to itself,
// so a fixture that could not be read might otherwise pass. It is an EXPECT since ASSERT cannot be
// used in a function that returns a value; the caller goes on with the empty vector.
std::vector<uint8_t> ReadData(const std::string& name) {
  std::vector<uint8_t> bytes = apkscan_test::ReadFileBytes(DataPath(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The CBS only borrows the bytes of the local copy, which is fine here because the result is a
// plain enum that refers to nothing in it.
BerScanResult Scan(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> exact(block);  // exact size, for the sanitizers
  CBS cbs;
  CBS_init(&cbs, exact.data(), exact.size());
  return ScanBer(&cbs);
}

// ConvertBerToDer, with false for malformed input.
bool Convert(const std::vector<uint8_t>& block, std::vector<uint8_t>* der) {
  std::vector<uint8_t> exact(block);
  CBS cbs;
  CBS_init(&cbs, exact.data(), exact.size());
  // Both outputs start with junk values, so the checks for nullptr and 0 after a failure show that
  // ConvertBerToDer resets them itself and does not merely leave them alone.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  size_t length = 99;
  const int ok = ConvertBerToDer(&cbs, &data, &length);
  // On failure the range is empty, so der is cleared and a caller that reuses one vector for
  // several conversions sees no bytes of an earlier one.
  der->assign(data, data + (ok ? length : 0));
  if (!ok) {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
  }
  OPENSSL_free(data);
  return ok == 1;
}

// What BerToDer gives for a block.
struct Step {
  // Starts at a value that is neither of the two results the tests look for, 1 for success and 0
  // for malformed input.
  int result = -1;
  bool copied = false;     // *out_storage was set
  bool unchanged = false;  // *out read the block itself
  std::vector<uint8_t> read;
};

// Runs BerToDer and turns its pointers into plain values, because the block copy and the storage
// are both gone when this returns. The bytes behind out must be copied into read before
// OPENSSL_free, as out may point into storage.
Step RunStep(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> exact(block);
  CBS in;
  CBS_init(&in, exact.data(), exact.size());
  // A CBS is just a pointer and a length, so this copy is a full snapshot to compare the input
  // with afterwards.
  const CBS before = in;
  CBS out;
  // Starts non-null so that copied comes out false only if BerToDer itself sets the pointer to
  // nullptr when it makes no copy.
  uint8_t* storage = reinterpret_cast<uint8_t*>(1);
  Step s;
  s.result = BerToDer(&in, &out, &storage);
  EXPECT_EQ(CBS_data(&in), CBS_data(&before));  // not advanced
  EXPECT_EQ(CBS_len(&in), CBS_len(&before));
  s.copied = storage != nullptr;
  // Compares addresses, not contents: a copy with equal bytes would not count as unchanged.
  s.unchanged = CBS_data(&out) == exact.data() && CBS_len(&out) == exact.size();
  s.read.assign(CBS_data(&out), CBS_data(&out) + CBS_len(&out));
  if (s.copied) {
    EXPECT_EQ(CBS_data(&out), storage);
  }
  // Malformed input must leave nothing to read and nothing to free, so a caller that goes on
  // regardless finds an empty CBS.
  if (s.result == 0) {
    EXPECT_EQ(CBS_len(&out), 0u);
    EXPECT_FALSE(s.copied);
  }
  OPENSSL_free(storage);
  return s;
}

// The constructed bit lies outside both masks, so it does not affect the answer. Number 29 is left
// out of the range 18 to 28 and 30 because CHARACTER STRING is a structured type whose constructed
// form is normal in DER.
bool IsStringType(unsigned tag) {
  if ((tag & CBS_ASN1_CLASS_MASK) != CBS_ASN1_UNIVERSAL) return false;
  const unsigned n = tag & CBS_ASN1_TAG_NUMBER_MASK;
  return n == 3 || n == 4 || n == 7 || n == 12 || (n >= 18 && n <= 28) || n == 30;
}

// DER as BoringSSL's strict reader sees it (definite minimal lengths), with
// every string primitive and every BIT STRING's unused bits zero; checked
// without the code under test.
bool IsDer(CBS in, int depth = 0) {
  // Bounds the recursion; anything nested deeper counts as not DER. The CBS is taken by value, so
  // walking it does not advance the caller's.
  if (depth > 200) return false;
  while (CBS_len(&in) > 0) {
    CBS element;
    unsigned tag = 0;
    size_t header = 0;
    // The BoringSSL call refuses indefinite and non-minimal lengths and returns the element with
    // its header, which the skip then removes so that the checks below see the contents alone.
    if (!CBS_get_any_asn1_element(&in, &element, &tag, &header) || !CBS_skip(&element, header)) return false;
    if ((tag & CBS_ASN1_CONSTRUCTED) != 0) {
      // A constructed string is refused before its segments are looked at, even when each segment
      // would be DER by itself.
      if (IsStringType(tag & ~CBS_ASN1_CONSTRUCTED) || !IsDer(element, depth + 1)) return false;
    } else if (tag == CBS_ASN1_BITSTRING && !CBS_is_valid_asn1_bitstring(&element)) {
      return false;
    }
  }
  return true;
}

bool IsDerBytes(const std::vector<uint8_t>& bytes) {
  CBS cbs;
  CBS_init(&cbs, bytes.data(), bytes.size());
  return IsDer(cbs);
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& unit, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// n SEQUENCEs, each inside the previous one, around `inner`.
std::vector<uint8_t> Nested(int n, const std::vector<uint8_t>& inner, bool indefinite) {
  std::vector<uint8_t> out = inner;
  // Builds from the inside out. With n = 2 and inner 05 00, the definite form grows to 30 02 05 00
  // and then 30 04 30 02 05 00; the indefinite form ends as 30 80 30 80 05 00 00 00 00 00. With n
  // = 0 the result is inner itself.
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> wrapped;
    apkscan_test::ber_detail::PutElement(&wrapped, 0x30,
                                         indefinite ? BerNode::Length::kIndefinite : BerNode::Length::kMinimal, out);
    out = wrapped;
  }
  return out;
}

const char* const kDerFixtures[] = {"one.p7s",       "chain3.p7b",          "twelve.p7b",         "jarsigner.p7s",
                                    "nocerts.p7s",   "ber_as_der.p7s",      "fixture_basic.rsa",  "fixture_chain.rsa"};

TEST(BerToDer, DerBlocksAreReadUnchangedAndConvertToThemselves) {
  for (const char* name : kDerFixtures) {
    const std::vector<uint8_t> block = ReadData(name);
    EXPECT_EQ(Scan(block), BerScanResult::kNoIndefiniteLength) << name;
    const Step s = RunStep(block);
    EXPECT_EQ(s.result, 1) << name;
    EXPECT_FALSE(s.copied) << name;
    EXPECT_TRUE(s.unchanged) << name;
    // The conversion itself, forced: a DER block is its own DER form.
    std::vector<uint8_t> der;
    ASSERT_TRUE(Convert(block, &der)) << name;
    EXPECT_EQ(der, block) << name;
    // Also tests the checker: if IsDer refused real DER, its verdict on converted blocks would
    // mean nothing.
    EXPECT_TRUE(IsDerBytes(block)) << name;
  }
}

TEST(BerToDer, OpensslsStreamedBlockConvertsToOpensslsDerForm) {
  // ber.p7s (openssl smime -stream: indefinite lengths and a constructed
  // OCTET STRING) and ber_as_der.p7s (openssl pkcs7 -outform DER of it).
  const std::vector<uint8_t> ber = ReadData("ber.p7s");
  EXPECT_EQ(Scan(ber), BerScanResult::kIndefiniteLength);
  const Step s = RunStep(ber);
  EXPECT_EQ(s.result, 1);
  EXPECT_TRUE(s.copied);
  EXPECT_EQ(s.read, ReadData("ber_as_der.p7s"));
}

// The expected output is the original file, byte for byte. That works because the trees are parsed
// from DER and only the form of lengths and strings is changed, not the values.
TEST(BerToDer, FixtureBlocksWrittenInBerRoundTripToTheirDerBytes) {
  for (const char* name : {"fixture_basic.rsa", "fixture_chain.rsa", "one.p7s", "twelve.p7b"}) {
    const std::vector<uint8_t> der = ReadData(name);
    struct Variant {
      const char* what;
      bool indefinite, fourOctets, split;
    };
    const Variant variants[] = {
        {"every constructed element indefinite", true, false, false},
        {"every string split into segments, the outer element indefinite", false, false, true},
        {"every length in four octets, the outer element indefinite", false, true, false},
        {"all of it", true, true, true},
    };
    for (const Variant& v : variants) {
      // Parsed afresh for each variant, since the edits below change the tree in place and would
      // otherwise pile up.
      BerNode tree = apkscan_test::ParseDer(der);
      apkscan_test::ForEachNode(&tree, [&](BerNode* n) {
        if (v.fourOctets) n->length = BerNode::Length::kFourOctets;
        // WriteBer cuts the contents at size * i / 3, so 8 octets become segments of 2, 3 and 3.
        // Contents shorter than three octets give some empty segments, which have to join
        // correctly too.
        if (v.split && !n->constructed() && apkscan_test::IsUniversalStringType(n->identifier)) n->segments = 3;
        // Must come last: it reads the segments set just above and overrides the four-octet form.
        // With all flags on, constructed nodes and split strings end up indefinite while other
        // primitives keep four octets. A primitive that is not split is left out because an
        // indefinite length on it would be malformed.
        if (v.indefinite && (n->constructed() || n->segments > 0)) n->length = BerNode::Length::kIndefinite;
      });
      // The split and four-octet variants contain no indefinite length of their own. Without this
      // one BerToDer would hand the block back as it is and the comparison with the DER bytes
      // would fail.
      tree.length = BerNode::Length::kIndefinite;
      const std::vector<uint8_t> ber = apkscan_test::WriteBer(tree);
      // Guards against a variant that changes nothing and so would test nothing.
      ASSERT_NE(ber, der);
      EXPECT_EQ(Scan(ber), BerScanResult::kIndefiniteLength) << name << ": " << v.what;
      const Step s = RunStep(ber);
      EXPECT_EQ(s.result, 1) << name << ": " << v.what;
      EXPECT_TRUE(s.copied) << name << ": " << v.what;
      EXPECT_EQ(s.read, der) << name << ": " << v.what;
    }
  }
}

// An empty der string is a real expectation, namely success with no output, and differs from
// nullptr.
struct FormCase {
  const char* what;
  const char* ber;
  const char* der;  // nullptr: malformed
};

// A malformed row must be refused by both paths, including rows with no indefinite length, where
// BerToDer would have had nothing to convert.
void CheckForms(const FormCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const FormCase& c = cases[i];
    const std::vector<uint8_t> ber = Hex(c.ber);
    std::vector<uint8_t> der;
    const bool ok = Convert(ber, &der);
    if (c.der == nullptr) {
      EXPECT_FALSE(ok) << c.what << ": gave " << ToHex(der);
      EXPECT_EQ(RunStep(ber).result, 0) << c.what;
      continue;
    }
    // A failed ASSERT leaves CheckForms only: the remaining rows are skipped, but the calling test
    // carries on after the call.
    ASSERT_TRUE(ok) << c.what;
    EXPECT_EQ(ToHex(der), ToHex(Hex(c.der))) << c.what;
    // The copy is DER, and a fixed point of the conversion.
    EXPECT_TRUE(IsDerBytes(der)) << c.what;
    std::vector<uint8_t> again;
    EXPECT_TRUE(Convert(der, &again)) << c.what;
    EXPECT_EQ(again, der) << c.what;
    EXPECT_EQ(Scan(der), BerScanResult::kNoIndefiniteLength) << c.what;
    // Through the step: a copy exactly when the input has an indefinite length.
    const Step s = RunStep(ber);
    EXPECT_EQ(s.result, 1) << c.what;
    // For 30 81 03 02 01 05, Convert gives the five octets 30 03 02 01 05, yet BerToDer must
    // return the original six, as no length in it is indefinite.
    const bool indefinite = Scan(ber) == BerScanResult::kIndefiniteLength;
    EXPECT_EQ(s.copied, indefinite) << c.what;
    EXPECT_EQ(s.read, indefinite ? der : ber) << c.what;
  }
}

TEST(ConvertBerToDer, LengthsBecomeDefiniteAndMinimal) {
  // In the row that mixes length forms, 81 01, 84 00 00 00 01 and 82 00 00 all shrink to one
  // octet. The children then take 3, 3 and 2 octets, which gives the outer length 08: a parent's
  // length can be known only after its children have been rewritten.
  const FormCase cases[] = {
      {"indefinite", "30 80 02 01 01 00 00", "30 03 02 01 01"},
      {"indefinite inside indefinite", "30 80 30 80 00 00 00 00", "30 02 30 00"},
      {"indefinite inside definite", "30 06 30 80 05 00 00 00", "30 04 30 02 05 00"},
      {"indefinite [0] and SET", "A0 80 31 80 05 00 00 00 00 00", "A0 04 31 02 05 00"},
      {"non-minimal lengths beside an indefinite one",
       "30 80 02 81 01 05 04 84 00 00 00 01 AA 31 82 00 00 00 00", "30 08 02 01 05 04 01 AA 31 00"},
      {"non-minimal length alone (valid BER, nothing to convert)", "30 81 03 02 01 05", "30 03 02 01 05"},
      {"a length of three octets for zero", "30 83 00 00 00", "30 00"},
      {"every top-level element", "30 80 00 00 05 00 30 81 00", "30 00 05 00 30 00"},
      {"empty block", "", ""},
  };
  CheckForms(cases, sizeof(cases) / sizeof(cases[0]));
  // A long indefinite element gets the minimal long form.
  const std::vector<uint8_t> content = Repeat(Hex("05 00"), 150);
  // The 150 NULLs make 300 octets, 0x012C, which is too many for one length octet. The header must
  // therefore be 30 82 01 2C, the four octets added to the content size below.
  std::vector<uint8_t> ber = Hex("30 80");
  ber.insert(ber.end(), content.begin(), content.end());
  ber.insert(ber.end(), {0, 0});
  std::vector<uint8_t> der;
  ASSERT_TRUE(Convert(ber, &der));
  EXPECT_EQ(ToHex(std::vector<uint8_t>(der.begin(), der.begin() + 3)), "30 82 01");
  EXPECT_EQ(der.size(), 4 + content.size());
}

TEST(ConvertBerToDer, ConstructedStringsOfEveryTypeBecomePrimitive) {
  // Segments are flattened at any nesting: in the row with constructed segments, AA comes from an
  // indefinite inner string, BB from a definite one and the last segment adds nothing, leaving 04
  // 02 AA BB. Under the tag A4 the type is unknown, so just the length is rewritten and the
  // segments stay separate elements.
  const FormCase cases[] = {
      {"OCTET STRING, indefinite", "24 80 04 02 AA BB 04 01 CC 00 00", "04 03 AA BB CC"},
      {"OCTET STRING, definite inside indefinite", "30 80 24 06 04 01 AA 04 01 BB 00 00", "30 04 04 02 AA BB"},
      {"segments themselves constructed", "24 80 24 80 04 01 AA 00 00 24 03 04 01 BB 04 00 00 00",
       "04 02 AA BB"},
      {"no segments", "24 80 00 00", "04 00"},
      {"a segment that is not an OCTET STRING", "24 80 04 01 AA 03 02 00 BB 00 00", nullptr},
      {"a segment that is a SEQUENCE", "24 80 30 00 00 00", nullptr},
      {"a segment without its end-of-contents", "24 80 24 80 04 01 AA 00 00", nullptr},
      {"character string: segments are OCTET STRINGs (X.690 8.23.5)", "2C 80 04 01 41 04 01 42 00 00",
       "0C 02 41 42"},
      {"character string whose segments carry its own tag", "2C 80 0C 01 41 00 00", nullptr},
      {"a string with an implicit tag is not known to be a string", "A4 80 04 01 AA 04 01 BB 00 00",
       "A4 06 04 01 AA 04 01 BB"},
      {"a constructed string with no indefinite length anywhere (valid BER)", "24 06 04 01 AA 04 01 BB",
       "04 02 AA BB"},
  };
  CheckForms(cases, sizeof(cases) / sizeof(cases[0]));
  // Every universal string type.
  for (unsigned number : {4u, 7u, 12u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u, 30u}) {
    // One primitive segment holding 41 and one constructed segment holding 42 must join to 41 42
    // under the type's own number. BIT STRING, number 3, is missing from the list because its
    // segments are BIT STRINGs with a count octet.
    const std::vector<uint8_t> ber = {static_cast<uint8_t>(0x20 | number), 0x80, 0x04, 0x01, 0x41,
                                      0x24, 0x80, 0x04, 0x01, 0x42, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> der;
    ASSERT_TRUE(Convert(ber, &der)) << number;
    EXPECT_EQ(der, (std::vector<uint8_t>{static_cast<uint8_t>(number), 0x02, 0x41, 0x42})) << number;
  }
  // Types that are not strings stay constructed (SEQUENCE, SET, EXTERNAL,
  // EMBEDDED PDV, CHARACTER STRING: segments are elements like any other).
  for (unsigned number : {8u, 11u, 16u, 17u, 29u}) {
    // Here 04 01 41 is an ordinary child, so the constructed bit stays and the length is 3, the
    // whole child rather than its one content octet.
    const std::vector<uint8_t> ber = {static_cast<uint8_t>(0x20 | number), 0x80, 0x04, 0x01, 0x41, 0x00, 0x00};
    std::vector<uint8_t> der;
    ASSERT_TRUE(Convert(ber, &der)) << number;
    EXPECT_EQ(der, (std::vector<uint8_t>{static_cast<uint8_t>(0x20 | number), 0x03, 0x04, 0x01, 0x41})) << number;
  }
}

TEST(ConvertBerToDer, BitStringSegmentsAreJoinedWithTheirUnusedBits) {
  // The result carries a single count octet, taken from the last segment, and earlier segments
  // must have a count of 0. Segments 00 AA and 04 BF join to 04 AA B0: four unused bits are
  // cleared, so BF becomes B0. A count above 7, or one above 0 with no octet after it, is
  // malformed. A string with no segments still needs its count octet, hence 03 01 00.
  const FormCase cases[] = {
      {"two segments, the count of the last", "23 80 03 02 00 AA 03 02 04 B0 00 00", "03 03 04 AA B0"},
      {"unused bits set to zero", "23 80 03 02 00 AA 03 02 04 BF 00 00", "03 03 04 AA B0"},
      {"definite inside indefinite", "30 80 23 08 03 02 00 AA 03 02 01 FF 00 00", "30 05 03 03 01 AA FE"},
      {"nested segments", "23 80 23 80 03 02 00 01 00 00 03 02 00 02 23 04 03 02 07 80 00 00",
       "03 04 07 01 02 80"},
      {"an empty last segment", "23 80 03 02 00 AA 03 01 00 00 00", "03 02 00 AA"},
      {"no segments", "23 80 00 00", "03 01 00"},
      {"only empty segments", "23 80 03 01 00 03 01 00 00 00", "03 01 00"},
      {"unused bits before the last segment", "23 80 03 02 04 A0 03 02 00 BB 00 00", nullptr},
      {"unused bits before an empty last segment", "23 80 03 02 04 A0 03 01 00 00 00", nullptr},
      {"a segment without its count octet", "23 80 03 00 00 00", nullptr},
      {"a count of 8", "23 80 03 02 08 00 00 00", nullptr},
      {"unused bits and no octet", "23 80 03 01 03 00 00", nullptr},
      {"an OCTET STRING segment", "23 80 04 01 AA 00 00", nullptr},
      {"primitive BIT STRING in a converted block: unused bits cleared", "30 80 03 02 07 FF 00 00",
       "30 04 03 02 07 80"},
      {"primitive BIT STRING in a converted block: no count octet", "30 80 03 00 00 00", nullptr},
      {"primitive BIT STRING in a converted block: count of 9", "30 80 03 02 09 00 00 00", nullptr},
  };
  CheckForms(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ConvertBerToDer, Identifiers) {
  // Identifier octets are kept as they are. In the long form each octet adds seven bits, so 81 48
  // is 1 * 128 + 72 = 200. The limit is just below 2^29: 82 80 80 80 00 is 2 * 128^4, which is one
  // too many. The number must also need the long form (31 or more) and must not start with a
  // padding octet 80.
  const FormCase cases[] = {
      {"high tag number 31", "30 80 9F 1F 01 AA 00 00", "30 04 9F 1F 01 AA"},
      {"high tag number 200, constructed, indefinite", "BF 81 48 80 02 01 01 00 00", "BF 81 48 03 02 01 01"},
      {"the largest tag number, 2^29 - 1", "30 80 DF 81 FF FF FF 7F 00 00 00", "30 07 DF 81 FF FF FF 7F 00"},
      {"application and private classes", "70 80 41 01 AA C2 00 00 00", "70 05 41 01 AA C2 00"},
      {"universal number above 30 (not a string)", "30 80 1F 1F 01 AA 00 00", "30 04 1F 1F 01 AA"},
      {"long form for a number below 31", "30 80 9F 1E 00 00 00", nullptr},
      {"long form with a leading 0x80 octet", "30 80 9F 80 7F 00 00 00", nullptr},
      {"tag number 2^29", "30 80 9F 82 80 80 80 00 00 00 00", nullptr},
      {"long form cut short", "30 80 9F 81", nullptr},
  };
  CheckForms(cases, sizeof(cases) / sizeof(cases[0]));
  // The same bad identifiers without an indefinite length around them: the scan alone must refuse
  // them, not just the conversion.
  for (const char* malformed : {"9F 1E 00", "9F 80 7F 00", "9F 82 80 80 80 00 00"}) {
    EXPECT_EQ(Scan(Hex(malformed)), BerScanResult::kMalformed) << malformed;
  }
}

TEST(ConvertBerToDer, EndOfContentsAndTagZero) {
  // The octets 00 00 are accepted only where they close an open indefinite element. In 30 80 00 00
  // 00 00 the first pair closes the SEQUENCE and the second has nothing left to close. In 30 03 30
  // 80 00 00 00 the outer contents end after 30 80 00, so the inner element finds only half of its
  // end inside its parent.
  const FormCase cases[] = {
      {"end-of-contents at the top level", "00 00", nullptr},
      {"end-of-contents after the element", "30 80 00 00 00 00", nullptr},
      {"end-of-contents inside definite contents", "30 80 30 02 00 00 00 00", nullptr},
      {"end-of-contents with a length", "30 80 00 81 00", nullptr},
      {"tag 0 with contents", "30 80 00 01 00 00 00", nullptr},
      {"constructed tag 0", "30 80 20 00 00 00", nullptr},
      {"constructed tag 0, indefinite", "30 80 20 80 00 00 00 00", nullptr},
      {"tag 0 in a definite block", "30 02 00 00", nullptr},
      {"missing end-of-contents", "30 80 02 01 01", nullptr},
      {"one end-of-contents for two", "30 80 30 80 00 00", nullptr},
      {"half an end-of-contents", "30 80 00", nullptr},
      {"an end-of-contents that runs past its definite parent", "30 03 30 80 00 00 00", nullptr},
      {"context-specific [0] is no end-of-contents", "30 80 80 00 00 00", "30 02 80 00"},
  };
  CheckForms(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ConvertBerToDer, TruncatedAndMalformedLengths) {
  // The limit on a long length is its number of octets, not its value: five zero octets are
  // refused although three, in the table of lengths, are accepted as zero. In 30 03 30 03 02 01 00
  // the inner element claims three octets where its parent has one left.
  const FormCase cases[] = {
      {"identifier only", "30", nullptr},
      {"long length cut short", "30 82 00", nullptr},
      {"contents cut short", "30 05 02 01", nullptr},
      {"child runs past its parent", "30 03 30 03 02 01 00", nullptr},
      {"half an end-of-contents after a child", "30 80 30 03 02 01 00 00", nullptr},
      {"child cut short inside definite", "30 03 02 02 01", nullptr},
      {"indefinite length on a primitive", "30 80 04 80 AA 00 00 00 00", nullptr},
      {"a length of five octets", "30 85 00 00 00 00 00", nullptr},
      {"0xFF as the first length octet", "30 FF", nullptr},
      {"trailing garbage after an indefinite element", "30 80 00 00 FF", nullptr},
      {"malformed after an element that needs conversion", "30 80 00 00 31 03 05 00", nullptr},
  };
  CheckForms(cases, sizeof(cases) / sizeof(cases[0]));
  // Every cut of a converted block inside its outer element is malformed.
  const std::vector<uint8_t> ber = ReadData("ber.p7s");
  // Starts at 1 because the empty prefix is a valid empty block and scans as kNoIndefiniteLength.
  for (size_t n = 1; n < ber.size(); ++n) {
    EXPECT_EQ(Scan(std::vector<uint8_t>(ber.begin(), ber.begin() + static_cast<long>(n))),
              BerScanResult::kMalformed)
        << n;
  }
}

TEST(ScanBer, FindsAnIndefiniteLengthAnywhere) {
  // The first element that needs conversion is followed by outer elements:
  // the finding stands.
  EXPECT_EQ(Scan(Hex("30 0A 30 80 00 00 31 04 05 00 05 00")), BerScanResult::kIndefiniteLength);
  // The indefinite element sits two levels down and is followed by a NULL at each enclosing level,
  // so a scan that let a later sibling's result replace the finding would fail here.
  EXPECT_EQ(Scan(Hex("30 0A 30 06 30 80 00 00 05 00 05 00")), BerScanResult::kIndefiniteLength);
  EXPECT_EQ(Scan(Hex("05 00 30 80 00 00 05 00")), BerScanResult::kIndefiniteLength);
  // Valid BER that needs no conversion: the block is read unchanged.
  EXPECT_EQ(Scan(Hex("30 81 03 02 01 05")), BerScanResult::kNoIndefiniteLength);
  EXPECT_EQ(Scan(Hex("30 08 24 06 04 01 AA 04 01 BB")), BerScanResult::kNoIndefiniteLength);
  EXPECT_EQ(Scan(Hex("23 04 03 02 04 A0 05 00")), BerScanResult::kNoIndefiniteLength);
  EXPECT_EQ(Scan({}), BerScanResult::kNoIndefiniteLength);
  // Malformed after an element that would need no conversion.
  EXPECT_EQ(Scan(Hex("30 81 03 02 01 05 30 05")), BerScanResult::kMalformed);
  for (const char* unchanged : {"30 81 03 02 01 05", "30 08 24 06 04 01 AA 04 01 BB", "23 04 03 02 04 A0"}) {
    // The middle block holds a constructed OCTET STRING that ConvertBerToDer would make primitive;
    // BerToDer must still return it as stored.
    const Step s = RunStep(Hex(unchanged));
    EXPECT_EQ(s.result, 1) << unchanged;
    EXPECT_FALSE(s.copied) << unchanged;
    EXPECT_TRUE(s.unchanged) << unchanged;
  }
}

TEST(ScanBer, DepthCap) {
  for (bool indefinite : {false, true}) {
    // The innermost element of kBerMaxDepth nested SEQUENCEs is at depth
    // kBerMaxDepth: accepted. A NULL inside it is one level deeper.
    const std::vector<uint8_t> deepest = Nested(kBerMaxDepth, {}, indefinite);
    // The depth of a top-level element counts as 1. With a cap of 3, for example, three nested
    // SEQUENCEs would pass and a NULL inside the third, at level 4, would not.
    const std::vector<uint8_t> tooDeep = Nested(kBerMaxDepth, Hex("05 00"), indefinite);
    const std::vector<uint8_t> tooDeepToo = Nested(kBerMaxDepth + 1, {}, indefinite);
    EXPECT_EQ(Scan(deepest), indefinite ? BerScanResult::kIndefiniteLength : BerScanResult::kNoIndefiniteLength);
    // One SEQUENCE fewer puts the NULL exactly at the cap, so primitives and constructed elements
    // are held to the same limit.
    EXPECT_EQ(Scan(Nested(kBerMaxDepth - 1, Hex("05 00"), indefinite)), Scan(deepest));
    EXPECT_EQ(Scan(tooDeep), BerScanResult::kMalformed);
    EXPECT_EQ(Scan(tooDeepToo), BerScanResult::kMalformed);
    std::vector<uint8_t> der;
    EXPECT_TRUE(Convert(deepest, &der));
    EXPECT_EQ(der, Nested(kBerMaxDepth, {}, false));
    EXPECT_FALSE(Convert(tooDeep, &der));
    EXPECT_EQ(RunStep(tooDeep).result, 0);
    EXPECT_EQ(RunStep(deepest).result, 1);
  }
  // Segments of constructed strings count as levels too.
  std::vector<uint8_t> string = Hex("04 00");
  // Starts at 1 because the primitive 04 00 is itself a level: kBerMaxDepth - 1 wrappers around it
  // reach the cap exactly, and the one added below goes past it.
  for (int i = 1; i < kBerMaxDepth; ++i) {
    std::vector<uint8_t> wrapped;
    apkscan_test::ber_detail::PutElement(&wrapped, 0x24, BerNode::Length::kIndefinite, string);
    string = wrapped;
  }
  std::vector<uint8_t> der;
  EXPECT_TRUE(Convert(string, &der));
  // Every level is a segment of the one outside it, so the whole nest collapses into a single
  // empty string.
  EXPECT_EQ(ToHex(der), "04 00");
  std::vector<uint8_t> deeper;
  apkscan_test::ber_detail::PutElement(&deeper, 0x24, BerNode::Length::kIndefinite, string);
  EXPECT_FALSE(Convert(deeper, &der));
  EXPECT_EQ(Scan(deeper), BerScanResult::kMalformed);
}

TEST(ScanBer, ElementCap) {
  for (bool indefinite : {false, true}) {
    // One SEQUENCE and kBerMaxElements - 1 NULLs: at the cap.
    std::vector<uint8_t> atCap, overCap;
    // In the indefinite form the closing 00 00 must not count as an element, or this block would
    // already be over the cap.
    apkscan_test::ber_detail::PutElement(&atCap, 0x30,
                                         indefinite ? BerNode::Length::kIndefinite : BerNode::Length::kMinimal,
                                         Repeat(Hex("05 00"), kBerMaxElements - 1));
    apkscan_test::ber_detail::PutElement(&overCap, 0x30,
                                         indefinite ? BerNode::Length::kIndefinite : BerNode::Length::kMinimal,
                                         Repeat(Hex("05 00"), kBerMaxElements));
    // Only refusal is checked, since the accepted result differs between the definite and the
    // indefinite form.
    EXPECT_NE(Scan(atCap), BerScanResult::kMalformed);
    EXPECT_EQ(Scan(overCap), BerScanResult::kMalformed);
    EXPECT_EQ(RunStep(atCap).result, 1);
    EXPECT_EQ(RunStep(overCap).result, 0);
    std::vector<uint8_t> der;
    EXPECT_FALSE(Convert(overCap, &der));
  }
  // Top-level elements and string segments count.
  EXPECT_EQ(Scan(Repeat(Hex("05 00"), kBerMaxElements)), BerScanResult::kNoIndefiniteLength);
  EXPECT_EQ(Scan(Repeat(Hex("05 00"), kBerMaxElements + 1)), BerScanResult::kMalformed);
  std::vector<uint8_t> segments = Hex("24 80");
  // As many segments as the cap allows elements, plus the string that holds them, is one too many,
  // even though the converted form would be a single short element.
  const std::vector<uint8_t> many = Repeat(Hex("04 00"), kBerMaxElements);
  segments.insert(segments.end(), many.begin(), many.end());
  segments.insert(segments.end(), {0, 0});
  EXPECT_EQ(Scan(segments), BerScanResult::kMalformed);
  std::vector<uint8_t> der;
  EXPECT_FALSE(Convert(segments, &der));
}

}  // namespace
}  // namespace apkscan
