#include "scanner/decimal.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(DecimalTest, EdgeCases) {
  struct Case {
    std::string_view text;
    int32_t value;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // empty and no digits
      {""sv, 0},
      {"   "sv, 0},
      {"x1"sv, 0},
      // sign: one, before the digits, nothing between
      {"+"sv, 0},
      {"-"sv, 0},
      {"-0"sv, 0},
      {"+15"sv, 15},
      {"-15"sv, -15},
      {"+-1"sv, 0},
      {"--1"sv, 0},
      {"- 1"sv, 0},
      // leading blanks: the six white-space bytes, nothing else
      {" \t\n\v\f\r8"sv, 8},
      {"\t-8"sv, -8},
      {"\0" "8"sv, 0},
      {"\xa0" "8"sv, 0},
      // trailing text ends the number
      {"12abc"sv, 12},
      {"12 3"sv, 12},
      {"7\0" "9"sv, 7},
      {"1.5"sv, 1},
      {"0x10"sv, 0},
      {"00012"sv, 12},
      // the 32-bit bounds, and saturation beyond them whatever follows
      {"2147483647"sv, kMax},
      {"-2147483648"sv, kMin},
      {"2147483648"sv, kMax},
      {"-2147483649"sv, kMin},
      {"99999999999999999999999999999"sv, kMax},
      {"-99999999999999999999999999999x"sv, kMin},
      {"000000000000000000000002147483647"sv, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, apkscan::ParseDecimal(c.text)) << '"' << std::string(c.text) << '"';
  }
}

// The view's end is the number's end even when digits follow in memory.
TEST(DecimalTest, ReadsNoFurtherThanTheView) {
  const std::string text = "12345";
  EXPECT_EQ(123, apkscan::ParseDecimal(std::string_view(text).substr(0, 3)));
  EXPECT_EQ(0, apkscan::ParseDecimal(std::string_view(text).substr(0, 0)));
  EXPECT_EQ(0, apkscan::ParseDecimal(std::string_view("-5").substr(0, 1)));
}

}  // namespace
