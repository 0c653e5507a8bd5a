#include "codec/zel_exception.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "tests/codec/codec_test_util.h"

namespace {

using codec_test::Thrown;
using oru::ThrowZel;
using oru::ZelMessage;

static_assert(std::is_base_of<std::runtime_error, oru::ZelException>::value, "");
static_assert(std::is_base_of<oru::ZelException, oru::ZelDecodeException>::value, "");
static_assert(std::is_base_of<oru::ZelDecodeException, oru::ZelDecodeMismatch>::value, "");
static_assert(std::is_base_of<oru::ZelDecodeException, oru::ZelDecodeRequireNotExist>::value, "");
static_assert(std::is_base_of<oru::ZelDecodeException, oru::ZelDecodeInvalidValue>::value, "");

struct MessageCase {
  const char* name;
  std::function<void()> raise;
  const char* expected;  // class and text
};

// Every row of the message table, filled with typical values: the texts are
// what the Java host sees, so each blank and period is checked here.
TEST(ZelException, EveryMessageRowFormatsWithItsClass) {
  const MessageCase cases[] = {
      {"1", [] { ThrowZel(ZelMessage::kSkipOverflow, 10u); }, "ZelDecodeException: buffer overflow when skip, over 10."},
      {"2", [] { ThrowZel(ZelMessage::kPeekOverflow, 7u); }, "ZelDecodeException: buffer overflow when peekBuf, over 7."},
      {"3", [] { ThrowZel(ZelMessage::kRequireNotExist, 200); }, "ZelDecodeRequireNotExist: require field not exist, tag: 200"},
      {"4", [] { ThrowZel(ZelMessage::kRequireNotExistChar, 200); },
       "ZelDecodeRequireNotExist: require field not exist, tag: 200."},
      {"5", [] { ThrowZel(ZelMessage::kCharMismatch, 1, 2); },
       "ZelDecodeMismatch: read 'Char' type mismatch, tag: 1, get type: 2."},
      {"6", [] { ThrowZel(ZelMessage::kShortMismatch, 0, 2); },
       "ZelDecodeMismatch: read 'Short' type mismatch, tag: 0, get type: 2."},
      {"7", [] { ThrowZel(ZelMessage::kInt32Mismatch, 3, 5); },
       "ZelDecodeMismatch: read 'Int32' type mismatch, tag: 3, get type: 5."},
      {"8", [] { ThrowZel(ZelMessage::kInt64Mismatch, 0, 6); },
       "ZelDecodeMismatch: read 'Int64' type mismatch, tag: 0, get type: 6."},
      {"9", [] { ThrowZel(ZelMessage::kFloatMismatch, 1, 5); },
       "ZelDecodeMismatch: read 'Float' type mismatch, tag: 1, get type: 5."},
      {"10", [] { ThrowZel(ZelMessage::kStringMismatch, 2, 12); },
       "ZelDecodeMismatch: read 'string' type mismatch, tag: 2, get type: 12."},
      {"11", [] { ThrowZel(ZelMessage::kStructMismatch, 0, 9); },
       "ZelDecodeMismatch: read 'struct' type mismatch, tag: 0, get type: 9."},
      {"12", [] { ThrowZel(ZelMessage::kVectorMismatch, 5, 8); },
       "ZelDecodeMismatch: read 'vector' type mismatch, tag: 5, get type: 8."},
      {"13", [] { ThrowZel(ZelMessage::kMapMismatch, 0, 10); },
       "ZelDecodeMismatch: read 'map' type mismatch, tag: 0, get type: 10."},
      {"14", [] { ThrowZel(ZelMessage::kByteBlockMismatch, 1, 8); }, "ZelDecodeMismatch: type mismatch, tag: 1, type: 8"},
      {"15", [] { ThrowZel(ZelMessage::kByteBlockInnerMismatch, 1, 13, 2); },
       "ZelDecodeMismatch: type mismatch, tag: 1, type: 13, 2"},
      {"16", [] { ThrowZel(ZelMessage::kListInvalidSize, 2, 9, -1); },
       "ZelDecodeInvalidValue: invalid size, tag: 2, type: 9, size: -1"},
      {"17", [] { ThrowZel(ZelMessage::kByteListInvalidSize, 1, 13, 0, -5); },
       "ZelDecodeInvalidValue: invalid size, tag: 1, type: 13, 0, size: -5"},
      {"18", [] { ThrowZel(ZelMessage::kMapInvalidSize, 0, -2); }, "ZelDecodeInvalidValue: invalid map, tag: 0, size: -2"},
      {"19", [] { ThrowZel(ZelMessage::kReadStringTooLong, 1, -1); },
       "ZelDecodeInvalidValue: invalid string size, tag: 1, size: -1"},
      {"20", [] { ThrowZel(ZelMessage::kWriteStringTooLong, 6, 104857601u); },
       "ZelDecodeInvalidValue: invalid string size, tag: 6, size: 104857601"},
      {"21", [] { ThrowZel(ZelMessage::kSkipInvalidType, 14); },
       "ZelDecodeMismatch: skipField with invalid type, type value:14."},
      {"22", [] { ThrowZel(ZelMessage::kSkipByteListInnerType, 13, 3); },
       "ZelDecodeMismatch: skipField with invalid type, type value: 13, 3."},
      {"23", [] { ThrowZel(ZelMessage::kSkipInvalidSize, -1); },
       "ZelDecodeInvalidValue: skipField with invalid field size, -1."},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(Thrown(c.raise), c.expected) << "row " << c.name;
}

// A handler for ZelDecodeException catches every class the codec raises.
TEST(ZelException, DecodeHandlerCatchesEveryRaisedClass) {
  for (int row = 1; row <= 23; ++row) {
    bool caught = false;
    try {
      ThrowZel(static_cast<ZelMessage>(row), 1, 1, 1, 1);
    } catch (const oru::ZelDecodeException&) {
      caught = true;
    }
    EXPECT_TRUE(caught) << "row " << row;
  }
}

}  // namespace
