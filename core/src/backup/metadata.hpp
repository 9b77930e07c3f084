#pragma once
// The backup schema script and the readers of metadata values.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::backup {

// Creates the ten tables in format order.
extern const char* const kBackupSchemaSql;

// An optional single "+", then one or more ASCII digits, within 64 bits.
std::optional<std::uint64_t> parse_metadata_count(std::string_view text);
// An optional "+" or "-", then one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> parse_metadata_signed(std::string_view text);

enum class FloatReading { Finite, NonFinite, Invalid };
// Decimal floats with optional sign, fraction and exponent, and the words for infinity and
// NaN. A value past the largest double reads as non-finite, one below the smallest as zero.
FloatReading parse_metadata_float(std::string_view text, double& out);

}  // namespace vantrel::backup
