// The collectors that fill a ScanContext from the class names and strings of
// a DEX: the engine's class prefixes and suffixes found by merge passes over
// the sorted class names (or by walks down the engine's sorted dictionaries,
// which find the same), and the engine's constant strings found among the DEX
// strings. Nothing here changes the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/apk_archive.h"
#include "scanner/scan_context.h"
#include "scanner/scan_engine.h"

namespace apkscan {

// The class names of the archive's current DEX, sorted in both orders and
// merged against the engine's prefixes and suffixes. 0, or the non-zero status
// of ApkArchive::getClassNames (-2 no DEX, -7 bad bounds) with nothing inserted.
int32_t CollectClassFeatures(const ScanEngine& engine, ApkArchive& archive, ScanContext& context);

// The DEX strings of the archive's current DEX matched against the engine's
// constant strings. 0, or the non-zero status of ApkArchive::getDexStrings
// (-2, -7) with nothing inserted.
int32_t CollectConstantStrings(const ScanEngine& engine, ApkArchive& archive, ScanContext& context);

// One merge pass: `names` sorted ascending byte-wise against the engine's
// sorted prefixes; every prefix that begins some name goes to foundPrefixes.
void MatchClassPrefixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context);

// One merge pass from the string ends: `names` sorted by ReverseStringLess
// against the engine's suffixes; every suffix that ends some name goes to
// foundSuffixes.
void MatchClassSuffixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context);

// Every engine constant string that equals one of `strings` goes to
// foundConstants. `strings` may be in any order: it is searched through a
// sorted copy made once per call.
void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string>& strings,
                          ScanContext& context);
// The same over views (of the DEX image).
void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string_view>& strings,
                          ScanContext& context);

// For callers that hold the facts themselves, with no APK file:

// -1 for an empty list (nothing done); else 0 after both sorts and both merge
// passes over a copy of the names.
int32_t CollectClassFeaturesFromList(const ScanEngine& engine, const std::vector<std::string>& names,
                                     ScanContext& context);

// -1 for an empty list; else 0 after MatchConstantStrings.
int32_t MatchConstantStringList(const ScanEngine& engine, const std::vector<std::string>& strings,
                                ScanContext& context);

// Fills the context from supplied facts, as the two operations without an APK
// file share it: names through both merge passes, strings searched as given.
void CollectSupplied(const ScanEngine& engine, const std::vector<std::string>& names,
                     const std::vector<ZipEntryInfo>& zipEntries, const std::vector<std::string>& strings,
                     ScanContext& context);

}  // namespace apkscan
