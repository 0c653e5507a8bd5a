#include "package/manifest/binary_xml.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/package/manifest/binary_xml_writer.h"

namespace apkscan {
namespace {

using apkscan_test::Attr;
using apkscan_test::DocWriter;
using apkscan_test::Hex;
using apkscan_test::PoolDocument;
using apkscan_test::PutU16;
using apkscan_test::PutU32;
using apkscan_test::SetU32;

constexpr uint32_t kNone = kXmlNoIndex;

// BinaryXmlToText as a string; a failure gives "<failed>".
std::string Print(const std::vector<uint8_t>& doc) {
  char* text = nullptr;
  size_t length = 0;
  if (BinaryXmlToText(&text, &length, doc.data(), doc.size()) != 0) {
    EXPECT_EQ(text, nullptr);
    return "<failed>";
  }
  EXPECT_EQ(strlen(text), length);
  std::string out(text, length);
  free(text);
  return out;
}

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const char kAndroidUri[] = "http://schemas.android.com/apk/res/android";

TEST(Utf16leToUtf8, ConvertsAndRejectsBadSurrogates) {
  struct Case {
    std::vector<uint16_t> units;
    int result;
    std::string utf8;
  };
  const Case cases[] = {
      {{}, 1, ""},
      {{'A'}, 2, "A"},
      {{0x00E9}, 3, "\xC3\xA9"},
      {{0x20AC}, 4, "\xE2\x82\xAC"},
      {{0xFFFF}, 4, "\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, 5, "\xF0\x9F\x98\x80"},
      {{'a', 0, 'b'}, 4, std::string("a\0b", 3)},
      {{0xD83D}, -1, ""},          // high surrogate at the end
      {{0xD83D, 'x'}, -1, ""},     // high surrogate without its low half
      {{0xDE00, 0xD83D}, -1, ""},  // reversed pair
      {{'x', 0xDC00}, -1, ""},     // lone low surrogate
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> src;
    for (uint16_t u : c.units) PutU16(&src, u);
    EXPECT_EQ(Utf16leToUtf8(nullptr, src.data(), c.units.size()), c.result) << c.utf8;
    if (c.result < 0) continue;
    std::vector<char> dst(static_cast<size_t>(c.result) + 4, 'Z');
    ASSERT_EQ(Utf16leToUtf8(dst.data(), src.data(), c.units.size()), c.result);
    EXPECT_EQ(std::string(dst.data(), static_cast<size_t>(c.result) - 1), c.utf8);
    EXPECT_EQ(dst[static_cast<size_t>(c.result) - 1], '\0');
    EXPECT_EQ(dst[static_cast<size_t>(c.result)], 'Z');  // nothing written past the count
  }
}

// A count of more units than bytes can be addressed describes no array: it is
// refused before any unit is read, rather than wrapped into a shorter one.
TEST(Utf16leToUtf8, RefusesACountNoArrayCanHold) {
  const uint8_t units[] = {'a', 0, 'b', 0};
  EXPECT_EQ(Utf16leToUtf8(nullptr, units, SIZE_MAX), -1);
  EXPECT_EQ(Utf16leToUtf8(nullptr, units, SIZE_MAX / 2 + 2), -1);  // would wrap to 2 bytes
}

TEST(BinaryXmlToText, PrintsIndentedElementsWithTheNamespaceDeclaredOnce) {
  DocWriter w;
  const uint32_t android = w.Str("android"), uri = w.Str(kAndroidUri);
  const uint32_t manifest = w.Str("manifest"), app = w.Str("application"), act = w.Str("activity");
  const uint32_t versionCode = w.Str("versionCode"), package = w.Str("package"), pkg = w.Str("com.example.a");
  const uint32_t name = w.Str("name"), actName = w.Str(".Main");
  w.StartNs(android, uri);
  w.StartElement(kNone, manifest,
                 {{uri, versionCode, kNone, 0x10, 42}, {kNone, package, pkg, 0x03, pkg}});
  w.StartElement(kNone, app);
  w.StartElement(kNone, act, {{uri, name, actName, 0x03, actName}});
  w.EndElement(kNone, act);
  w.EndElement(kNone, app);
  w.EndElement(kNone, manifest);
  w.EndNs(android, uri);
  EXPECT_EQ(Print(w.Build()),
            std::string(kHeader) +
                "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" "
                "android:versionCode=\"42\" package=\"com.example.a\" >\n"
                "    <application >\n"
                "        <activity android:name=\".Main\" >\n"
                "        </activity>\n"
                "    </application>\n"
                "</manifest>\n");
}

TEST(BinaryXmlToText, PrefixedElementsAndNothingEscaped) {
  DocWriter w;
  const uint32_t p = w.Str("p"), uri = w.Str("urn:p"), tag = w.Str("tag"), a = w.Str("a");
  const uint32_t v = w.Str("<\"&'>"), t = w.Str("x < y & \"z\"");
  w.StartNs(p, uri);
  w.StartElement(uri, tag, {{kNone, a, v, 0x03, 0}});
  w.Text(t);
  w.EndElement(uri, tag);
  EXPECT_EQ(Print(w.Build()), std::string(kHeader) +
                                  "<p:tag xmlns:p=\"urn:p\" a=\"<\"&'>\" >\n"
                                  "x < y & \"z\"\n"
                                  "</p:tag>\n");
}

TEST(BinaryXmlToText, OnlyTheNewestOfTwoBindingsIsDeclaredAndTheOldestMatchNamesThePrefix) {
  DocWriter w;
  const uint32_t a = w.Str("a"), b = w.Str("b"), uri = w.Str("urn:x"), e = w.Str("e");
  const uint32_t attr = w.Str("k"), val = w.Str("v");
  w.StartNs(a, uri);
  w.StartNs(b, uri);
  w.StartElement(uri, e, {{uri, attr, val, 0x03, 0}});
  w.StartElement(kNone, e);
  w.EndElement(kNone, e);
  w.EndElement(uri, e);
  // Both bindings share the uri index: the oldest one, "a", is the prefix.
  EXPECT_EQ(Print(w.Build()), std::string(kHeader) +
                                  "<a:e xmlns:b=\"urn:x\" a:k=\"v\" >\n"
                                  "    <e >\n"
                                  "    </e>\n"
                                  "</a:e>\n");
}

TEST(BinaryXmlToText, NamespaceEndedBeforeTheFirstElementIsNotDeclared) {
  DocWriter w;
  const uint32_t a = w.Str("a"), uri = w.Str("urn:x"), e = w.Str("e");
  w.StartNs(a, uri);
  w.EndNs(a, uri);
  w.StartElement(uri, e);
  w.EndElement(uri, e);
  EXPECT_EQ(Print(w.Build()), std::string(kHeader) + "<e >\n</e>\n");
}

TEST(BinaryXmlToText, EndElementWithNothingOpenStaysAtDepthZero) {
  DocWriter w;
  const uint32_t x = w.Str("x"), y = w.Str("y");
  w.EndElement(kNone, x);
  w.StartElement(kNone, y);
  w.Text(x);
  w.EndElement(kNone, y);
  w.EndElement(kNone, x);
  EXPECT_EQ(Print(w.Build()), std::string(kHeader) +
                                  "</x>\n"
                                  "<y >\n"
                                  "x\n"  // text is flush left, whatever the depth
                                  "</y>\n"
                                  "</x>\n");
}

TEST(BinaryXmlToText, SurrogatesInStrings) {
  DocWriter w;
  const uint32_t e = w.Str("e"), k = w.Str("k");
  const uint32_t pair = w.Str(std::u16string{u'a', 0xD83D, 0xDE00});
  const uint32_t lone = w.Str(std::u16string{u'b', 0xD83D, u'c'});
  w.StartElement(kNone, e, {{kNone, k, pair, 0x03, 0}, {kNone, k, lone, 0x03, 0}});
  w.EndElement(kNone, e);
  EXPECT_EQ(Print(w.Build()), std::string(kHeader) + "<e k=\"a\xF0\x9F\x98\x80\" k=\"\" >\n</e>\n");
}

TEST(BinaryXmlToText, StringLongerThanTheFreeSpaceIsPrintedWhole) {
  // 30000 units of U+20AC are 90000 bytes of UTF-8: more than the free space
  // even after one growth step.
  DocWriter w;
  const std::u16string big16(30000, u'\u20AC');
  std::string big;
  for (size_t i = 0; i < big16.size(); ++i) big += "\xE2\x82\xAC";
  const uint32_t e = w.Str("e"), k = w.Str("k"), v = w.Str(big16);
  w.StartElement(kNone, e, {{kNone, k, v, 0x03, 0}});
  w.Text(v);
  w.EndElement(kNone, e);
  const std::string expected = std::string(kHeader) + "<e k=\"" + big + "\" >\n" + big + "\n</e>\n";
  const std::string printed = Print(w.Build());
  EXPECT_EQ(printed.size(), expected.size());
  EXPECT_TRUE(printed == expected);
}

TEST(TextBuffer, GrowsToTheBoundAndRefusesTextsLongerThanIt) {
  TextBuffer b{static_cast<char*>(malloc(kTextBufferStep)), kTextBufferStep, 0};
  ASSERT_NE(b.data, nullptr);
  const std::string fill(kTextBufferStep - 2, 'f');
  ASSERT_EQ(TextBuffer_Printf(&b, fill.size(), "%s", fill.c_str()), 0);
  EXPECT_EQ(b.capacity, kTextBufferStep);  // the free space was more than the bound
  ASSERT_EQ(TextBuffer_Printf(&b, 1, "%s", "x"), 0);
  EXPECT_EQ(b.capacity, kTextBufferStep);
  ASSERT_EQ(TextBuffer_Printf(&b, 1, "%s", "y"), 0);
  EXPECT_EQ(b.capacity, 2 * kTextBufferStep);  // free space 1, bound 1: one step
  EXPECT_EQ(b.length, fill.size() + 2);

  const std::string big(3 * kTextBufferStep, 'g');
  ASSERT_EQ(TextBuffer_Printf(&b, big.size(), "%s", big.c_str()), 0);
  EXPECT_EQ(b.length, fill.size() + 2 + big.size());
  EXPECT_EQ(b.capacity % kTextBufferStep, 0u);
  EXPECT_TRUE(std::string(b.data) == fill + "xy" + big);

  // A text longer than the caller's bound is refused and leaves the text as it was.
  const size_t before = b.length;
  EXPECT_EQ(TextBuffer_Printf(&b, 3, "%s", "abcd"), -1);
  EXPECT_EQ(b.length, before);
  EXPECT_EQ(strlen(b.data), before);
  EXPECT_EQ(TextBuffer_Printf(&b, 4, "%s", "abcd"), 0);
  EXPECT_EQ(b.length, before + 4);
  free(b.data);
}

TEST(BinaryXml, AttributeValueTextByType) {
  struct Case {
    uint8_t type;
    uint32_t data;
    const char* text;
  };
  const Case cases[] = {
      {0x00, 5, ""},
      {0x01, 0x7F010002, "@7F010002"},
      {0x01, 0x01030005, "@android:01030005"},
      {0x02, 0x0101abcd, "?android:0101abcd"},
      {0x02, 0x7F0a0b0c, "?7F0A0B0C"},
      {0x03, 0, "str"},
      {0x04, 0x3FC00000, "1.5"},
      {0x05, 0x00001001, "16.000000dip"},  // value bits 4096, radix 0, unit 1
      {0x05, 0xFFFFFF01, "16777215.000000dip"},  // value bits taken unsigned
      {0x05, 0x00000100, "1.000000px"},
      {0x05, 0x0000010F, "1.000000"},  // unit index past the table's names
      {0x05, 0x00800035, "0.003906mm"},  // 2^23 at radix 3 (2^-31), unit 5
      {0x05, 0x00000210, "0.015625px"},  // 2 at radix 1 (2^-15)
      {0x06, 0x00006400, "100.000000%"},
      {0x06, 0x00006401, "100.000000%p"},
      {0x10, 0xFFFFFFFF, "-1"},
      {0x10, 2026, "2026"},
      {0x11, 0x1F, "0x0000001f"},
      {0x12, 0xFFFFFFFF, "true"},
      {0x12, 0, "false"},
      {0x12, 1, "true"},
      {0x13, 0x80000000, "-2147483648"},
      {0x1B, 7, "7"},
      {0x1C, 0xFF00FF00, "#ff00ff00"},
      {0x1F, 0x12, "#00000012"},
      {0x07, 0xAB, "<0xab, type 0x07>"},
      {0x20, 0xFFFFFFFF, "<0xffffffff, type 0x20>"},
  };
  DocWriter w;
  const uint32_t e = w.Str("e"), k = w.Str("k"), str = w.Str("str");
  std::vector<Attr> attrs;
  for (const Case& c : cases) attrs.push_back({kNone, k, c.type == 3 ? str : kNone, c.type, c.data});
  w.StartElement(kNone, e, attrs);
  const std::vector<uint8_t> doc = w.Build();
  BinaryXmlParser* p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(BinaryXml_Next(p, -1), kXmlStartDocument);
  ASSERT_EQ(BinaryXml_Next(p, kXmlStartDocument), kXmlStartTag);
  ASSERT_EQ(BinaryXml_AttrCount(p), std::size(cases));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    char* text = BinaryXml_AttrValueText(p, i);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, cases[i].text) << "type " << int(cases[i].type) << " data " << cases[i].data;
    free(text);
  }
  EXPECT_EQ(BinaryXml_AttrValueText(p, std::size(cases)), nullptr);
  EXPECT_STREQ(BinaryXml_AttrName(p, std::size(cases)), "");
  EXPECT_EQ(BinaryXml_Close(p), 0);
}

TEST(BinaryXml, EventsAndAccessors) {
  DocWriter w;
  const uint32_t pre = w.Str("android"), uri = w.Str(kAndroidUri), m = w.Str("manifest");
  const uint32_t n = w.Str("name"), v = w.Str("v"), t = w.Str("hello");
  w.StartNs(pre, uri);
  w.StartElement(uri, m, {{uri, n, v, 0x03, v}});
  w.Text(t);
  w.EndElement(uri, m);
  w.EndNs(pre, uri);
  const std::vector<uint8_t> doc = w.Build();
  BinaryXmlParser* p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(BinaryXml_TagName(p), "");  // no element yet
  EXPECT_STREQ(BinaryXml_NsPrefix(p), "");
  EXPECT_EQ(BinaryXml_AttrCount(p), 0u);
  int e = BinaryXml_Next(p, -1);
  EXPECT_EQ(e, kXmlStartDocument);
  e = BinaryXml_Next(p, e);
  ASSERT_EQ(e, kXmlStartTag);
  EXPECT_STREQ(BinaryXml_TagName(p), "manifest");
  EXPECT_STREQ(BinaryXml_TagPrefix(p), "android");
  EXPECT_EQ(BinaryXml_TakeNewNamespace(p), 1);
  EXPECT_EQ(BinaryXml_TakeNewNamespace(p), 0);
  EXPECT_STREQ(BinaryXml_NsPrefix(p), "android");
  EXPECT_STREQ(BinaryXml_NsUri(p), kAndroidUri);
  ASSERT_EQ(BinaryXml_AttrCount(p), 1u);
  EXPECT_STREQ(BinaryXml_AttrPrefix(p, 0), "android");
  EXPECT_STREQ(BinaryXml_AttrName(p, 0), "name");
  e = BinaryXml_Next(p, e);
  ASSERT_EQ(e, kXmlText);
  EXPECT_STREQ(BinaryXml_Text(p), "hello");
  e = BinaryXml_Next(p, e);
  ASSERT_EQ(e, kXmlEndTag);
  EXPECT_EQ(BinaryXml_AttrCount(p), 0u);  // the element is closed
  e = BinaryXml_Next(p, e);
  EXPECT_EQ(e, kXmlEndDocument);  // the end-namespace chunk ends the document
  EXPECT_EQ(BinaryXml_Next(p, e), kXmlEndDocument);
  EXPECT_EQ(BinaryXml_Close(p), 0);
  EXPECT_EQ(BinaryXml_Close(nullptr), -1);
}

TEST(BinaryXml, EmptyPoolsOpenAndGiveEmptyStrings) {
  DocWriter w;  // no strings at all, so no string data either
  const std::vector<uint8_t> doc = w.Build();
  BinaryXmlParser* p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pool.count, 0u);
  EXPECT_EQ(p->pool.dataSize, 0u);
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), "");
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, kNone), "");
  EXPECT_EQ(BinaryXml_Next(p, -1), kXmlStartDocument);
  EXPECT_EQ(BinaryXml_Next(p, kXmlStartDocument), kXmlEndDocument);
  BinaryXml_Close(p);
  EXPECT_EQ(Print(doc), kHeader);

  // Two strings and no string data at all.
  const std::vector<uint8_t> noData = Hex(
      "03 00 08 00 34 00 00 00  01 00 1C 00 24 00 00 00  02 00 00 00 00 00 00 00"
      "00 00 00 00 24 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00"
      "80 01 08 00 08 00 00 00");
  ASSERT_EQ(noData.size(), 0x34u);
  p = BinaryXml_Open(noData.data(), noData.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pool.count, 2u);
  EXPECT_EQ(p->pool.dataSize, 0u);
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), "");
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 1), "");
  BinaryXml_Close(p);

  // Strings whose offsets point at or past the end of the data give the empty string.
  DocWriter x;
  x.Str("ok");
  std::vector<uint8_t> bad = x.Build();
  SetU32(&bad, 36, 1000);
  p = BinaryXml_Open(bad.data(), bad.size());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), "");
  BinaryXml_Close(p);
}

TEST(BinaryXml, StringLengthPastTheStringDataGivesTheEmptyString) {
  DocWriter w;
  w.Str("abc");
  std::vector<uint8_t> doc = w.Build();
  BinaryXmlParser* p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->pool.dataSize, 12u);  // 2 + 6 + 2, padded to 12
  p->pool.data[0] = 5;               // 2 + 10 bytes still fit
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), std::string("abc\0\0", 5).c_str());
  BinaryXml_Close(p);
  p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  p->pool.data[0] = 6;  // 2 + 12 bytes do not
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), "");
  BinaryXml_Close(p);
}

// A hostile pool can give many indices the same long string. The cache keeps
// one entry per index, so its size must follow what is printed, not what the
// pool could decode: a prefix lookup decodes only the prefix it returns, and a
// string keeps only the text before its first zero unit, which is all that any
// reader of the zero-terminated text can see.
TEST(BinaryXml, CacheHoldsOnlyWhatReadersCanSee) {
  DocWriter w;
  const uint32_t a = w.Str("a"), b = w.Str("b"), c = w.Str("c"), uri = w.Str("urn:x");
  const uint32_t e = w.Str("e");
  std::u16string hidden(20000, u'\u20AC');  // 60000 bytes of UTF-8 after the zero unit
  hidden[0] = u'z';
  hidden[1] = 0;
  const uint32_t z = w.Str(hidden);
  w.StartNs(a, uri);
  w.StartNs(b, uri);
  w.StartNs(c, uri);
  w.StartElement(uri, e, {{kNone, z, z, 0x03, 0}});
  const std::vector<uint8_t> doc = w.Build();
  BinaryXmlParser* p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(BinaryXml_Next(p, -1), kXmlStartDocument);
  ASSERT_EQ(BinaryXml_Next(p, kXmlStartDocument), kXmlStartTag);
  EXPECT_STREQ(BinaryXml_TagPrefix(p), "a");
  EXPECT_EQ(p->pool.cache[b], nullptr) << "a binding that loses is not decoded";
  EXPECT_EQ(p->pool.cache[c], nullptr) << "a binding that loses is not decoded";
  EXPECT_STREQ(BinaryXml_AttrName(p, 0), "z");
  ASSERT_NE(p->pool.cache[z], nullptr);
  EXPECT_LT(malloc_usable_size(p->pool.cache[z]), 64u);
  BinaryXml_Close(p);

  // The whole string is still checked: a bad surrogate after the zero unit
  // gives the empty string, as before.
  DocWriter bad;
  const uint32_t s = bad.Str(std::u16string{u'y', 0, 0xDC00});
  const std::vector<uint8_t> badDoc = bad.Build();
  p = BinaryXml_Open(badDoc.data(), badDoc.size());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, s), "");
  BinaryXml_Close(p);
}

// Every tag and attribute prefix walks the open namespace bindings, so their
// number is bounded: without a bound, a few megabytes of bindings and
// attributes that match none of them take seconds, and tens of megabytes
// (a small compressed entry) take minutes.
TEST(BinaryXmlToText, OpenNamespaceBindingsAreBounded) {
  for (const size_t bindings : {size_t{1024}, size_t{1025}}) {
    DocWriter w;
    const uint32_t p = w.Str("p"), uri = w.Str("urn:p"), e = w.Str("e");
    for (size_t i = 0; i < bindings; ++i) w.StartNs(p, uri);
    w.StartElement(uri, e);
    w.EndElement(uri, e);
    const std::string printed = Print(w.Build());
    if (bindings == 1024) {
      EXPECT_EQ(printed, std::string(kHeader) + "<p:e xmlns:p=\"urn:p\" >\n</p:e>\n");
    } else {
      EXPECT_EQ(printed, "<failed>");
    }
  }
  // Bindings that are closed again do not count.
  DocWriter w;
  const uint32_t p = w.Str("p"), uri = w.Str("urn:p"), e = w.Str("e");
  for (int i = 0; i < 3000; ++i) {
    w.StartNs(p, uri);
    w.EndNs(p, uri);
  }
  w.StartElement(kNone, e);
  w.EndElement(kNone, e);
  EXPECT_EQ(Print(w.Build()), std::string(kHeader) + "<e >\n</e>\n");
}

// Strings may start at any byte of the string data, odd ones included, and
// overlap. Each one must come out as the converter gives it for the whole
// string: its text up to the first zero unit, or empty when any surrogate in
// it is unpaired or when it passes the end of the data.
TEST(BinaryXml, EveryStringOfAnOverlappingPoolDecodesAsTheConverterSays) {
  const uint16_t alphabet[] = {1, 2, 3, 5, 8, 'a', 0, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
  uint32_t seed = 12345;
  std::vector<uint8_t> data;
  for (int i = 0; i < 700; ++i) {
    seed = seed * 1103515245u + 12345u;
    PutU16(&data, alphabet[(seed >> 16) % std::size(alphabet)]);
  }
  data.push_back(0x3D);  // an odd tail byte: half a unit
  std::vector<uint32_t> offsets;
  for (uint32_t o = 0; o < data.size() + 2; ++o) offsets.push_back(o);
  const std::vector<uint8_t> doc = PoolDocument(data, offsets);
  BinaryXmlParser* p = BinaryXml_Open(doc.data(), doc.size());
  ASSERT_NE(p, nullptr);
  int decoded = 0, refused = 0;
  for (uint32_t o : offsets) {
    std::string expected;
    if (o + 2 <= data.size()) {
      const size_t units = data[o] | data[o + 1] << 8;
      if (o + 2 + 2 * units <= data.size()) {
        const int n = Utf16leToUtf8(nullptr, data.data() + o + 2, units);
        if (n >= 0) {
          std::vector<char> text(static_cast<size_t>(n));
          Utf16leToUtf8(text.data(), data.data() + o + 2, units);
          expected = text.data();
          ++decoded;
        } else {
          ++refused;
        }
      }
    }
    ASSERT_EQ(XmlStringPool_Get(&p->pool, o), expected) << "offset " << o;
    ASSERT_EQ(XmlStringPool_Get(&p->pool, o), expected) << "offset " << o << ", cached";
  }
  EXPECT_GT(decoded, 100);
  EXPECT_GT(refused, 100);
  BinaryXml_Close(p);

  // A length word of 0xD800 (a high surrogate as a unit) before a first unit
  // that is a low surrogate, and a last unit that is a high surrogate before
  // a low one just past the string: both halves are unpaired within it.
  std::vector<uint8_t> big;
  PutU16(&big, 0xD800);
  PutU16(&big, 0xDC00);
  for (int i = 1; i < 0xD800; ++i) PutU16(&big, 'a');
  PutU16(&big, 2);  // at offset 2 + 2 * 0xD800: "b" and a high surrogate
  PutU16(&big, 'b');
  PutU16(&big, 0xD83D);
  PutU16(&big, 0xDE00);  // the low half, just past that string
  PutU16(&big, 2);       // a well-formed pair after it
  PutU16(&big, 0xD83D);
  PutU16(&big, 0xDE00);
  const uint32_t tail = 2 + 2 * 0xD800;
  const std::vector<uint8_t> bigDoc = PoolDocument(big, {0, tail, tail + 8});
  p = BinaryXml_Open(bigDoc.data(), bigDoc.size());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), "");
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 1), "");
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 2), "\xF0\x9F\x98\x80");
  BinaryXml_Close(p);

  // The same at the ends, behind a zero unit, where the kept text alone
  // would not show the fault: a last high surrogate before a low one past
  // the string, and one that is the last unit of the data.
  std::vector<uint8_t> ends;
  for (uint16_t u : std::vector<uint16_t>{3, 'x', 0, 0xD83D, 0xDE00, 3, 'y', 0, 0xD83D}) PutU16(&ends, u);
  const std::vector<uint8_t> endsDoc = PoolDocument(ends, {0, 10, 4});
  p = BinaryXml_Open(endsDoc.data(), endsDoc.size());
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 0), "");
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 1), "");
  EXPECT_STREQ(XmlStringPool_Get(&p->pool, 2), "") << "a zero-length string";
  BinaryXml_Close(p);
}

TEST(BinaryXml, OpenRefusesBadLayouts) {
  DocWriter w;
  w.Str("abc");
  const uint32_t e = w.Str("e");
  w.StartElement(kNone, e);
  const std::vector<uint8_t> good = w.Build();
  ASSERT_NE(Print(good), "<failed>");
  // The resource map follows the pool chunk, which starts at offset 8.
  const size_t mapAt = 8 + (good[12] | good[13] << 8);
  ASSERT_EQ(good[mapAt + 1], 0x01);
  // Fields of the pool header, as offsets from the document start.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"document type", 0, 0x00080004},
      {"document size", 4, static_cast<uint32_t>(good.size() + 1)},
      {"document size too small", 4, static_cast<uint32_t>(good.size() - 1)},
      {"pool type", 8, 0x001C0002},
      {"pool size below the strings start", 12, 10},
      {"string count past the end", 16, 0x40000000},
      {"style count past the end", 20, 0x3FFFFFFF},
      {"strings start beyond the pool size", 28, 0x7FFFFFFF},
      {"styles start beyond the pool size", 32, 0x1000},
      {"resource map type", mapAt, 0x00080181},
      {"resource map size not a multiple of 4", mapAt + 4, 14},
      {"resource map size below 8", mapAt + 4, 4},
      {"resource map past the end", mapAt + 4, 0x1000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> doc = good;
    SetU32(&doc, c.at, c.value);
    EXPECT_EQ(BinaryXml_Open(doc.data(), doc.size()), nullptr) << c.what;
    EXPECT_EQ(Print(doc), "<failed>") << c.what;
  }
  EXPECT_EQ(BinaryXml_Open(nullptr, 0), nullptr);
  // The document size word must equal the length passed in.
  EXPECT_EQ(BinaryXml_Open(good.data(), good.size() - 1), nullptr);

  DocWriter noMap;
  noMap.resourceMap = false;
  noMap.StartElement(kNone, noMap.Str("e"));
  EXPECT_EQ(Print(noMap.Build()), "<failed>");
}

TEST(BinaryXml, ErrorsWhileReadingChunks) {
  // Each body ends the document in a way the parser must refuse.
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
  };
  std::vector<uint8_t> truncatedStart;
  {
    DocWriter t;
    t.Str("e");
    t.StartElement(kNone, 0, {{kNone, 0, kNone, 0x10, 1}, {kNone, 0, kNone, 0x10, 2}});
    std::vector<uint8_t> d = t.Build();
    truncatedStart.assign(d.end() - (36 + 40), d.end() - 1);  // last attribute byte missing
  }
  const Case cases[] = {
      {"unknown chunk type", Hex("05 01 10 00 18 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00")},
      {"end namespace without a binding", Hex("01 01 10 00 18 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00")},
      {"start namespace cut short", Hex("00 01 10 00 18 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00")},
      {"end element cut short", Hex("03 01 10 00 18 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00")},
      {"text cut short", Hex("04 01 10 00 1C 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00")},
      {"start element head cut short", Hex("02 01 10 00 24 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 00 00 00 00")},
      {"attributes cut short", truncatedStart},
      {"a lone byte after the last chunk", Hex("03")},
  };
  for (const Case& c : cases) {
    DocWriter w;
    w.Str("e");
    w.StartElement(kNone, 0);
    w.Raw(c.tail);
    EXPECT_EQ(Print(w.Build()), "<failed>") << c.what;
  }
}

// aapt's dump of one attribute, "A: android:name(0x01010003)=..." , turned into
// the name="value" text the printer gives for it.
std::string ExpectedAttribute(const std::string& line) {
  std::string rest = line.substr(line.find("A: ") + 3);
  size_t eq = rest.find('=');
  std::string name = rest.substr(0, eq);
  const size_t paren = name.find('(');
  if (paren != std::string::npos) name = name.substr(0, paren);
  std::string value = rest.substr(eq + 1);
  std::string printed;
  if (value[0] == '"') {
    // "text" (Raw: "text"), with \" and \\ escapes in aapt's dump.
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      printed += value[i];
    }
  } else if (value.rfind("(type 0x10)", 0) == 0) {
    printed = std::to_string(static_cast<int32_t>(std::stoul(value.substr(11), nullptr, 16)));
  } else if (value.rfind("(type 0x12)", 0) == 0) {
    printed = std::stoul(value.substr(11), nullptr, 16) != 0 ? "true" : "false";
  } else if (value.rfind("@0x", 0) == 0) {
    std::string id = value.substr(3);
    for (char& ch : id) ch = static_cast<char>(toupper(ch));
    printed = (id.rfind("01", 0) == 0 ? "@android:" : "@") + id;
  } else {
    ADD_FAILURE() << "unexpected value form in aapt's dump: " << line;
  }
  return name + "=\"" + printed + "\"";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BinaryXmlToText, ManifestsCompiledByAaptMatchItsDump) {
  const std::string dir = std::string(APKSCAN_FIXTURE_DIR) + "/../package/manifest/data/";
  struct Case {
    const char* name;
    const char* package;
    const char* versionCode;
  };
  for (const Case& c : {Case{"printer", "com.example.printer", "2026"},
                        Case{"unicode", "org.example.unicode", "7"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bin = apkscan_test::ReadFileBytes(dir + c.name + ".bin");
    ASSERT_FALSE(bin.empty());
    const std::string text = Print(bin);
    ASSERT_NE(text, "<failed>");
    ASSERT_EQ(text.rfind(kHeader, 0), 0u);

    // Walk the dump and the printed lines together: each "E:" is the next
    // start tag, at four blanks per level, holding every "A:" that follows it.
    std::vector<std::string> lines;
    std::stringstream printed(text);
    for (std::string l; std::getline(printed, l);) lines.push_back(l);
    std::stringstream dump(ReadText(dir + c.name + ".xmltree.txt"));
    size_t at = 0;  // index of the current start-tag line
    int elements = 0;
    for (std::string l; std::getline(dump, l);) {
      const size_t mark = l.find_first_not_of(' ');
      if (l.compare(mark, 3, "E: ") == 0) {
        const std::string name = l.substr(mark + 3, l.find(' ', mark + 3) - mark - 3);
        const size_t depth = (mark - 2) / 2;
        const std::string start = std::string(4 * depth, ' ') + "<" + name + " ";
        while (at < lines.size() && lines[at].rfind(start, 0) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "no start tag for " << l;
        EXPECT_EQ(lines[at].back(), '>');
        ++elements;
      } else if (l.compare(mark, 3, "A: ") == 0) {
        ASSERT_LT(at, lines.size());
        EXPECT_NE(lines[at].find(" " + ExpectedAttribute(l) + " "), std::string::npos)
            << lines[at] << "\n  lacks " << ExpectedAttribute(l);
      }
    }
    EXPECT_GT(elements, 2);
    // Every start tag has its end tag.
    size_t starts = 0, ends = 0;
    for (const std::string& l : lines) {
      const size_t mark = l.find_first_not_of(' ');
      if (l.compare(mark, 2, "</") == 0) ++ends;
      else if (l.compare(mark, 1, "<") == 0 && l.compare(mark, 2, "<?") != 0) ++starts;
    }
    EXPECT_EQ(starts, static_cast<size_t>(elements));
    EXPECT_EQ(ends, starts);
    // What the scan extracts later.
    EXPECT_NE(text.find(std::string("package=\"") + c.package + "\""), std::string::npos);
    EXPECT_NE(text.find(std::string("versionCode=\"") + c.versionCode + "\""), std::string::npos);
  }
}

// The whole printed text of the two compiled manifests, byte for byte: the
// dump test above checks what the text says, this one how it is laid out
// (the blank before every ">", four blanks per level, the namespace on the
// first start tag, attributes in document order, nothing escaped).
TEST(BinaryXmlToText, ManifestsCompiledByAaptPrintByteForByte) {
  const std::string dir = std::string(APKSCAN_FIXTURE_DIR) + "/../package/manifest/data/";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"printer",
       std::string(kHeader) +
           "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" "
           "android:versionCode=\"2026\" android:versionName=\"1.2.3\" package=\"com.example.printer\" >\n"
           "    <uses-sdk android:minSdkVersion=\"21\" android:targetSdkVersion=\"30\" >\n"
           "    </uses-sdk>\n"
           "    <uses-permission android:name=\"android.permission.INTERNET\" >\n"
           "    </uses-permission>\n"
           "    <application android:theme=\"@android:01030005\" android:label=\"Printer\" "
           "android:debuggable=\"true\" >\n"
           "        <activity android:name=\".MainActivity\" android:exported=\"false\" >\n"
           "            <intent-filter >\n"
           "                <action android:name=\"android.intent.action.MAIN\" >\n"
           "                </action>\n"
           "            </intent-filter>\n"
           "        </activity>\n"
           "        <meta-data android:name=\"plain\" custom=\"v\"q<\" >\n"
           "        </meta-data>\n"
           "    </application>\n"
           "</manifest>\n"},
      {"unicode",
       std::string(kHeader) +
           "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" "
           "android:versionCode=\"7\" android:versionName=\"\xCE\xB2" "eta \xF0\x9F\x98\x80\" "
           "package=\"org.example.unicode\" >\n"
           "    <application android:label=\"Pr\xC3\xBC" "fer \xE2\x9C\x93\" >\n"
           "        <service android:name=\"org.example.unicode.S\" android:exported=\"true\" >\n"
           "        </service>\n"
           "    </application>\n"
           "</manifest>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bin = apkscan_test::ReadFileBytes(dir + c.name + ".bin");
    ASSERT_FALSE(bin.empty());
    EXPECT_EQ(Print(bin), c.text);
  }
}

TEST(BinaryXmlToText, EveryTruncationOrByteFlipOfARealManifestIsSafe) {
  const std::string dir = std::string(APKSCAN_FIXTURE_DIR) + "/../package/manifest/data/";
  const std::vector<uint8_t> bin = apkscan_test::ReadFileBytes(dir + "printer.bin");
  ASSERT_FALSE(bin.empty());
  for (size_t n = 0; n < bin.size(); ++n) {
    // An exact-size copy, so that the sanitizers see any read past the end.
    std::vector<uint8_t> cut(bin.begin(), bin.begin() + static_cast<long>(n));
    if (cut.size() >= 8) SetU32(&cut, 4, static_cast<uint32_t>(n));
    char* text = nullptr;
    size_t length = 0;
    if (BinaryXmlToText(&text, &length, cut.data(), cut.size()) == 0) free(text);
  }
  for (size_t i = 0; i < bin.size(); ++i) {
    std::vector<uint8_t> flipped = bin;
    flipped[i] ^= 0xFF;
    char* text = nullptr;
    size_t length = 0;
    if (BinaryXmlToText(&text, &length, flipped.data(), flipped.size()) == 0) free(text);
  }
}

}  // namespace
}  // namespace apkscan
