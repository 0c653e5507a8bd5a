// The update merge of the feature database (MalwareDbFile::applyUpdate,
// mergeVirusInfos and encodeFeature live in db_update.cc) and the text
// grammar in which an update states a feature's values.
//
// Grammar: the text is cut into pieces at '|' (an empty text has no piece; one
// '|' at the very end is dropped first; empty pieces are kept). Numbers follow
// the decimal rule of ParseDecimal (scanner/decimal.h): leading white space, an
// optional sign, the decimal digits up to the first other byte; no digits give 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/database_records.h"
#include "scanner/decimal.h"

namespace apkscan {

// The operation of an update entry; an entry with any other value is skipped.
//   kUpdateAddOrReplace  adds the record, or replaces the first with its id
//   kUpdateDelete        erases the first record with the id
#define APKSCAN_UPDATE_OPERATION_LIST(V)          \
  V(kUpdateAddOrReplace, 1, "add or replace")     \
  V(kUpdateDelete, 2, "delete")

enum UpdateOperation : int32_t {
#define APKSCAN_UPDATE_OPERATION_ENUM(name, value, text) name = value,
  APKSCAN_UPDATE_OPERATION_LIST(APKSCAN_UPDATE_OPERATION_ENUM)
#undef APKSCAN_UPDATE_OPERATION_ENUM
};

// The text of an UpdateOperation value, or null for any other value.
const char* UpdateOperationName(int32_t operation);

// The ordering of the final sort of an update: a's id below b's, signed.
bool recordIdLess(const oru::MalwareRecord& a, const oru::MalwareRecord& b);

// The pieces of a feature text.
std::vector<std::string> SplitFeaturePieces(const std::string& text);

// The strings of a ConstantString feature from its pieces: a non-empty piece
// that ends in '\' and is not the last joins the next one through a '|'; then
// every '\' followed by a byte is dropped and that byte kept.
std::vector<std::string> ConstantStringsFromPieces(const std::vector<std::string>& pieces);

}  // namespace apkscan
