// JSON.stringify (replacer function or property list, indentation, toJSON, cycle detection) and
// the host JSON output: one writer produces either a script string (bytes while the text is
// ASCII, UTF-16 units from the first other unit) or UTF-8 for a host buffer, lenient or strict.
// Strict output stops at the first value JSON would lose and reports where it sits.
#include "zolt/engine/builtin_json.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/errorf.h"
#include "base/utf8.h"
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/json_host.h"
#include "zolt/engine/json_quote.h"
#include "zolt/engine/memory.h"
#include "zolt/object/bigint.h"
#include "zolt/object/concat.h"
#include "zolt/object/convert.h"
#include "zolt/object/number_text.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/string.h"
#include "zolt/object/string_internal.h"
#include "zolt/syntax/numbers.h"

namespace zolt::engine {

void AppendJSONQuoted(std::u16string& out, std::u16string_view s) {
  out.push_back('"');
  quoteUTF16(out, s);
  out.push_back('"');
}

std::string LossyJSONError::Error() const {
  const char* ending = Omitted  ? ", which JSON leaves out"
                       : Object ? ", whose contents JSON does not write"
                                : ", which JSON writes as null";
  return "zolt: " + Path + " is " + Value + ending;
}

namespace {

using object::Object;

base::Error tooDeep(RealmState& rs) {
  return rs.obj->NewError(object::KindRangeError, "JSON nesting is too deep (more than %s levels)",
                          {std::to_string(kMaxJSONDepth)});
}

// The error a strict writer unwinds with while it collects the loss's path; never leaves this
// file (serialize turns it into a LossyJSONError).
const base::Error errLoss = base::New("engine: lossy JSON value");

// How a loss names the objects whose contents JSON does not write, by class code.
const char* lossyObjectName(std::uint8_t cls) {
  switch (cls) {
    case object::ClassError:
      return "an Error";
    case object::ClassRegExp:
      return "a RegExp";
    default:
      break;
  }
  const std::string_view name = object::ClassNameOf(cls);
  static constexpr const char* kNamed[][2] = {
      {"Map", "a Map"},
      {"Set", "a Set"},
      {"WeakMap", "a WeakMap"},
      {"WeakSet", "a WeakSet"},
      {"WeakRef", "a WeakRef"},
      {"Promise", "a Promise"},
      {"ArrayBuffer", "an ArrayBuffer"},
      {"SharedArrayBuffer", "a SharedArrayBuffer"},
      {"DataView", "a DataView"},
  };
  for (const auto& n : kNamed) {
    if (name == n[0]) return n[1];
  }
  return nullptr;
}

// A member's path step: ".key" for identifier-like keys, else the key quoted in brackets.
std::string memberStep(const std::string& key) {
  bool ident = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '$' || c == '_';
    if (!ok) ident = false;
  }
  if (ident) return "." + key;
  return "[" + base::Quote(key) + "]";
}

// The writer's output. A script result is written straight into the storage of a heap string
// (an append string: the result keeps its spare room for later concatenation): ASCII bytes,
// widened to UTF-16 units when the text first needs a unit above 0x7F. Host output is UTF-8 in
// a std::string. Past the longest string the text is dropped (its length still counts) and the
// writer's next length check fails, so no buffer is grown beyond a string's limit.
class Output {
 public:
  Output(RealmState& rs, bool utf8)
      : rs_(rs), utf8_(utf8), str_(rs.heap, object::Undefined()) {}

  bool utf8() const { return utf8_; }
  // The length written so far, dropped text included.
  std::size_t size() const { return dropped_ + (wide_ ? units_.size() : bytes_.size()); }
  // The bytes of host output held outside the collected heap.
  std::size_t hostBytes() const { return utf8_ ? host_.size() : 0; }
  // The size the text is expected to reach. Host output reserves it at once; a script result
  // starts in a small buffer and takes that size at its first growth or when it widens, so
  // that a text about to widen leaves no large byte buffer behind.
  void reserve(std::size_t n) {
    n = std::min(n, static_cast<std::size_t>(object::kMaxStringLength));
    if (utf8_) {
      bytes_.reserve(n);
    } else {
      expected_ = n;
    }
  }
  void cut(std::size_t n) {
    const std::size_t keep = n > dropped_ ? n - dropped_ : 0;
    if (wide_) {
      units_.truncate(std::min(keep, units_.size()));
    } else {
      bytes_.truncate(std::min(keep, bytes_.size()));
    }
  }

  void put(char c) {
    if (wide_) {
      units_.push_back(static_cast<char16_t>(c));
    } else {
      bytes_.push_back(c);
    }
  }
  void put(std::string_view ascii) {
    if (wide_) {
      units_.append(ascii.begin(), ascii.end());
    } else {
      bytes_.append(ascii);
    }
  }
  // Units as they are (the indentation text); a host gets UTF-8, lone surrogates as U+FFFD.
  void raw(std::u16string_view u) {
    if (utf8_) {
      std::string text;
      object::appendUTF8(text, u, 0);
      bytes_.append(text);
      return;
    }
    for (char16_t c : u) {
      if (c >= 0x80) {
        widen();
        break;
      }
    }
    if (wide_) {
      units_.append(u);
    } else {
      bytes_.append(u.begin(), u.end());
    }
  }

  // Finished JSON text in UTF-8 (the host values' own text), widened where needed.
  void putUTF8(std::string_view s) {
    if (utf8_ || (!wide_ && object::isASCII(s))) {
      put(s);
      return;
    }
    widen();
    while (!s.empty()) {
      auto [r, w] = base::utf8::DecodeRune(s);
      if (r > 0xFFFF) {
        units_.push_back(static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)));
        units_.push_back(static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF)));
      } else {
        units_.push_back(static_cast<char16_t>(r));
      }
      s.remove_prefix(w);
    }
  }

  // The escaped contents of ASCII bytes, or of UTF-16 units.
  void quoteBytes(std::string_view s, bool plain) {
    if (plain) {
      put(s);
    } else if (wide_) {
      quoteASCII(units_, s);
    } else {
      quoteASCII(bytes_, s);
    }
  }
  void quoteUnits(std::u16string_view s) {
    if (utf8_) {
      quoteUTF8(bytes_, s);
      return;
    }
    widen();
    quoteUTF16(units_, s);
  }

  // Host output: the text, which the caller may take.
  std::string& hostText() {
    host_.resize(bytes_.size());
    bytes_.repoint(host_.data(), host_.size());
    return host_;
  }

  // A script result: the heap string written into, when it is not much larger than its text;
  // otherwise (and for short or all-ASCII UTF-16 text) a copy of the text at its own size.
  String* result() {
    const std::size_t n = bytes_.size() + units_.size();
    if (n == 0) return object::EmptyString();
    if (wide_) {
      const std::u16string_view u(units_.data(), n);
      const bool ascii = std::all_of(u.begin(), u.end(), [](char16_t c) { return c < 0x80; });
      if (ascii || !keepBuffer(n, units_.capacity())) return object::FromUTF16(rs_.heap, u);
    } else if (!keepBuffer(n, bytes_.capacity())) {
      return object::asciiString(rs_.heap, std::string_view(bytes_.data(), n));
    }
    String* s = object::AsString(str_.Get());
    object::internal::appendHeader(wide_ ? s->p : s->s)->used = static_cast<std::int32_t>(n);
    s->n = static_cast<std::int32_t>(n);
    if (!wide_) s->sLen = s->n;
    return s;
  }

 private:
  // Whether a result of n elements keeps a buffer of cap: at most a fifth of it spare.
  static bool keepBuffer(std::size_t n, std::size_t cap) { return n > 64 && 4 * (cap - n) <= n; }

  // A full sink gets a buffer twice as large (at least 256 elements, at most the longest
  // string), the text copied over.
  template <typename CharT>
  static void grow(void* self, TextSink<CharT>& sink, std::size_t more) {
    auto& o = *static_cast<Output*>(self);
    const std::size_t need = sink.size() + more;
    const auto limit = static_cast<std::size_t>(object::kMaxStringLength);
    if (o.dropped_ + need > limit) {
      o.drop(sink, more);
      return;
    }
    std::size_t want = std::max({need, sink.capacity() * 2, std::size_t{256}});
    if (sink.capacity() == 0) {
      want = std::max(want, std::min(o.expected_, kFirstBuffer));
    } else {
      want = std::max(want, o.expected_);
      o.expected_ = 0;
    }
    want = std::min(limit, want);
    if constexpr (sizeof(CharT) == 1) {
      if (o.utf8_) {
        o.host_.resize(want);
        sink.repoint(o.host_.data(), o.host_.size());
        return;
      }
    }
    CharT* data = o.newBuffer<CharT>(want);
    if (sink.size() != 0) std::memcpy(data, sink.data(), sink.size() * sizeof(CharT));
    sink.repoint(data, o.bufferCap_);
  }

  // A new heap string with room for `want` elements or more, which becomes the rooted one. The
  // caller copies the text over from the previous buffer before anything else can allocate;
  // the string's length is set when it becomes the result. (The string is asked for as `want`
  // elements long: an append string only takes a buffer of its own for a length beyond the
  // largest shared block, whatever room it is asked to leave.)
  template <typename CharT>
  CharT* newBuffer(std::size_t want) {
    const auto n = static_cast<std::int32_t>(want);
    const auto w = n;
    const object::AppendString r = sizeof(CharT) == 1 ? object::newAppendASCII(rs_.heap, n, w)
                                                      : object::newAppendUTF16(rs_.heap, n, w);
    str_.Set(object::StringValue(r.s));
    bufferCap_ = static_cast<std::size_t>(r.cap);
    return static_cast<CharT*>(r.data);
  }

  // Past the longest string: the text so far is only counted, and later writes go to a scratch
  // buffer of their own.
  template <typename CharT>
  void drop(TextSink<CharT>& sink, std::size_t more) {
    dropped_ += sink.size();
    sink.truncate(0);
    auto& scratch = sizeof(CharT) == 1 ? scratchBytes_ : scratchUnits_;
    scratch.resize(std::max(more, std::size_t{4096}) * sizeof(CharT));
    sink.repoint(reinterpret_cast<CharT*>(scratch.data()), scratch.size() / sizeof(CharT));
  }

  void widen() {
    if (wide_ || utf8_) return;
    const std::size_t n = bytes_.size();
    units_.reserve(std::max({bytes_.capacity(), n + 16, expected_}));
    expected_ = 0;
    units_.append(bytes_.data(), bytes_.data() + n);
    bytes_.truncate(0);
    wide_ = true;
  }

  RealmState& rs_;
  // The first buffer of a script result, at most (elements).
  static constexpr std::size_t kFirstBuffer = 1024;

  bool utf8_;
  bool wide_ = false;
  std::size_t dropped_ = 0;
  std::size_t expected_ = 0;  // the size to take at the next growth (script output)
  std::size_t bufferCap_ = 0;
  // The heap string whose storage the sinks write into (script output).
  gc::Rooted<Value> str_;
  std::string host_;
  std::vector<char> scratchBytes_, scratchUnits_;
  TextSink<char> bytes_{this, &grow<char>};
  TextSink<char16_t> units_{this, &grow<char16_t>};
};

// The capacity an output starts with, from the length of the previous one.
std::size_t jsonStartSize(std::size_t hint) { return std::max<std::size_t>(256, hint + hint / 8); }

// Quoting of long strings runs in slices; the interrupt is polled between them.
constexpr std::size_t kQuoteSlice = 4096;

class Stringifier {
 public:
  Stringifier(RealmState& rs, bool utf8, bool strict)
      : rs_(rs), out_(rs, utf8), strict_(strict), stack_(rs.heap), props_(rs.heap), held_(rs, 0) {
    toJSON_ = rs.obj->Key("toJSON");
    noToJSON_.resize(kShapeMemo);
  }

  Output& out() { return out_; }
  bool hasReplacerFn() const { return !object::IsUndefined(replacerFn_.Get()); }

  base::Status setup(Value replacer, Value space) {
    if (object::IsObject(replacer)) {
      if (object::IsCallableValue(replacer)) {
        replacerFn_.Set(replacer);
      } else {
        auto isArr = isArrayValue(rs_, replacer);
        if (!isArr) return std::unexpected(isArr.error());
        if (*isArr) {
          if (auto st = propertyList(asObject(replacer)); !st) return st;
        }
      }
    }
    if (object::IsObject(space)) {
      const Object* o = asObject(space);
      if (o->cls == object::ClassNumber) {
        auto n = object::ToNumber(*rs_.obj, space);
        if (!n) return std::unexpected(n.error());
        space = object::NumberValue(*n);
      } else if (o->cls == object::ClassString) {
        auto s = object::ToString(*rs_.obj, space);
        if (!s) return std::unexpected(s.error());
        space = object::StringValue(*s);
      }
    }
    if (object::IsNumber(space)) {
      const double n = std::min(10.0, std::trunc(object::AsNumber(space)));
      if (n >= 1) gap_.assign(static_cast<std::size_t>(n), u' ');
    } else if (object::IsString(space)) {
      gap_ = object::AsString(space)->UTF16().substr(0, 10);
    }
    return {};
  }

  // The whole text of v: false when v has none (lenient); a strict writer fails with
  // LossyJSONError at the first loss.
  base::Result<bool> serialize(Value v) {
    gc::Rooted<Value> holder(rs_.heap, object::Undefined());
    if (!object::IsUndefined(replacerFn_.Get())) {
      // The replacer is called with the wrapper object as this.
      holder.Set(object::ObjectValue(rs_.obj->NewObject()));
      asObject(holder.Get())->DefineOwnDataFast(*rs_.obj, emptyKey(), v, object::AttrDefault);
    }
    auto wrote = write(holder.Get(), emptyKey(), v);
    if (!wrote) {
      if (base::Is(wrote.error(), errLoss)) return std::unexpected(exportLoss());
      return wrote;
    }
    if (!*wrote && strict_) {
      startLoss(omittedWhat_);
      return std::unexpected(exportLoss());
    }
    return wrote;
  }

 private:
  static PropertyKey emptyKey() { return object::StringKey(object::EmptyString()); }

  base::Status propertyList(Object* list) {
    auto len = object::LengthOfArrayLike(*rs_.obj, list);
    if (!len) return std::unexpected(len.error());
    gc::Rooted<Value> keep(rs_.heap, object::ObjectValue(list));
    hasList_ = true;
    for (std::int64_t i = 0; i < *len; i++) {
      auto v = asObject(keep.Get())->GetIndex(*rs_.obj, static_cast<std::uint32_t>(i));
      if (!v) return std::unexpected(v.error());
      Value item = object::Undefined();
      if (object::IsString(*v) || object::IsNumber(*v)) {
        item = *v;
      } else if (object::IsObject(*v) && (asObject(*v)->cls == object::ClassString ||
                                          asObject(*v)->cls == object::ClassNumber)) {
        item = *v;
      }
      if (object::IsUndefined(item)) continue;
      auto s = object::ToString(*rs_.obj, item);
      if (!s) return std::unexpected(s.error());
      bool seen = false;
      for (std::size_t k = 0; k < props_.size() && !seen; k++) {
        seen = object::AsString(props_[k])->Equals(*s);
      }
      if (!seen) props_.push_back(object::StringValue(*s));
    }
    return {};
  }

  // ---- losses (strict output) ----

  void startLoss(const char* what, bool number = false, bool obj = false) {
    loss_ = LossyJSONError{};
    loss_.Value = what;
    loss_.Object = obj;
    lossNumber_ = number;
    steps_.clear();
  }
  base::Error lossAt(Value v) {
    startLoss(namedLoss(v), object::IsNumber(v));
    return errLoss;
  }
  static const char* namedLoss(Value v) {
    if (object::IsUndefined(v)) return "undefined";
    if (object::IsSymbol(v)) return "a symbol";
    if (object::IsNumber(v)) {
      const double d = object::AsNumber(v);
      return std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
    }
    return "a function";
  }
  void lossIn(PropertyKey key) {
    if (steps_.empty() && !lossNumber_ && !loss_.Object) loss_.Omitted = true;
    steps_.push_back(
        memberStep(key.IsIndex() ? std::to_string(key.Index()) : key.String()->HostString()));
  }
  void lossAtIndex(std::int64_t i) { steps_.push_back("[" + std::to_string(i) + "]"); }
  base::Error exportLoss() {
    loss_.Path = "$";
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) loss_.Path += *it;
    return base::Error::Typed(loss_);
  }

  // ---- values ----

  // The key as script text, for toJSON and the replacer.
  Value keyText(PropertyKey k) {
    if (k.IsIndex()) return object::StringValue(object::NumberToString(rs_.heap, k.Index()));
    return k.Value();
  }

  base::Status checkSize() {
    if (out_.size() > static_cast<std::size_t>(object::kMaxStringLength)) {
      return std::unexpected(rs_.obj->NewError(object::KindRangeError, "Invalid string length"));
    }
    const std::size_t cap = out_.hostBytes();
    if (cap != heldCap_) {
      heldCap_ = cap;
      if (auto st = held_.Set(static_cast<std::int64_t>(cap)); !st) return st;
    }
    return {};
  }

  base::Status interrupted() {
    rs_.interrupted();
    return std::unexpected(rs_.takeError());
  }

  base::Status quote(String* s) {
    const object::FlatView v = s->Flat();
    const std::size_t n = static_cast<std::size_t>(v.n);
    out_.put('"');
    for (std::size_t at = 0; at < n;) {
      // The text only grows: past the longest string, stop before quoting more.
      if (out_.size() + (n - at) > static_cast<std::size_t>(object::kMaxStringLength)) {
        return std::unexpected(rs_.obj->NewError(object::KindRangeError, "Invalid string length"));
      }
      if (at > 0 && rs_.interrupt.load(std::memory_order_relaxed) < 0) return interrupted();
      std::size_t end = std::min(n, at + kQuoteSlice);
      if (v.ascii()) {
        out_.quoteBytes(v.ascii_bytes().substr(at, end - at), s->json != 0);
      } else {
        // A slice never splits a surrogate pair.
        if (end < n && v.units[end - 1] >= 0xD800 && v.units[end - 1] <= 0xDBFF) end++;
        out_.quoteUnits(v.utf16().substr(at, end - at));
      }
      at = end;
    }
    out_.put('"');
    return {};
  }

  void number(double d) {
    char text[syntax::kNumberTextMax];
    const char* end = syntax::FormatNumber(d, text);
    out_.put(std::string_view(text, static_cast<std::size_t>(end - text)));
  }

  // SerializeJSONProperty of value v at holder[key]; false when nothing is written (then
  // omittedWhat_ names the value).
  base::Result<bool> write(Value holder, PropertyKey key, Value value) {
    // An untouched lazy host value is written from its host source when nothing can tell.
    if (object::IsObject(value) && (asObject(value)->flags & object::FlagLazy) != 0 &&
        isLazyHost(asObject(value)) &&
        object::IsUndefined(replacerFn_.Get()) && !hasList_ && gap_.empty() && !strict_) {
      hostText_.clear();
      auto direct = hostJSON(rs_, asObject(value), stack_.size(), hostText_);
      if (!direct) return std::unexpected(direct.error());
      if (*direct) {
        out_.putUTF8(hostText_);
        if (auto st = checkSize(); !st) return std::unexpected(st.error());
        return true;
      }
    }
    // A primitive with no replacer function to call is written as it is.
    if (!object::IsObject(value) && !object::IsBigInt(value) && !hasReplacerFn()) {
      return writePrimitive(value);
    }
    gc::Rooted<Value> v(rs_.heap, value);
    if ((object::IsObject(v.Get()) && !lacksToJSON(asObject(v.Get()))) ||
        object::IsBigInt(v.Get())) {
      gc::Rooted<Value> h(rs_.heap, holder);
      auto toJSON = object::GetV(*rs_.obj, v.Get(), toJSON_);
      if (!toJSON) return std::unexpected(toJSON.error());
      if (object::IsCallableValue(*toJSON)) {
        gc::Rooted<Value> fn(rs_.heap, *toJSON);
        const Value args[] = {keyText(key)};
        auto r = rs_.obj->Call(fn.Get(), v.Get(), args);
        if (!r) return std::unexpected(r.error());
        v.Set(*r);
      }
      holder = h.Get();
    }
    if (!object::IsUndefined(replacerFn_.Get())) {
      gc::Rooted<Value> h(rs_.heap, holder);
      gc::Rooted<Value> kt(rs_.heap, keyText(key));
      const Value args[] = {kt.Get(), v.Get()};
      auto r = rs_.obj->Call(replacerFn_.Get(), h.Get(), args);
      if (!r) return std::unexpected(r.error());
      v.Set(*r);
    }
    if (object::IsObject(v.Get())) {
      const Object* o = asObject(v.Get());
      if (o->cls == object::ClassNumber) {
        auto n = object::ToNumber(*rs_.obj, v.Get());
        if (!n) return std::unexpected(n.error());
        v.Set(object::NumberValue(*n));
      } else if (o->cls == object::ClassString) {
        auto s = object::ToString(*rs_.obj, v.Get());
        if (!s) return std::unexpected(s.error());
        v.Set(object::StringValue(*s));
      } else if (o->cls == object::ClassBoolean || o->cls == object::ClassBigInt) {
        v.Set(object::PrimitiveValue(o));
      }
    }
    const Value x = v.Get();
    if (object::IsObject(x) && !object::IsCallableValue(x)) {
      auto isArr = isArrayValue(rs_, x);
      if (!isArr) return std::unexpected(isArr.error());
      if (!*isArr && strict_) {
        if (const char* name = lossyObjectName(asObject(x)->cls)) {
          startLoss(name, false, true);
          return std::unexpected(errLoss);
        }
      }
      auto st = *isArr ? array(x) : objectValue(x);
      if (!st) return std::unexpected(st.error());
      if (auto sz = checkSize(); !sz) return std::unexpected(sz.error());
      return true;
    }
    return writePrimitive(x);
  }

  // Whether o is known to have no toJSON, so that its lookup can be skipped: an ordinary object
  // or array whose prototype is Object.prototype or Array.prototype, while neither prototype
  // holds the key (tested again after any change to a prototype object), and whose own shape
  // lacks it. Shapes found to lack it are remembered (and kept alive) for this output.
  bool lacksToJSON(Object* o) {
    if ((o->cls != object::ClassObject && o->cls != object::ClassArray) ||
        (o->flags & object::FlagLazy) != 0 || o->IsDictionaryMode()) {
      return false;
    }
    Object* proto = o->Proto();
    if (proto == nullptr || (proto != rs_.obj->ObjectPrototype &&
                             proto != asObject(rs_.intrinsics.ArrayPrototype))) {
      return false;
    }
    if (!protosTested_ || protoEpoch_ != rs_.obj->ProtoEpoch()) {
      Object* op = rs_.obj->ObjectPrototype;
      Object* ap = asObject(rs_.intrinsics.ArrayPrototype);
      protosLack_ = op->Proto() == nullptr && ap->Proto() == op &&
                    !op->getOwnCell(*rs_.obj, toJSON_).found &&
                    !ap->getOwnCell(*rs_.obj, toJSON_).found;
      protoEpoch_ = rs_.obj->ProtoEpoch();
      protosTested_ = true;
    }
    if (!protosLack_) return false;
    object::Shape* shape = o->shape;
    if (shape->owned || shape->IsDictionary()) return !o->getOwnCell(*rs_.obj, toJSON_).found;
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(shape) >> 4) % kShapeMemo;
    if (noToJSON_[slot] == shape) return true;
    if (shape->Lookup(*rs_.obj, toJSON_).found) return false;
    noToJSON_[slot] = shape;
    return true;
  }

  // A value that is not an object (or a callable one, which has no text).
  base::Result<bool> writePrimitive(Value x) {
    if (object::IsNull(x)) {
      out_.put("null");
    } else if (object::IsBool(x)) {
      out_.put(object::AsBool(x) ? "true" : "false");
    } else if (object::IsString(x)) {
      if (auto st = quote(object::AsString(x)); !st) return std::unexpected(st.error());
    } else if (object::IsNumber(x)) {
      const double d = object::AsNumber(x);
      if (std::isfinite(d)) {
        number(d);
      } else {
        if (strict_) return std::unexpected(lossAt(x));
        out_.put("null");
      }
    } else if (object::IsBigInt(x)) {
      return std::unexpected(
          rs_.obj->NewError(object::KindTypeError, "Do not know how to serialize a BigInt"));
    } else {
      omittedWhat_ = namedLoss(x);
      return false;
    }
    if (auto st = checkSize(); !st) return std::unexpected(st.error());
    return true;
  }

  // The open objects: the first kScanOpen are searched in order, deeper ones through a set, so
  // that a deep structure costs linear time rather than quadratic. The set's pointers stay valid
  // because the stack roots the same objects and cells never move.
  static constexpr std::size_t kScanOpen = 64;

  base::Status enter(Value v) {
    const std::size_t scan = std::min(stack_.size(), kScanOpen);
    bool open = false;
    for (std::size_t i = 0; i < scan && !open; i++) open = object::SameEncoding(stack_[i], v);
    if (open || (stack_.size() > kScanOpen && deepOpen_.contains(v.ptr))) {
      return std::unexpected(
          rs_.obj->NewError(object::KindTypeError, "Converting circular structure to JSON"));
    }
    if (stack_.size() >= static_cast<std::size_t>(kMaxJSONDepth))
      return std::unexpected(tooDeep(rs_));
    if (!rs_.nativeStackOK()) return std::unexpected(rs_.takeError());
    if (stack_.size() >= kScanOpen) deepOpen_.insert(v.ptr);
    stack_.push_back(v);
    return {};
  }

  void leave() {
    if (stack_.size() > kScanOpen) deepOpen_.erase(stack_[stack_.size() - 1].ptr);
    stack_.pop_back();
  }

  void newline() {
    out_.put('\n');
    for (std::size_t i = 0; i < stack_.size(); i++) out_.raw(gap_);
  }

  void writeKey(PropertyKey k) {
    if (k.IsIndex()) {
      out_.put('"');
      out_.put(std::to_string(k.Index()));
      out_.put('"');
    } else {
      (void)quote(k.String());
    }
  }

  // holder[key]: an own data property of an ordinary object or array straight from its cell;
  // anything else (an accessor, an inherited or absent key, an exotic object) through [[Get]].
  base::Result<Value> member(Value holder, PropertyKey key) {
    Object* o = asObject(holder);
    if (o->cls == object::ClassObject || o->cls == object::ClassArray) {
      const object::OwnCell c = o->getOwnCell(*rs_.obj, key);
      if (c.found && (c.attrs & object::AttrAccessor) == 0) return c.value;
    }
    return object::GetV(*rs_.obj, holder, key);
  }

  base::Status objectValue(Value v) {
    if (auto st = enter(v); !st) return st;
    gc::Rooted<Value> o(rs_.heap, v);
    object::KeyList keys(rs_.heap);
    if (hasList_) {
      for (std::size_t i = 0; i < props_.size(); i++) {
        auto k = object::ToPropertyKey(*rs_.obj, props_[i]);
        if (!k) return std::unexpected(k.error());
        keys.push_back(*k);
      }
    } else {
      if (auto st = object::EnumerableOwnKeys(*rs_.obj, asObject(o.Get()), keys); !st) return st;
    }
    out_.put('{');
    bool any = false;
    for (std::size_t i = 0; i < keys.size(); i++) {
      const PropertyKey key = keys[i];
      auto got = member(o.Get(), key);
      if (!got) return std::unexpected(got.error());
      const std::size_t mark = out_.size();
      if (any) out_.put(',');
      if (!gap_.empty()) newline();
      writeKey(key);
      out_.put(':');
      if (!gap_.empty()) out_.put(' ');
      auto wrote = write(o.Get(), key, *got);
      if (!wrote) {
        if (base::Is(wrote.error(), errLoss)) lossIn(key);
        return std::unexpected(wrote.error());
      }
      if (*wrote) {
        any = true;
      } else {
        if (strict_) {
          startLoss(omittedWhat_);
          lossIn(key);
          return std::unexpected(errLoss);
        }
        out_.cut(mark);
      }
      if ((i & 4095) == 4095 && rs_.interrupt.load(std::memory_order_relaxed) < 0)
        return interrupted();
    }
    leave();
    if (any && !gap_.empty()) newline();
    out_.put('}');
    return {};
  }

  base::Status array(Value v) {
    if (auto st = enter(v); !st) return st;
    gc::Rooted<Value> a(rs_.heap, v);
    auto len = object::LengthOfArrayLike(*rs_.obj, asObject(v));
    if (!len) return std::unexpected(len.error());
    out_.put('[');
    for (std::int64_t i = 0; i < *len; i++) {
      if (i > 0) out_.put(',');
      if (!gap_.empty()) newline();
      PropertyKey k = object::IndexKey(0);
      if (i < 0xFFFFFFFF) {
        k = object::IndexKey(static_cast<std::uint32_t>(i));
      } else {
        auto kk = object::ToPropertyKey(*rs_.obj, object::NumberValue(static_cast<double>(i)));
        if (!kk) return std::unexpected(kk.error());
        k = *kk;
      }
      auto got = member(a.Get(), k);
      if (!got) return std::unexpected(got.error());
      auto wrote = write(a.Get(), k, *got);
      if (!wrote) {
        if (base::Is(wrote.error(), errLoss)) lossAtIndex(i);
        return std::unexpected(wrote.error());
      }
      if (!*wrote) {
        if (strict_) {
          startLoss(omittedWhat_);
          lossAtIndex(i);
          return std::unexpected(errLoss);
        }
        out_.put("null");
      }
      if ((i & 4095) == 4095) {
        if (rs_.interrupt.load(std::memory_order_relaxed) < 0) return interrupted();
        if (auto st = checkSize(); !st) return st;
      }
    }
    leave();
    if (*len > 0 && !gap_.empty()) newline();
    out_.put(']');
    return {};
  }

  RealmState& rs_;
  Output out_;
  bool strict_;
  gc::RootedVector<Value> stack_;
  std::unordered_set<const void*> deepOpen_;
  gc::RootedVector<Value> props_;
  gc::Rooted<Value> replacerFn_{rs_.heap, object::Undefined()};
  PropertyKey toJSON_ = object::IndexKey(0);
  // lacksToJSON's memo: the prototype epoch it last tested the prototypes at, their answer, and
  // shapes without the key.
  static constexpr std::size_t kShapeMemo = 16;
  bool protosTested_ = false;
  std::uint64_t protoEpoch_ = 0;
  bool protosLack_ = false;
  gc::RootedVector<object::Shape*> noToJSON_{rs_.heap};
  bool hasList_ = false;
  std::u16string gap_;
  // Host output's buffer memory, reported to the account while script may run (a script
  // result's buffer is a heap cell, counted by the heap).
  HeldBytes held_;
  std::size_t heldCap_ = 0;
  const char* omittedWhat_ = "undefined";
  LossyJSONError loss_;
  bool lossNumber_ = false;
  std::vector<std::string> steps_;  // innermost first
  std::string hostText_;            // the text of a lazy host value, written directly
};

base::Result<Value> jsonStringify(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  Stringifier s(rs, false, false);
  if (auto st = s.setup(object::Arg(args, 1), object::Arg(args, 2)); !st) {
    return std::unexpected(st.error());
  }
  // A lone string's output is about its own length; anything else starts from the realm's last
  // output, so a document written again fills one buffer without regrowing it.
  const Value value = object::Arg(args, 0);
  const bool loneString = object::IsString(value) && !s.hasReplacerFn();
  s.out().reserve(loneString ? static_cast<std::size_t>(object::AsString(value)->Len()) + 2
                             : jsonStartSize(rs.jsonSizeHint));
  auto wrote = s.serialize(value);
  if (!wrote) return std::unexpected(wrote.error());
  if (!*wrote) return object::Undefined();
  if (!loneString) rs.jsonSizeHint = s.out().size();
  return object::StringValue(s.out().result());
}

}  // namespace

base::Result<bool> WriteJSON(Realm& realm, std::string& out, Value v, bool strict,
                             std::size_t* sizeHint) {
  RealmState& rs = realm.state();
  gc::Rooted<Value> keep(rs.heap, v);
  Stringifier s(rs, true, strict);
  s.out().reserve(jsonStartSize(sizeHint != nullptr ? *sizeHint : 0));
  auto wrote = s.serialize(keep.Get());
  if (!wrote || !*wrote) return wrote;
  if (sizeHint != nullptr) *sizeHint = s.out().size();
  std::string& text = s.out().hostText();
  if (out.empty()) {
    out.swap(text);
  } else {
    out.append(text);
  }
  return true;
}

void installJSON(RealmState& rs) {
  object::Object* json = asObject(rs.intrinsics.JSON);
  static constexpr BuiltinDef kFunctions[] = {
      {"parse", &jsonParse, 2},
      {"stringify", &jsonStringify, 3},
  };
  installBuiltinsAttrs(rs, json, kFunctions, kAttrMethod);
  installToStringTag(rs, json, "JSON");
}

}  // namespace zolt::engine
