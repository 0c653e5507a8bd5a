// The rule by which one feature of a record matches the facts of a scan, kind
// by kind, and the match of one record built on it. MatchFeature decides one
// FeatureEntry against the completed ApkKey and the ScanContext that the
// collectors of scanner/name_merge.h filled. Nothing here changes the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "records/database_records.h"
#include "records/exchange_records.h"
#include "scanner/scan_context.h"
#include "scanner/scan_engine.h"

namespace apkscan {

// Whether one feature of a record matches, by the rule of its kind
// (feature_match.cc, one per kind). An entry without a table, or whose code is
// no kind, never does. Of the key, packageName, certMd5,
// versionCode and apkSize are read. Not const on the context because a ZipEntry
// feature asks the open archive, whose lookups are not const.
bool MatchFeature(const FeatureEntry& entry, const oru::ApkKey& key, ScanContext& context);

// Whether a record table matches: at least one entry, and every entry matches
// (tested in order, stopping at the first that does not).
bool RecordMatches(const RecordTable& table, const oru::ApkKey& key, ScanContext& context);

}  // namespace apkscan
