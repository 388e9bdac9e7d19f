// Lazy host values (package zolt/engine): host maps and lists handed to scripts by reference. The
// six container shapes below, boxed in a base::Dynamic as std::shared_ptr<const T>, become
// host-backed objects and arrays that hold only the reference; their properties or elements are
// made the first time the object model needs them, one level at a time (a child container
// becomes another lazy object). A host-backed object that is still equal to its source gives the
// host back the very same shared_ptr (HostValue), and the JSON writer writes an untouched one
// straight from its source.
//
//   shape (boxed as shared_ptr<const T>)  | script value
//   --------------------------------------+--------------------------------------------------
//   HostAnyMap   (text → any value)       | lazy object; absent: null; no entries: {}
//   HostTextMap  (text → text)            | lazy object of strings
//   HostListMap  (text → list of texts)   | lazy object of arrays of strings
//   HostAnyList  (list of any values)     | lazy array; absent or empty: []
//   HostTextList (list of texts)          | lazy array of strings
//   HostMapList  (list of HostAnyMap)     | lazy array of lazy objects (absent maps: null)
//
// A materialised map shows its array-index keys as elements and its other keys in ascending
// byte order; every property is a writable, enumerable, configurable data property, except one
// whose host value cannot be converted: that one is an enumerable accessor whose getter throws
// the conversion error. Reading the length of a lazy array, a symbol key of any lazy object, or
// a named key of a lazy array leaves it lazy. The host must not change a value it handed over
// while scripts can still reach it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dynamic.h"
#include "base/error.h"
#include "zolt/engine/engine.h"

namespace zolt::object {
class Object;
}

namespace zolt::engine {

using HostAnyMap = std::unordered_map<std::string, base::Dynamic>;
using HostTextMap = std::unordered_map<std::string, std::string>;
using HostListMap = std::unordered_map<std::string, std::vector<std::string>>;
using HostAnyList = std::vector<base::Dynamic>;
using HostTextList = std::vector<std::string>;
using HostMapList = std::vector<std::shared_ptr<const HostAnyMap>>;

// The source kinds of host-backed objects, which are also their payload kinds.
enum HostKind : std::uint8_t {
  kHostAnyMap = 38,
  kHostTextMap = 39,
  kHostListMap = 40,
  kHostAnyList = 42,
  kHostTextList = 43,
  kHostMapList = 44,
  // Raw JSON text held unparsed: a non-empty object or array, parsed on first touch.
  kHostRawObject = 41,
  kHostRawArray = 45,
};

// Whether FromHost wraps the six shapes lazily (the default) or converts them at once.
void SetLazyHostValues(Realm& realm, bool on);

// ---- inside the engine ----

struct RealmState;

// A boxed host value of one of the six shapes as a lazy script value; handled is false for any
// other type (the caller converts it the ordinary way).
struct HostRootResult {
  Value value;
  bool handled;
};
HostRootResult hostRoot(RealmState& rs, const base::TypeDesc* t, const void* p);

// Whether o is host-backed (it has a source, materialised or not), and whether it is still lazy.
bool isHostBacked(const object::Object* o);
bool isLazyHost(const object::Object* o);
// Makes a lazy host-backed object's properties or elements; false when o was not lazy.
bool materializeHost(RealmState& rs, object::Object* o);

// The host source of a host-backed object as a boxed value (null when o has none).
base::Dynamic hostSrc(const object::Object* o);
// Whether a host-backed object still equals its source (depth counts host-backed levels below
// the object asked about; 64 or more is "changed").
bool hostUnchanged(RealmState& rs, object::Object* o, int depth = 0);
// The source of a host-backed object that is unchanged: the very same shared_ptr, boxed.
bool HostValue(RealmState& rs, object::Object* o, base::Dynamic& out);

// The JSON text of an untouched lazy host-backed object, written from its source as the JSON
// writer would write the materialised object (no replacer, no indent): appended to out as UTF-8
// when handled. Not handled (out unchanged, no error) wherever the text could differ; depth is
// the writer's nesting depth. Errors: an interruption, the text passing the longest string.
base::Result<bool> hostJSON(RealmState& rs, object::Object* o, std::size_t depth, std::string& out);
// Whether neither Object.prototype nor Array.prototype supplies a toJSON.
bool protosLackToJSON(RealmState& rs);

}  // namespace zolt::engine
