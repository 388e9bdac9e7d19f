// The binary built-ins' shared steps: buffer allocation and storage policy, receiver checks,
// typed-array creation and validation, and the installers of the group's parts. installBinary
// (builtin_buffer.cpp) makes the whole group the first time one of its globals is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

// An index or length as the text of a message.
inline std::string num(std::int64_t n) { return std::to_string(n); }

#define BIN_TRY(expr) \
  if (auto st_ = (expr); !st_) return std::unexpected(st_.error())

base::Error binTypeError(RealmState& rs, std::string_view format, std::initializer_list<std::string_view> args = {});
base::Error binRangeError(RealmState& rs, std::string_view format,
                          std::initializer_list<std::string_view> args = {});
// TypeError "Method %s called on incompatible receiver %s".
base::Error incompatibleReceiver(RealmState& rs, std::string_view method, Value v);

// The realm's binary intrinsics, installing the group first when it is still pending.
void ensureBinary(RealmState& rs);
object::Object* typedArrayProto(RealmState& rs, std::uint8_t kind);
object::Object* typedArrayCtor(RealmState& rs, std::uint8_t kind);

// GetPrototypeFromConstructor with an intrinsic fallback.
base::Result<object::Object*> protoFromCtor(RealmState& rs, Value newTarget, Value fallback);

// ---- buffers ----
// Zeroed storage of that capacity (small capacities rounded up to a multiple of 8); RangeError
// "Array buffer allocation failed" when the heap refuses it.
base::Result<object::ByteStore*> newBytes(RealmState& rs, std::int64_t capacity);
object::Object* newBufferObject(RealmState& rs, object::Object* proto, std::uint8_t cls,
                                object::ByteStore* store, std::int64_t length, std::int64_t max);
// A further SharedArrayBuffer object over an existing record: both share the same memory.
object::Object* shareBuffer(RealmState& rs, object::BufferRecord* rec);
// The storage policy of resize, grow and transfer: keeps or reallocates the record's storage
// for the new length.
base::Status resizeBytes(RealmState& rs, object::BufferRecord* rec, std::int64_t n);
// The record of an object of exactly that class, or the incompatible-receiver TypeError.
base::Result<object::BufferRecord*> thisBuffer(RealmState& rs, Value v, std::uint8_t cls,
                                               std::string_view method);
// Relative start and end clamped to [0, len] (start converted first).
struct Range {
  std::int64_t first, final;
};
base::Result<Range> relativeRange(RealmState& rs, Value start, Value end, std::int64_t len);

// ---- views ----
// A DataView over buf (length -1 tracks the buffer's length).
base::Result<object::Object*> newDataViewObject(RealmState& rs, object::Object* proto, object::Object* buf,
                                                std::int64_t offset, std::int64_t length);

// ---- typed arrays ----
object::Object* newTypedArrayObject(RealmState& rs, object::Object* proto, std::uint8_t kind,
                                    object::Object* buf, std::int64_t offset, std::int64_t length);
base::Result<object::Object*> allocTypedArray(RealmState& rs, object::Object* proto, std::uint8_t kind,
                                              std::int64_t n);
// The record of a typed array whether or not it is in bounds.
base::Result<object::ViewRecord*> thisTypedArray(RealmState& rs, Value v, std::string_view method);
// The record and its current length of an in-bounds typed array.
struct ValidTA {
  object::Object* o;
  object::ViewRecord* v;
  std::int64_t len;
};
base::Result<ValidTA> validateTypedArray(RealmState& rs, Value v, std::string_view method);
base::Error outOfBoundsTypedArray(RealmState& rs, std::string_view method);
// TypedArraySpeciesCreate and TypedArrayCreateFromConstructor with one length argument, or with
// the given argument list.
base::Result<ValidTA> typedArraySpeciesCreate(RealmState& rs, object::Object* exemplar,
                                              std::span<const Value> args, std::string_view method);
base::Result<ValidTA> typedArrayCreate(RealmState& rs, Value ctor, std::span<const Value> args,
                                       std::string_view method);
// Copies count elements between kinds of one content type (no script runs), polling the
// interrupt word every 1 MiB of the target.
base::Status convertElements(RealmState& rs, object::ViewRecord& dst, std::int64_t di, object::ViewRecord& src,
                             std::int64_t si, std::int64_t count);

// ---- bulk bytes ----
// Copies and fills poll the interrupt word after each slice of this many bytes; an interrupt
// ends them with the interrupted error, the slices before it done.
inline constexpr std::int64_t kPollBytes = std::int64_t{1} << 20;
// Whether the interrupt word asks to stop: the interrupted error, else success.
base::Status pollInterrupt(RealmState& rs);
// Moves n bytes from src to dst; the ranges may overlap.
base::Status moveBytes(RealmState& rs, std::uint8_t* dst, const std::uint8_t* src, std::int64_t n);
// Stores raw into the count elements of v from index first.
base::Status fillElements(RealmState& rs, const object::ViewRecord& v, std::int64_t first, std::int64_t count,
                          std::uint64_t raw);
base::Result<Value> typedArrayValues(Realm& realm, Value self, std::span<const Value> args);

// ---- installers of the group's parts ----
void installDataView(RealmState& rs);
void installTypedArrays(RealmState& rs);
void installTypedArrayMethods(RealmState& rs, object::Object* proto);
void installUint8ArrayBase64(RealmState& rs, object::Object* ctor, object::Object* proto);
void installAtomics(RealmState& rs);

}  // namespace zolt::engine
