// Prints arbitrary bytes as a binary XML document, and walks the same bytes
// with the pull parser through every accessor. The document size word must
// equal the input length, so a second run patches it in to let the fuzzer
// reach the string pool and the element chunks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/manifest/binary_xml.h"

namespace {

void Walk(const uint8_t* data, size_t size) {
  char* text = nullptr;
  size_t length = 0;
  if (apkscan::BinaryXmlToText(&text, &length, data, size) == 0) {
    if (strlen(text) != length) abort();
    free(text);
  }
  apkscan::BinaryXmlParser* p = apkscan::BinaryXml_Open(data, size);
  if (p == nullptr) return;
  int event = -1;
  for (int steps = 0; steps < 100000; ++steps) {
    event = apkscan::BinaryXml_Next(p, event);
    if (event == apkscan::kXmlEndDocument || event == apkscan::kXmlError) break;
    apkscan::BinaryXml_TagName(p);
    apkscan::BinaryXml_TagPrefix(p);
    apkscan::BinaryXml_Text(p);
    apkscan::BinaryXml_NsPrefix(p);
    apkscan::BinaryXml_NsUri(p);
    apkscan::BinaryXml_TakeNewNamespace(p);
    const uint32_t count = apkscan::BinaryXml_AttrCount(p);
    for (uint32_t i = 0; i <= count; ++i) {
      apkscan::BinaryXml_AttrPrefix(p, i);
      apkscan::BinaryXml_AttrName(p, i);
      free(apkscan::BinaryXml_AttrValueText(p, i));
    }
  }
  apkscan::BinaryXml_Close(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walk(data, size);
  if (size >= 8) {
    std::vector<uint8_t> patched(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i) patched[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    Walk(patched.data(), patched.size());
  }
  return 0;
}
