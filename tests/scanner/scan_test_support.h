// Helpers shared by the scan, matching and extraction tests: an engine built
// over a database file in its own scratch directory, and the base64 SHA-1
// text that a classes.dex digest list holds for some bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "records/database_records.h"
#include "scanner/scan_engine.h"
#include "tests/scanner/db_test_support.h"

namespace apkscan_test {

// An engine whose database holds exactly `records`; init must succeed.
struct TestEngine {
  explicit TestEngine(const std::vector<oru::MalwareRecord>& records) {
    int32_t status = -100;
    engine = MakeEngine(dir.file("features.db"), records, &status);
    EXPECT_EQ(status, apkscan::kDbOk);
  }
  TempDir dir;
  std::unique_ptr<apkscan::ScanEngine> engine;
};

inline std::string DigestOf(const std::vector<uint8_t>& bytes) {
  std::string out;
  apkscan::Sha1Base64(&out, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return out;
}

}  // namespace apkscan_test
