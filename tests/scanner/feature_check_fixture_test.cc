// The feature check end to end on every committed fixture APK, against the
// answers that tests/fixtures/feature_check_expect.py worked out from the
// tools' views of each one (dexdump -d for the method opcode digests, the
// stored MANIFEST.MF for the manifest digests and their SimHash).
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "scanner/feature_check.h"
#include "tests/common/test_util.h"

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::istringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

// "k=v k=v ..." after the row's first word.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> f;
  std::vector<std::string> words = Split(line, ' ');
  for (size_t i = 1; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    if (eq != std::string::npos) f[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  return f;
}

std::vector<std::string> Hexes(const apkscan::DigestList& list) {
  std::vector<std::string> out;
  for (const apkscan::DigestBytes& d : list) {
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    for (char c : d) {
      h += kDigits[static_cast<unsigned char>(c) >> 4];
      h += kDigits[static_cast<unsigned char>(c) & 15];
    }
    out.push_back(h);
  }
  return out;
}

std::vector<std::string> FixturesWithAnswers() {
  std::vector<std::string> names;
  const std::string dir = apkscan_test::FixturePath("expected");
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name[0] != '.' && std::ifstream(dir + "/" + name + "/feature_check.txt").good()) names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

oru::RspFeatureCheck Check(const oru::ReqFeatureCheck& req) {
  oru::RspFeatureCheck rsp;
  EXPECT_EQ(apkscan::kFeatureCheckOk, apkscan::RunFeatureCheck(req, &rsp));
  EXPECT_EQ(2, rsp.rspValue0);
  return rsp;
}

TEST(FeatureCheckFixtureTest, EveryFixtureAgainstTheToolsAnswers) {
  std::vector<std::string> fixtures = FixturesWithAnswers();
  ASSERT_GE(fixtures.size(), 20u);
  int rows = 0;
  for (const std::string& name : fixtures) {
    SCOPED_TRACE(name);
    const std::string apk = apkscan_test::FixturePath(name + ".apk");
    std::ifstream in(apkscan_test::FixturePath("expected/" + name + "/feature_check.txt"));
    bool sawOpcodes = false;
    for (std::string line; std::getline(in, line);) {
      std::map<std::string, std::string> f = Fields(line);
      oru::ReqFeatureCheck req;
      req.apkPath = apk;
      if (line.rfind("opcodes ", 0) == 0) {
        SCOPED_TRACE(line);
        sawOpcodes = true;
        req.requestedKinds[apkscan::kFeatureMethodOpcodeDigests] = std::stoi(f["max"]);
        oru::RspFeatureCheck rsp = Check(req);
        EXPECT_EQ(std::stoi(f["code"]), rsp.resultCode);
        EXPECT_EQ(0, rsp.manifestDigestCount);
        std::vector<std::string> want = Split(f["digests"], ',');
        if (want.empty()) {
          EXPECT_TRUE(rsp.results.empty());
        } else {
          ASSERT_EQ(1u, rsp.results.size());
          EXPECT_EQ(want, Hexes(rsp.results[apkscan::kFeatureMethodOpcodeDigests]));
        }
        ++rows;
      } else if (line.rfind("manifest ", 0) == 0) {
        SCOPED_TRACE(line);
        req.requestedKinds[apkscan::kFeatureManifestDigests] = std::stoi(f["listed"]);
        req.simHashMinDigests = std::stoi(f["min"]);
        req.maxManifestDigests = std::stoi(f["total"]);
        oru::RspFeatureCheck rsp = Check(req);
        EXPECT_EQ(std::stoi(f["code"]) * 100, rsp.resultCode);
        EXPECT_EQ(std::stoi(f["count"]), rsp.manifestDigestCount);
        if (f["entry"] == "-") {
          EXPECT_TRUE(rsp.results.empty());
        } else {
          ASSERT_EQ(1u, rsp.results.size());
          EXPECT_EQ(Split(f["digests"], ','), Hexes(rsp.results[std::stoi(f["entry"])]));
        }
        ++rows;
      }
    }
    if (!sawOpcodes) {
      // No classes.dex at all: kind 12 answers -1, kind 20 is still answered.
      oru::ReqFeatureCheck req;
      req.apkPath = apk;
      req.requestedKinds[apkscan::kFeatureMethodOpcodeDigests] = 10;
      EXPECT_EQ(apkscan::kApkEntryAbsent, Check(req).resultCode);
    }
  }
  EXPECT_GE(rows, 100);
}

// Both kinds in one request: entries side by side, the codes combined.
TEST(FeatureCheckFixtureTest, BothKindsCombine) {
  struct BothCase {
    const char* fixture;
    int32_t resultCode;
    std::vector<int32_t> entries;
  };
  const BothCase cases[] = {
      {"opcodes.apk", -1200, {12}},          // digests; the manifest lists only skipped sections
      {"jarsigned.apk", 0, {12, 40}},        // both answered, SimHash for the default minimum
      {"nodex.apk", -201, {}},               // neither: no classes.dex, no MANIFEST.MF
      {"basic.apk", -12, {40}},              // no basic class qualifies; one manifest digest
      {"unsigned.apk", -212, {}},            // no MANIFEST.MF: -2; no method: -12
      {"mf_many.apk", -1, {40}},             // no classes.dex
      {"bad_dex_version.apk", -5, {40}},     // classes.dex refused
      {"bad_size_4g.apk", -2, {40}},         // classes.dex cannot be extracted
      {"bad_dex_empty.apk", -4, {40}},       // empty classes.dex: no mapping
  };
  for (const BothCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    oru::ReqFeatureCheck req;
    req.apkPath = apkscan_test::FixturePath(c.fixture);
    req.requestedKinds = {{apkscan::kFeatureMethodOpcodeDigests, 100}, {apkscan::kFeatureManifestDigests, 100}};
    req.maxManifestDigests = 100;
    oru::RspFeatureCheck rsp = Check(req);
    EXPECT_EQ(c.resultCode, rsp.resultCode);
    std::vector<int32_t> got;
    for (const auto& e : rsp.results) got.push_back(e.first);
    EXPECT_EQ(c.entries, got);
  }
}

}  // namespace
