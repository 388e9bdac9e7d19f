// Encode plans: one per host type, built once from its run-time description and shared by all
// threads; and the field descriptions (member selection, naming, promotion and order) that the
// encoder and the decoder share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/type_desc.h"

namespace pellam::json {

struct EmbedStep {
  std::size_t offset;              // the embedded reference within its base record
  const base::TypeDesc* ptr_type;  // the reference's type (to load it)
  const base::TypeDesc* typ;       // the record it refers to (the new base)
  bool exported;
};

struct Field {
  std::string name;
  std::vector<int> index;
  const base::TypeDesc* typ = nullptr;
  std::size_t offset = 0;
  std::vector<EmbedStep> path;
  bool tagged = false;
  bool omitEmpty = false;
  bool omitZero = false;
  bool quoted = false;
};

// The kinds of the codecs' plans: the host kinds they write and read, with base::Kind's own
// values so that a host kind converts to a plan kind and back by a cast, then the library's own.
#define PELLAM_HOST_KIND(k) k = static_cast<std::uint8_t>(base::Kind::k)
enum class PlanKind : std::uint8_t {
  PELLAM_HOST_KIND(kBool),
  PELLAM_HOST_KIND(kInt8),
  PELLAM_HOST_KIND(kInt16),
  PELLAM_HOST_KIND(kInt32),
  PELLAM_HOST_KIND(kInt64),
  PELLAM_HOST_KIND(kUint8),
  PELLAM_HOST_KIND(kUint16),
  PELLAM_HOST_KIND(kUint32),
  PELLAM_HOST_KIND(kUint64),
  PELLAM_HOST_KIND(kFloat32),
  PELLAM_HOST_KIND(kFloat64),
  PELLAM_HOST_KIND(kString),
  PELLAM_HOST_KIND(kSlice),
  PELLAM_HOST_KIND(kArray),
  PELLAM_HOST_KIND(kMap),
  PELLAM_HOST_KIND(kStruct),
  PELLAM_HOST_KIND(kPointer),
  PELLAM_HOST_KIND(kDynamic),
  kNumber = 64,  // a JSON number kept as its text
  kBytes,        // a byte sequence, written as base64 text
  kRaw,          // raw JSON text
  kReader,       // decoding: a type with its own reader (the plan's reader flag says which)
  kUnsupported,
};
#undef PELLAM_HOST_KIND

// The plan kind of a scalar host kind (bool, integers, floats); kUnsupported for the others.
inline PlanKind scalarPlanKind(base::Kind k) {
  return (k >= base::Kind::kBool && k <= base::Kind::kFloat64) ? static_cast<PlanKind>(k)
                                                               : PlanKind::kUnsupported;
}
inline bool isIntKind(PlanKind k) { return k >= PlanKind::kInt8 && k <= PlanKind::kUint64; }
inline bool isNumberKind(PlanKind k) { return k >= PlanKind::kInt8 && k <= PlanKind::kFloat64; }

enum class FieldOp {
  kGeneral,
  kPlain,
  kBool,
  kInt,
  kText,
  kRaw,
  kDynamic,
  kTextRef,
  kRef,
  kSlice,
  kInlineStruct,
};

struct EncPlan;

// The omitzero test of a type that provides IsZero: the field's address and whether it is
// addressable.
using IsZeroFn = bool (*)(const base::TypeDesc* t, const void* p, bool addressable);

struct EncField {
  std::size_t offset = 0;
  const std::vector<EmbedStep>* path = nullptr;
  const EncPlan* plan = nullptr;
  FieldOp op = FieldOp::kGeneral;
  bool omit = false;  // the fast omit test applies (omitempty or omitzero)
  bool omitEmpty = false, omitZero = false, quoted = false;
  std::string_view key;  // ,"name": with HTML escaping (24 zero bytes follow in the block)
  IsZeroFn isZero = nullptr;
  const Field* field = nullptr;
};

struct StructEnc {
  std::vector<Field> fields;
  std::vector<EncField> enc;
  std::string keys;  // the shared key block
};

struct EncPlan {
  PlanKind kind = PlanKind::kUnsupported;
  bool direct = false;
  const base::TypeDesc* typ = nullptr;
  std::size_t size = 0;
  const EncPlan* elem = nullptr;
  std::size_t alen = 0;
  StructEnc* st = nullptr;
  base::Result<std::string> (*ptrMarshal)(void*) = nullptr;
  base::Result<std::string> (*valMarshal)(const void*) = nullptr;
  base::Result<std::string> (*ptrText)(void*) = nullptr;
  base::Result<std::string> (*valText)(const void*) = nullptr;
  bool methods = false;
  base::Kind keyKind = base::Kind::kInvalid;
  bool keyText = false;
  int mapFast = 0;
};

// Whether a map key type is base::DynamicText, the shared names of dynamic objects: the codecs
// read and write such keys like std::string keys.
bool isTextKey(const base::TypeDesc* key);
// Maps keyed by texts whose elements the codecs store directly: 1 base::Dynamic, 2 std::string,
// 3 RawMessage; else 0.
int mapFastCode(const base::TypeDesc* key, const base::TypeDesc* elem);

// The published plan of t, building it (and the plans it needs) on first use.
const EncPlan* encPlanFor(const base::TypeDesc* t);

// The JSON members of a record type in member order.
std::vector<Field> structFields(const base::TypeDesc* t);

struct TagParts {
  std::string_view name;
  std::string_view options;
};
TagParts parseTag(std::string_view tag);
bool tagContains(std::string_view options, std::string_view word);
bool isValidTag(std::string_view name);
// Appends the case-folded form of s (for case-insensitive member matching).
void appendFold(std::string& buf, std::string_view s);
// The omitzero closure of a type, or nullptr.
IsZeroFn isZeroFunc(const base::TypeDesc* t);

}  // namespace pellam::json
