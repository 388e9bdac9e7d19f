// The Error built-ins: the seven error constructors and AggregateError, Error.prototype.toString,
// Error.isError, Error.captureStackTrace, Error.stackTraceLimit and the "stack" accessor of
// error objects.
#pragma once

#include <span>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// The intrinsics field of each error kind's constructor, by kind.
inline constexpr Value RealmState::Intrinsics::*kErrorCtorFields[7] = {
    &RealmState::Intrinsics::ErrorCtor,          &RealmState::Intrinsics::TypeErrorCtor,
    &RealmState::Intrinsics::RangeErrorCtor,     &RealmState::Intrinsics::SyntaxErrorCtor,
    &RealmState::Intrinsics::ReferenceErrorCtor, &RealmState::Intrinsics::EvalErrorCtor,
    &RealmState::Intrinsics::URIErrorCtor,
};

// The call and construct behaviour of the constructor of kind (newTarget: none for a call).
base::Result<Value> errorConstruct(RealmState& rs, ErrorKind kind, std::span<const Value> args,
                                   object::Object* newTarget);
// An error object with prototype proto: message converted with ToString unless undefined, the
// call sites cut at skip, and "cause" taken from options.
base::Result<Value> constructError(RealmState& rs, object::Object* proto, Value message,
                                   Value options, object::Object* skip);
base::Result<Value> aggregateErrorConstruct(RealmState& rs, std::span<const Value> args,
                                            object::Object* newTarget);
// The prototype for a new object: newTarget's "prototype" when newTarget is not the intrinsic
// constructor itself and that is an object, else the default.
base::Result<object::Object*> prototypeFromConstructor(RealmState& rs, object::Object* newTarget,
                                                       object::Object* intrinsic,
                                                       object::Object* fallback);

base::Result<Value> errorProtoToString(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> errorIsError(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> errorCaptureStackTrace(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> errorStackGet(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> errorStackSet(Realm& realm, Value self, std::span<const Value> args);

// The "stack" accessor pair that every error object shares.
void installErrorStack(RealmState& rs);
// The constructors, prototypes and statics of the seven kinds.
void installError(RealmState& rs);
void installAggregateError(RealmState& rs);

}  // namespace zolt::engine
