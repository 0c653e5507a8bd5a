// The facts of one scan: what the collectors of scanner/name_merge.h learnt
// from the APK's DEX images, the open archive a ZipEntry feature asks, and the
// entry descriptions a scan without an APK file is given. The feature rules of
// scanner/feature_match.h decide against them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "package/apk_archive.h"

namespace apkscan {

// What one scan learnt about the APK. The three maps only grow; their values
// are always true. The archive is not owned: the scan that opened it closes it.
struct ScanContext {
  ApkArchive* archive = nullptr;  // the APK being scanned, or none
  std::map<std::string, bool> foundPrefixes;   // engine class prefixes that begin a class name
  std::map<std::string, bool> foundSuffixes;   // engine class suffixes that end a class name
  std::map<std::string, bool> foundConstants;  // engine constant strings among the DEX strings
  std::vector<ZipEntryInfo> zipEntries;        // supplied entry descriptions (none in a file scan)

  ScanContext() = default;
  ~ScanContext() = default;
  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;
};

}  // namespace apkscan
