#include "scanner/db_update.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "scanner/malware_db_file.h"

namespace apkscan {

const char* UpdateOperationName(int32_t operation) {
  switch (operation) {
#define APKSCAN_UPDATE_OPERATION_CASE(name, value, text) \
  case name:                                             \
    return text;
    APKSCAN_UPDATE_OPERATION_LIST(APKSCAN_UPDATE_OPERATION_CASE)
#undef APKSCAN_UPDATE_OPERATION_CASE
    default:
      return nullptr;
  }
}

namespace {

constexpr char kPieceSeparator = '|';
constexpr char kEscape = '\\';
constexpr char kRangeSeparator = '-';
// ZipEntry texts are exactly name|size|crc; "*" as the size means any size.
constexpr size_t kZipEntryPieces = 3;
constexpr int32_t kAnyZipEntrySize = -1;
// A MinClassSuffix asks for at least this many of its suffixes.
constexpr int32_t kMinClassSuffixLeastCount = 1;

// The fields that the entry carries into the record, each to the record
// field of the same name.
oru::MalwareRecord RecordFromEntry(const oru::VirusInfo& entry) {
  oru::MalwareRecord record;
#define APKSCAN_CARRY(name, tag, required) record.name = entry.name;
#define APKSCAN_KEEP(type, name, tag, required)
  VIRUS_INFO_FIELDS(APKSCAN_CARRY, APKSCAN_KEEP)
#undef APKSCAN_KEEP
#undef APKSCAN_CARRY
  return record;
}

std::vector<oru::MalwareRecord>::iterator FindFirstId(std::vector<oru::MalwareRecord>& records, int32_t id) {
  return std::find_if(records.begin(), records.end(),
                      [id](const oru::MalwareRecord& r) { return r.id == id; });
}

template <typename Feature>
void EncodeInto(const Feature& feature, std::vector<char>& blob) {
  blob = oru::EncodeFeatureBlob(feature);
}

// The struct of each kind from its pieces; false when the pieces are refused.
// A kind whose struct is one list of strings takes the pieces as they are.
template <typename Feature>
bool FeatureFromPieces(std::vector<std::string>& pieces, Feature& feature) {
  auto& [list] = feature;
  list = std::move(pieces);
  return true;
}

bool FeatureFromPieces(std::vector<std::string>& pieces, oru::ApkSize& feature) {
  for (const std::string& p : pieces) feature.sizes.push_back(ParseDecimal(p));
  return true;
}

bool FeatureFromPieces(std::vector<std::string>& pieces, oru::ZipEntry& feature) {
  // Any other number of pieces keeps the reset values: empty name, size 0,
  // empty crc; such an entry is still accepted.
  if (pieces.size() == kZipEntryPieces) {
    feature.name = pieces[0];
    feature.size = pieces[1] == "*" ? kAnyZipEntrySize : ParseDecimal(pieces[1]);
    feature.crc = pieces[2];
  }
  return true;
}

bool FeatureFromPieces(std::vector<std::string>& pieces, oru::ConstantString& feature) {
  feature.strings = ConstantStringsFromPieces(pieces);
  return true;
}

bool FeatureFromPieces(std::vector<std::string>& pieces, oru::ApkVersion& feature) {
  for (const std::string& p : pieces) {
    size_t dash = p.find(kRangeSeparator);
    if (dash == std::string::npos) {
      feature.lows.push_back(ParseDecimal(p));
      feature.highs.push_back(0);
      continue;
    }
    feature.lows.push_back(ParseDecimal(p.substr(0, dash)));
    size_t next = p.find(kRangeSeparator, dash + 1);
    size_t highLength = next == std::string::npos ? std::string::npos : next - dash - 1;
    feature.highs.push_back(ParseDecimal(p.substr(dash + 1, highLength)));
  }
  return true;
}

bool FeatureFromPieces(std::vector<std::string>& pieces, oru::MinClassSuffix& feature) {
  feature.minCount = pieces.empty() ? 0 : ParseDecimal(pieces[0]);
  if (feature.minCount < kMinClassSuffixLeastCount) return false;
  feature.suffixes.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return true;
}

}  // namespace

bool recordIdLess(const oru::MalwareRecord& a, const oru::MalwareRecord& b) { return a.id < b.id; }

std::vector<std::string> SplitFeaturePieces(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t end = text.size();
  if (text[end - 1] == kPieceSeparator) --end;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find(kPieceSeparator, start);
    if (bar == std::string::npos || bar >= end) {
      pieces.emplace_back(text, start, end - start);
      break;
    }
    pieces.emplace_back(text, start, bar - start);
    start = bar + 1;
  }
  return pieces;
}

std::vector<std::string> ConstantStringsFromPieces(const std::vector<std::string>& pieces) {
  std::vector<std::string> joined;
  std::string accumulator;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    const bool last = i + 1 == pieces.size();
    if (!piece.empty() && piece.back() == kEscape && !last) {
      accumulator.append(piece, 0, piece.size() - 1);
      accumulator.push_back(kPieceSeparator);
      continue;
    }
    accumulator += piece;
    joined.push_back(std::move(accumulator));
    accumulator.clear();
  }
  for (std::string& s : joined) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == kEscape && i + 1 < s.size()) ++i;
      out.push_back(s[i]);
    }
    s = std::move(out);
  }
  return joined;
}

bool MalwareDbFile::encodeFeature(int32_t kindCode, const std::string& text, std::vector<char>& blob) {
  if (kindCode < oru::kFirstFeatureUpdateCode || kindCode > oru::kLastFeatureUpdateCode) return false;
  const int32_t kind = kindCode - oru::kFeatureUpdateCodeBase;
  std::vector<std::string> pieces = SplitFeaturePieces(text);
  std::vector<char> encoded;
  bool accepted = true;
  try {
    oru::VisitFeatureKind(kind, [&](auto type) {
      typename decltype(type)::type feature;
      accepted = FeatureFromPieces(pieces, feature);
      if (accepted) EncodeInto(feature, encoded);
    });
    if (!accepted) return false;
  } catch (...) {
    // A string beyond the codec's length limit, or no memory: the feature
    // cannot be stored, so its entry is dropped like a refused one.
    return false;
  }
  blob = std::move(encoded);
  return true;
}

void MalwareDbFile::mergeVirusInfos(const std::vector<oru::VirusInfo>& entries) {
  // A list kept as text becomes objects before it is changed.
  (void)records();
  for (const oru::VirusInfo& entry : entries) {
    if (entry.operation == kUpdateAddOrReplace) {
      oru::MalwareRecord record = RecordFromEntry(entry);
      bool refused = false;
      for (const oru::VirusFeature& feature : entry.features) {
        oru::FeatureItem item;
        if (!encodeFeature(feature.kind, feature.text, item.blob)) {
          refused = true;
          break;
        }
        item.kind = feature.kind - oru::kFeatureUpdateCodeBase;
        record.features.push_back(std::move(item));
      }
      if (refused) continue;
      auto existing = FindFirstId(records_, record.id);
      if (existing != records_.end()) {
        *existing = std::move(record);
      } else {
        records_.push_back(std::move(record));
      }
    } else if (entry.operation == kUpdateDelete) {
      auto existing = FindFirstId(records_, entry.id);
      if (existing != records_.end()) records_.erase(existing);
    }
  }
  // Stable, so that records sharing an id keep their order and the saved file
  // (and the verdicts drawn from it) do not depend on the sort's internals.
  std::stable_sort(records_.begin(), records_.end(), recordIdLess);
}

void MalwareDbFile::applyUpdate(const oru::VirusServerInfo& server, const std::vector<oru::VirusInfo>& entries) {
  mergeVirusInfos(entries);
  header_.setDataVersion(server.dataVersion);
}

}  // namespace apkscan
