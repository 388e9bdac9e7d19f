// The species lookups of the array, typed-array, promise and RegExp built-ins, and the guarded
// tests that let them (and the well-known-symbol lookups of conversions) skip property reads
// while the intrinsics are untouched.
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "zolt/object/key.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;

// Installs the Symbol.species getters on Array and RegExp (through installGetter, the
// interpreter's installer) and arms the species and concat-spreading guards. The guard
// record's arrayPrototype, arrayConstructor and regexpConstructor must be set first.
void installSpecies(Realm& realm, const std::function<void(Realm&, Object*)>& installGetter);

// Array.prototype.constructor is still Array, and Array[Symbol.species] the start-up getter.
bool speciesIntact(Realm& realm);
// Array.prototype and Object.prototype still lack Symbol.isConcatSpreadable (and are chained
// as at start-up).
bool spreadableProtosClean(Realm& realm);
// Whether o certainly has no Symbol.isConcatSpreadable on its chain; protosClean is the answer
// of spreadableProtosClean.
bool lacksSpreadable(Realm& realm, Object* o, bool protosClean);
// Whether no object on o's chain can have `key` as an own property.
bool lacksWellKnown(Realm& realm, Object* o, PropertyKey key);

// The constructor ArraySpeciesCreate uses for a, or null for a plain array.
base::Result<Object*> arraySpeciesCtor(Realm& realm, Value a);
// The property-reading part of arraySpeciesCtor.
base::Result<Object*> arraySpeciesLookup(Realm& realm, Object* a);
// new c(length); TypeError when the result is no object.
base::Result<Object*> speciesCreate(Realm& realm, Object* c, double length);
// SpeciesConstructor(o, defaultCtor).
base::Result<Object*> speciesConstructor(Realm& realm, Object* o, Object* defaultCtor);

}  // namespace zolt::object
