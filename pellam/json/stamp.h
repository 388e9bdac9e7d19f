// Validation stamps: byte ranges that the library produced or already validated, remembered by
// address, length and a keyed hash of their contents, so that they are not validated again.
// A missing or overwritten stamp only costs the check.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/type_desc.h"

namespace pellam::json {

struct StampMatch {
  std::uint64_t kind = 0;  // the slot's kind when its tag matches the range, else 0
  bool matched = false;
  bool by_decoder = false;
};

// After Marshal: records the output of type t (64 bytes or more); long_bytes is the count of
// bytes copied from long raw pieces; notes is the encoder state's counter.
void stamp(std::string_view out, const base::TypeDesc* t, std::size_t long_bytes,
           std::uint64_t& notes);
// Before embedding raw bytes of 64 or more: whether they are a known valid output.
StampMatch stamped(std::string_view range);

// For decoded raw values (the decoder's side): records or removes a stamp in the output table.
void stampRaw(std::string_view range, bool worthy, std::uint64_t& notes);

// The input table (the decoder's side): ranges handed to a type's own UnmarshalJSON, recorded
// under that hook's bucket; looked up when Unmarshal starts.
void stampInput(std::string_view range, const void* hook, std::uint64_t& notes);
StampMatch inputStamped(std::string_view range);
// At the end of a decode whose input had a slot (kind from inputStamped): hash such inputs from
// now on (mode 1), or only probe them when long strings made up most of the input (mode 2).
void noteInput(std::uint64_t kind, bool mostlyLong);
// The output table's mode for the decoder's raw values (0 learning, 1 hashing).
int rawMode();

namespace stamps_internal {
// Low-level access for tests: the bucket mode of a type's producer in the output table.
int outputMode(const base::TypeDesc* t);
}  // namespace stamps_internal

}  // namespace pellam::json
