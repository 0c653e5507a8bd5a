// Helpers shared by the codec and record tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "codec/zel_exception.h"
#include "codec/zel_output_stream.h"
#include "tests/common/test_util.h"

namespace codec_test {

// Hexadecimal text to the codec's byte type.
inline std::vector<char> Bytes(const std::string& hex) {
  std::vector<uint8_t> b = apkscan_test::Hex(hex);
  return std::vector<char>(b.begin(), b.end());
}

inline std::string HexOf(const std::vector<char>& bytes) { return apkscan_test::ToHex(bytes); }

inline std::string HexOf(const oru::ZelOutputStream& os) {
  return apkscan_test::ToHex(std::vector<char>(os.data(), os.data() + os.len()));
}

// Runs fn and describes what it threw: "<class>: <message>", or "no exception".
// The class is the exact dynamic class, so a base class does not pass for a
// derived one.
inline std::string Thrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const oru::ZelDecodeMismatch& e) {
    return std::string(typeid(e) == typeid(oru::ZelDecodeMismatch) ? "ZelDecodeMismatch" : "?") + ": " + e.what();
  } catch (const oru::ZelDecodeRequireNotExist& e) {
    return std::string("ZelDecodeRequireNotExist: ") + e.what();
  } catch (const oru::ZelDecodeInvalidValue& e) {
    return std::string("ZelDecodeInvalidValue: ") + e.what();
  } catch (const oru::ZelDecodeException& e) {
    return std::string(typeid(e) == typeid(oru::ZelDecodeException) ? "ZelDecodeException" : "?") + ": " + e.what();
  } catch (const oru::ZelException& e) {
    return std::string("ZelException: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  }
  return "no exception";
}

}  // namespace codec_test
