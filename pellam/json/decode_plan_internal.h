// Decode plans: what the decoder needs of each host type, built once from its run-time
// description and shared by every decode in the process. A record's plan carries its JSON
// fields, a collision-free member-name table, fast-compare words for short names, a lazily built
// case-insensitive table and the member-order prediction. Internal to the json package.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/type_desc.h"
#include "pellam/json/encode_plan_internal.h"

namespace pellam::json {

// Which reader a type of kind PlanKind::kReader has.
enum class Reader : std::uint8_t {
  kNone,
  kJSON,  // its own JSON reader
  kText,  // its own text reader and no JSON reader
};

using UnmarshalHook = base::Status (*)(void*, std::string_view);

struct StructDec;

struct DecPlan {
  PlanKind kind = PlanKind::kUnsupported;
  Reader reader = Reader::kNone;  // with kind kReader
  const base::TypeDesc* typ = nullptr;
  std::size_t size = 0;
  const DecPlan* elem = nullptr;
  std::size_t alen = 0;
  StructDec* st = nullptr;
  UnmarshalHook itab = nullptr;  // the reader of a kReader plan
  UnmarshalHook unm = nullptr;   // references: the target's JSON reader
  UnmarshalHook text = nullptr;  // references: the target's text reader
  const base::TypeDesc* key = nullptr;
  base::Kind keyKind = base::Kind::kInvalid;  // kInvalid: cannot be a map key
  UnmarshalHook keyText = nullptr;
  UnmarshalHook keyJSON = nullptr;
  // Every byte of a value belongs to a described field (records, recursively), so resetting it
  // restores exactly the state that its zero test saw.
  bool zeroable = true;
  // mapFastCode of the key and element types.
  int mapFast = 0;
};

// A field's name followed by a quotation mark, with its first 16 bytes as two words and the
// masks of the bytes it covers. A name that is not plain has length 0 and never matches.
struct MemberName {
  std::string_view bytes;
  std::size_t len = 0;
  std::uint64_t w[2] = {0, 0};
  std::uint64_t m[2] = {0, 0};
};

struct StructDec {
  const base::TypeDesc* typ = nullptr;
  std::int32_t id = 0;
  std::vector<Field> fields;
  std::vector<const DecPlan*> plans;
  std::vector<std::uint16_t> table;  // 0 empty, k + 1 field k
  std::uint64_t seed = 0;
  std::uint64_t mask = 0;
  std::atomic<const std::vector<std::uint16_t>*> fold{nullptr};
  std::string nameBlock;
  std::vector<MemberName> names;
  std::unique_ptr<std::atomic<std::int32_t>[]> next;  // n + 1 entries
  std::vector<std::string> folded;                    // each field's folded name
};

// The plan of a reference type as Unmarshal receives it.
const DecPlan* rootDecPlan(const base::TypeDesc* t);

// Field index or -1: exact match, then case-insensitive.
int lookup(const StructDec* st, std::string_view name);
int lookupFold(const StructDec* st, std::string_view name);

// The member name at text[q] (an opening quotation mark, 17 bytes readable from q): (-1, -1)
// when it is not short and plain; (length, -1) when it names no field.
std::pair<int, int> findShort(const StructDec* st, std::string_view text, std::size_t q);

std::uint64_t keyHash(std::string_view b, std::uint64_t seed);

// Every record plan ever built, by id.
const StructDec* structById(std::int32_t id);

}  // namespace pellam::json
