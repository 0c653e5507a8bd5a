// Lists the certificate digests of arbitrary bytes taken as a PKCS#7
// signature block, at the default limit and at a small one.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/signature/cert_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT_MAX) return 0;
  std::vector<std::string> out;
  apkscan::Pkcs7CertMd5List(&out, data, static_cast<int>(size), apkscan::kMaxCertificatesPerBlock);
  if (out.size() > static_cast<size_t>(apkscan::kMaxCertificatesPerBlock)) abort();
  for (const std::string& digest : out) {
    if (digest.size() != 32) abort();
  }
  apkscan::Pkcs7CertMd5List(&out, data, static_cast<int>(size), 1);
  if (out.size() > 1) abort();
  return 0;
}
