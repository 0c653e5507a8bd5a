#include "scanner/format_keys.h"

#include "scanner/format_keys_config.h"

namespace apkscan {

namespace {

constexpr char kCurrentKey[] = APKSCAN_CURRENT_FORMAT_KEY_VALUE;
constexpr char kLegacyKey[] = APKSCAN_LEGACY_FORMAT_KEY_VALUE;

// The configure step checks the lengths too; this keeps a hand-edited
// generated header from building a library that cannot read its files.
static_assert(sizeof(kCurrentKey) - 1 == kCurrentFormatKeyLength,
              "the current-format key must be 16 characters");
static_assert(sizeof(kLegacyKey) - 1 == kLegacyFormatKeyLength,
              "the legacy-format key must be 28 characters");

}  // namespace

std::string_view currentFormatKey() { return {kCurrentKey, sizeof(kCurrentKey) - 1}; }

std::string_view legacyFormatKey() { return {kLegacyKey, sizeof(kLegacyKey) - 1}; }

}  // namespace apkscan
