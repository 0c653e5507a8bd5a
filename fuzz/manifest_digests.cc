// Treats the input as the text of META-INF/MANIFEST.MF and collects its
// digests and their SimHash; the first three bytes choose the limits (small
// signed values, so that the listed, total and SimHash bounds are all met).
// Checks what must hold whatever the text: no more listed than asked for, no
// more counted than the total allows, a SimHash of 16 bytes or none.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scanner/manifest_digests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t maxListed = static_cast<int8_t>(data[0]) / 4;
  const int32_t minForHash = static_cast<int8_t>(data[1]) / 4;
  const int32_t maxTotal = static_cast<int8_t>(data[2]);
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  apkscan::DigestList listed;
  int32_t count = -1000;
  apkscan::DigestBytes simHash;
  apkscan::CollectManifestDigestsFromText(text, maxListed, minForHash, maxTotal, &listed, &count, &simHash);
  const size_t listedLimit = maxListed > 0 ? static_cast<size_t>(maxListed) : 0;
  if (listed.size() > listedLimit) std::abort();
  if (count != -1000) {
    if (count < minForHash || count < 0 || count > (maxTotal > 0 ? maxTotal : 0)) std::abort();
    if (simHash.size() != (count > 0 ? 16u : 0u)) std::abort();
  } else if (!simHash.empty()) {
    std::abort();
  }
  (void)apkscan::ManifestDigestKey(text);
  return 0;
}
