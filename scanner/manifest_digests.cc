#include "scanner/manifest_digests.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "package/apk_archive.h"
#include "primitives/base64.h"
#include "primitives/byte_reader.h"

namespace apkscan {

namespace {

constexpr char kDefaultKey[] = "SHA1-Digest:";
constexpr std::string_view kDigestMark = "-Digest";
constexpr std::string_view kNamePrefix = "Name:";
// Sections whose digests are left out (prefix tests on the compacted line).
constexpr std::string_view kSkippedNames[] = {"Name:AndroidManifest.xml", "Name:resources.arsc",
                                              "Name:classes.dex"};

constexpr int kSimHashBytes = 16;

inline bool IsWhitespace(unsigned char c) { return (c >= 9 && c <= 13) || c == 32; }

inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// The examined part of a manifest text: the bytes before the first zero byte,
// their count taken as a signed 32-bit length (0 or less: no lines at all).
std::string_view ExaminedText(const std::string& text) {
  size_t n = std::strlen(text.c_str());  // std::string keeps a zero after its bytes
  int32_t length = static_cast<int32_t>(static_cast<uint32_t>(n));
  if (length <= 0) return std::string_view();
  return std::string_view(text.data(), static_cast<size_t>(length));
}

// Calls visit(compacted line) for every line of the text in order, until
// visit returns false. A line ends at a line feed or carriage return; the
// terminator and the whitespace right after it are passed over, so the next
// line starts at the first byte that is not whitespace. The bytes after the
// last terminator form no line.
template <typename Visit>
void ForEachCompactedLine(std::string_view text, Visit visit) {
  ByteReader r;
  ByteReader_Init(&r, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string line;
  uint8_t c;
  while (ByteReader_ReadU8(&r, &c)) {
    if (c == '\n' || c == '\r') {
      if (!visit(std::string_view(line))) return;
      line.clear();
      // A look-ahead copy: the whitespace is consumed only once it is seen.
      ByteReader next = r;
      while (ByteReader_ReadU8(&next, &c) && IsWhitespace(c)) r = next;
      continue;
    }
    if (!IsWhitespace(c)) line.push_back(static_cast<char>(c));
  }
}

std::string DigestKeyOf(std::string_view text) {
  std::string key = kDefaultKey;
  ForEachCompactedLine(text, [&key](std::string_view line) {
    size_t mark = line.find(kDigestMark);
    size_t colon = line.find(':');
    if (mark != std::string_view::npos && colon != std::string_view::npos && mark < colon) {
      key.assign(line.data(), colon + 1);
      return false;
    }
    return true;
  });
  return key;
}

}  // namespace

std::string ManifestDigestKey(const std::string& text) { return DigestKeyOf(ExaminedText(text)); }

void CollectManifestDigestsFromText(const std::string& text, int32_t maxListed, int32_t minForHash,
                                    int32_t maxTotal, DigestList* listed, int32_t* count, DigestBytes* simHash) {
  std::string_view examined = ExaminedText(text);
  DigestList collected;
  int32_t collectedCount = 0;
  if (!examined.empty() && maxTotal >= 1) {
    const std::string key = DigestKeyOf(examined);
    // The duplicate test of the collection: the same length and the same
    // bytes. A hash set answers it in constant time, with the answers of a
    // linear search of the collected list.
    std::unordered_set<std::string> seen;
    std::vector<uint8_t> decoded;
    bool skip = false;
    ForEachCompactedLine(examined, [&](std::string_view line) {
      if (StartsWith(line, kNamePrefix)) {
        skip = false;
        for (std::string_view name : kSkippedNames) skip = skip || StartsWith(line, name);
        return true;
      }
      if (!StartsWith(line, key) || skip || line.size() <= key.size()) return true;
      std::string_view value = line.substr(key.size());
      Base64DecodeToVector(value.data(), static_cast<uint32_t>(value.size()), &decoded);
      if (!seen.emplace(reinterpret_cast<const char*>(decoded.data()), decoded.size()).second) return true;
      DigestBytes digest(decoded.begin(), decoded.end());
      if (collectedCount < maxListed) listed->push_back(digest);
      collected.push_back(std::move(digest));
      ++collectedCount;
      return collectedCount < maxTotal;
    });
  }
  if (collectedCount >= minForHash) {
    *count = collectedCount;
    SimHash128(&collected, simHash);
  }
}

int32_t CollectManifestDigests(ApkArchive* archive, int32_t maxListed, int32_t minForHash, int32_t maxTotal,
                               DigestList* listed, int32_t* count, DigestBytes* simHash) {
  std::string text;
  int32_t status = archive->readEntryString(&text, kManifestDigestEntry);
  if (status != kApkOk) return status;
  CollectManifestDigestsFromText(text, maxListed, minForHash, maxTotal, listed, count, simHash);
  return kApkOk;
}

void SimHash128(DigestList* digests, DigestBytes* out) {
  if (digests->empty()) return;
  int32_t counters[kSimHashBytes * 8] = {};
  for (DigestBytes& digest : *digests) {
    for (int j = 0; j < kSimHashBytes; ++j) {
      if (digest.size() < static_cast<size_t>(j) + 1) digest.insert(digest.begin(), 0);
      unsigned int byte = static_cast<unsigned char>(digest[static_cast<size_t>(j)]);
      for (int k = 0; k < 8; ++k) counters[8 * j + k] += (byte >> k & 1) != 0 ? 1 : -1;
    }
  }
  for (int j = 0; j < kSimHashBytes; ++j) {
    unsigned int byte = 0;
    for (int k = 0; k < 8; ++k) {
      if (counters[8 * j + k] > 0) byte |= 1u << k;
    }
    out->push_back(static_cast<char>(byte));
  }
}

}  // namespace apkscan
