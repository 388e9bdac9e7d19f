// Decode size measurement: the length and value count of a decode's reference JSON text, computed
// without writing the text wherever the value is plain data, and checked against byte and value
// bounds as the walk goes, so that an oversized value is refused as soon as its running size
// passes a bound.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/errorf.h"
#include "base/utf8.h"
#include "pellam/json/json.h"
#include "zolt/engine/decode.h"
#include "zolt/engine/decode_internal.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/syntax/numbers.h"

namespace zolt::engine {

namespace {

using decoding::VKind;
using object::Object;

constexpr int kTicks = 4096;
// Host text longer than this may not fit a string (the script sees an error in its place).
constexpr std::size_t kMaxStringBytes = 1073741800 / 3;

// The outcome of sizing one part.
enum class Sized : std::uint8_t { kOK, kInexact, kFailed };

// ---- length calculators ----

bool shortEscape(unsigned c) {
  return c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
}

// One ASCII byte as a JSON writer escapes it; html adds <, > and & (the JSON library's writer).
std::uint64_t asciiLen(unsigned c, bool html) {
  if (shortEscape(c)) return 2;
  if (c < 0x20) return 6;
  if (html && (c == '<' || c == '>' || c == '&')) return 6;
  return 1;
}

// The length of x's JavaScript text (null for NaN and the infinities).
std::uint64_t jsNumberLen(double x) {
  if (x - x != 0) return 4;
  char buf[syntax::kNumberTextMax];
  return static_cast<std::uint64_t>(syntax::FormatNumber(x, buf) - buf);
}

std::uint64_t intLen(std::int64_t n) {
  std::uint64_t len = n < 0 ? 2 : 1;
  std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  while (m >= 10) {
    m /= 10;
    ++len;
  }
  return len;
}

std::uint64_t uintLen(std::uint64_t m) {
  std::uint64_t len = 1;
  while (m >= 10) {
    m /= 10;
    ++len;
  }
  return len;
}

// The JSON library's text of a double: JavaScript's digits and layout, except that -0 keeps its
// sign (both use the shortest round-trip digits, fixed notation from 1e-6 up to 1e21).
std::uint64_t hostFloatLen(double x) {
  if (x - x != 0) return 4;
  if (x == 0 && std::signbit(x)) return 2;
  return jsNumberLen(x);
}

// The host number ToHostStrict makes of x, as the JSON library writes it.
std::uint64_t tohostNumberLen(double x) {
  if (x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0 &&
      !(x == 0 && std::signbit(x))) {
    return intLen(static_cast<std::int64_t>(x));
  }
  return hostFloatLen(x);
}

// The quoted length of a script string's UTF-8 text as a writer escapes it: the script JSON
// writer (host false: lone surrogates as \u escapes) or the JSON library's writer of its host text
// (host true: <, >, &, U+2028 and U+2029 escaped, lone surrogates become U+FFFD).
std::uint64_t quotedLen(object::String* s, bool host) {
  const object::FlatView f = s->Flat();
  std::uint64_t len = 2;
  if (f.ascii()) {
    if (!host && s->json == 1) return static_cast<std::uint64_t>(f.n) + 2;
    for (const char c : f.ascii_bytes()) len += asciiLen(static_cast<unsigned char>(c), host);
    return len;
  }
  for (std::int32_t i = 0; i < f.n; ++i) {
    const char16_t u = f.units[i];
    if (u < 0x80) {
      len += asciiLen(u, host);
    } else if (u < 0x800) {
      len += 2;
    } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < f.n && f.units[i + 1] >= 0xDC00 &&
               f.units[i + 1] < 0xE000) {
      len += 4;
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      len += host ? 3 : 6;
    } else {
      len += host && (u == 0x2028 || u == 0x2029) ? 6 : 3;
    }
  }
  return len;
}

// The JSON library's length of a one-byte invalid text's replacement, less the quotes.
std::uint64_t replacementLen() {
  static const std::uint64_t n = [] {
    auto t = pellam::json::Marshal(base::Dynamic(std::string("\xff")));
    return t ? static_cast<std::uint64_t>(t->size()) - 2 : 3;
  }();
  return n;
}

// The JSON library's quoted length of host text.
std::uint64_t hostQuotedLen(std::string_view t) {
  std::uint64_t len = 2;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
      len += asciiLen(c, true);
      ++i;
      continue;
    }
    auto [r, w] = base::utf8::DecodeRune(t.substr(i));
    if (r == base::utf8::kRuneError && w <= 1) {
      len += replacementLen();
      i += 1;
      continue;
    }
    len += (r == 0x2028 || r == 0x2029) ? 6 : static_cast<std::uint64_t>(w);
    i += static_cast<std::size_t>(w);
  }
  return len;
}

// Whether a string holds a lone surrogate (two such keys can become the same host text).
bool hasLoneSurrogate(object::String* s) {
  const object::FlatView f = s->Flat();
  if (f.ascii()) return false;
  for (std::int32_t i = 0; i < f.n; ++i) {
    const char16_t u = f.units[i];
    if (u < 0xD800 || u >= 0xE000) continue;
    if (u < 0xDC00 && i + 1 < f.n && f.units[i + 1] >= 0xDC00 && f.units[i + 1] < 0xE000) {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

// The value count of one JSON text (keys do not count), walked without checking it.
std::uint64_t jsonTextNodes(std::string_view t) {
  std::uint64_t nodes = 0;
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < t.size()) {
    const char c = t[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '"') {
      ++i;
      while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
      ++i;
      std::size_t j = i;
      while (j < t.size() && isSpace(t[j])) ++j;
      if (j >= t.size() || t[j] != ':') ++nodes;
    } else if (c == '[' || c == '{') {
      ++nodes;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9') || c == 'f' || c == 'n' || c == 't') {
      ++nodes;
      while (i < t.size() && !isSpace(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
    } else {
      ++i;
    }
  }
  return nodes;
}

// ---- the measurement ----

class Measure {
 public:
  Measure(RealmState* rs, bool hostExport, DecodeOptions b) : rs_(rs), host_(hostExport) {
    if (b.MaxBytes > 0) maxBytes_ = b.MaxBytes;
    if (b.MaxNodes > 0) maxNodes_ = b.MaxNodes;
  }

  base::Error err;

  bool add(std::uint64_t b, std::uint64_t n) {
    bytes_ += b;
    nodes_ += n;
    if (bytes_ > static_cast<std::uint64_t>(maxBytes_)) {
      err = base::Errorf("%w: more than %d bytes of JSON", ErrValueTooLarge, maxBytes_);
      return false;
    }
    if (nodes_ > static_cast<std::uint64_t>(maxNodes_)) {
      err = base::Errorf("%w: more than %d JSON values", ErrValueTooLarge, maxNodes_);
      return false;
    }
    if (host_ || n == 0 || rs_ == nullptr) return true;
    ticks_ -= static_cast<std::int64_t>(n);
    if (ticks_ > 0) return true;
    ticks_ = kTicks;
    if (rs_->interrupt.load(std::memory_order_relaxed) < 0) {
      err = rs_->realm->CheckInterrupt();
      return !err;
    }
    return true;
  }

  Sized deep() {
    err = base::Errorf("%w: nested deeper than %d arrays and objects", ErrValueTooLarge,
                       kMaxMeasureDepth);
    return Sized::kFailed;
  }

  Sized ok(bool added) { return added ? Sized::kOK : Sized::kFailed; }

  // A script value's size, by mode.
  Sized js(Value v, int depth, decoding::ToJSONProbe& probe) {
    if (v.ptr == nullptr) {
      if (object::IsNumber(v)) {
        const double x = object::AsNumber(v);
        if (!host_) return ok(add(jsNumberLen(x), 1));
        // The host form of NaN and the infinities has no JSON text.
        return x - x != 0 ? Sized::kInexact : ok(add(tohostNumberLen(x), 1));
      }
      if (object::IsTrue(v)) return ok(add(4, 1));
      if (object::IsFalse(v)) return ok(add(5, 1));
      if (object::IsNullish(v)) return ok(add(4, 1));
      return Sized::kInexact;
    }
    switch (v.bits) {
      case Value::kTagString: {
        object::String* s = object::AsString(v);
        return ok(add(quotedLen(s, host_), 1));
      }
      case Value::kTagSymbol:
        return host_ ? Sized::kInexact : ok(add(4, 1));
      case Value::kTagObject:
        break;
      default:
        return Sized::kInexact;
    }
    if (depth > kMaxMeasureDepth - 1) return deep();
    if (!rs_->nativeStackOK()) {
      err = rs_->takeError();
      return Sized::kFailed;
    }
    const VKind k = host_ ? decoding::hostKind(*rs_, v) : decoding::scriptKind(*rs_, probe, v);
    if (k == VKind::kArray) return elements(asObject(v), depth, probe);
    if (k == VKind::kHost) {
      // Its source is the text's source: the host value itself, or the materialised object.
      const base::Dynamic src = hostSrc(asObject(v));
      if (!host_) return scriptSource(src, depth);
      sourceOnly_ = true;
      const Sized sz = host(src, depth);
      sourceOnly_ = false;
      return sz;
    }
    if (k != VKind::kObject) return Sized::kInexact;
    if (!add(2, 1)) return Sized::kFailed;
    Sized out = Sized::kOK;
    bool first = true;
    const bool walked = decoding::eachMember(*rs_, asObject(v), [&](object::String* key, Value m) {
      std::uint64_t keyLen;
      if (host_) {
        if (hasLoneSurrogate(key)) {
          out = Sized::kInexact;
          return false;
        }
        keyLen = quotedLen(key, true);
      } else {
        if (object::IsUndefined(m) || object::IsSymbol(m)) return true;
        keyLen = quotedLen(key, false);
      }
      if (!add(keyLen + 1 + (first ? 0 : 1), 0)) {
        out = Sized::kFailed;
        return false;
      }
      first = false;
      out = js(m, depth + 1, probe);
      return out == Sized::kOK;
    });
    if (!walked && out == Sized::kOK) return Sized::kInexact;  // an accessor
    return out;
  }

  Sized elements(Object* a, int depth, decoding::ToJSONProbe& probe) {
    if (!decoding::denseArray(a)) return Sized::kInexact;
    const std::uint32_t n = a->aux;
    if (!add(n == 0 ? 2 : std::uint64_t{n} + 1, 1)) return Sized::kFailed;
    const object::ElemStore* es = a->elements();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (object::IsHole(es->p[i])) return Sized::kInexact;
      if (const Sized s = js(es->p[i], depth + 1, probe); s != Sized::kOK) return s;
    }
    return Sized::kOK;
  }

  // The JSON library's size of a host value.
  Sized host(const base::Dynamic& v, int depth) {
    if (depth > kMaxMeasureDepth - 1) return deep();
    if (v.is_null()) return ok(add(4, 1));
    if (v.is_bool()) return ok(add(v.as_bool() ? 4 : 5, 1));
    if (v.is_int()) return ok(add(intLen(v.as_int()), 1));
    if (v.is_uint()) return ok(add(uintLen(v.as_uint()), 1));
    if (v.is_double()) {
      // The library writes no text for these: the source of a script value then has none.
      if (sourceOnly_ && !std::isfinite(v.as_double())) return Sized::kInexact;
      return ok(add(hostFloatLen(v.as_double()), 1));
    }
    if (v.is_string()) return ok(add(hostQuotedLen(v.as_string()), 1));
    if (v.is_array()) return list(v.as_array(), depth);
    if (v.is_object()) return map(v.as_object(), depth);
    const base::Dynamic::Boxed& b = v.as_boxed();
    if (b.type == base::TypeOf<base::DynamicArray>() && b.data) {
      return list(*static_cast<const base::DynamicArray*>(b.data.get()), depth);
    }
    if (b.type == base::TypeOf<base::DynamicObject>() && b.data) {
      return map(*static_cast<const base::DynamicObject*>(b.data.get()), depth);
    }
    if (b.type == base::TypeOf<std::vector<std::uint8_t>>() && b.data) {
      const auto n = static_cast<const std::vector<std::uint8_t>*>(b.data.get())->size();
      return ok(add(4 * ((n + 2) / 3) + 2, 1));
    }
    if (const std::uint8_t kind = hostKindOf(b.type); kind != 0 && b.data != nullptr) {
      if (const void* src = hostPeek(kind, b.data.get())) return hostContainer(kind, src, depth);
    }
    auto text = pellam::json::Marshal(v);
    if (!text) return sourceOnly_ ? Sized::kInexact : ok(add(4, 1));
    return ok(add(text->size(), jsonTextNodes(*text)));
  }

  // The JSON library's size of a present host map or list of one of the six lazy shapes.
  Sized hostContainer(std::uint8_t kind, const void* src, int depth) {
    const std::size_t n = hostSize(kind, src);
    if (!add(n == 0 ? 2 : n + 1, 1)) return Sized::kFailed;
    auto key = [&](std::string_view k) { return add(hostQuotedLen(k) + 1, 0); };
    auto text = [&](std::string_view t) { return add(hostQuotedLen(t), 1); };
    auto texts = [&](const HostTextList& l) {
      if (!add(l.empty() ? 2 : l.size() + 1, 1)) return false;
      for (const std::string& t : l) {
        if (!text(t)) return false;
      }
      return true;
    };
    switch (kind) {
      case kHostAnyMap:
        for (const auto& [k, v] : *static_cast<const HostAnyMap*>(src)) {
          if (!key(k)) return Sized::kFailed;
          if (const Sized sz = host(v, depth + 1); sz != Sized::kOK) return sz;
        }
        return Sized::kOK;
      case kHostTextMap:
        for (const auto& [k, v] : *static_cast<const HostTextMap*>(src)) {
          if (!key(k) || !text(v)) return Sized::kFailed;
        }
        return Sized::kOK;
      case kHostListMap:
        if (n > 0 && depth + 1 > kMaxMeasureDepth - 1) return deep();
        for (const auto& [k, v] : *static_cast<const HostListMap*>(src)) {
          if (!key(k) || !texts(v)) return Sized::kFailed;
        }
        return Sized::kOK;
      case kHostTextList:
        for (const std::string& t : *static_cast<const HostTextList*>(src)) {
          if (!text(t)) return Sized::kFailed;
        }
        return Sized::kOK;
      case kHostAnyList:
        for (const base::Dynamic& e : *static_cast<const HostAnyList*>(src)) {
          if (const Sized sz = host(e, depth + 1); sz != Sized::kOK) return sz;
        }
        return Sized::kOK;
      default:
        for (const auto& m : *static_cast<const HostMapList*>(src)) {
          if (const Sized sz = host(base::Dynamic::Box(m), depth + 1); sz != Sized::kOK) return sz;
        }
        return Sized::kOK;
    }
  }

  // ---- sources of untouched host-backed objects, as JSON.stringify writes them materialised ----

  // The script JSON writer's quoted length of valid UTF-8 text (only control bytes, the quote
  // and the backslash are escaped); false for text that is not valid UTF-8 or too long for a
  // string (the materialised value then differs or throws).
  bool scriptTextLen(std::string_view t, std::uint64_t& len) {
    if (t.size() > kMaxStringBytes || !base::utf8::Valid(t)) return false;
    len = 2;
    for (const char c : t) {
      const auto u = static_cast<unsigned char>(c);
      len += u < 0x80 ? asciiLen(u, false) : 1;
    }
    return true;
  }

  Sized scriptText(std::string_view t) {
    std::uint64_t len = 0;
    if (!scriptTextLen(t, len)) return Sized::kInexact;
    return ok(add(len, 1));
  }

  Sized scriptSource(const base::Dynamic& v, int depth) {
    if (depth > kMaxMeasureDepth - 1) return deep();
    if (v.is_null()) return ok(add(4, 1));
    if (v.is_bool()) return ok(add(v.as_bool() ? 4 : 5, 1));
    if (v.is_int()) return ok(add(jsNumberLen(static_cast<double>(v.as_int())), 1));
    if (v.is_uint()) return ok(add(jsNumberLen(static_cast<double>(v.as_uint())), 1));
    if (v.is_double()) return ok(add(jsNumberLen(v.as_double()), 1));
    if (v.is_string()) return scriptText(v.as_string());
    if (!v.is_boxed()) return Sized::kInexact;
    const base::Dynamic::Boxed& b = v.as_boxed();
    if (b.data == nullptr) return Sized::kInexact;
    if (const std::optional<double> x = boxedNumber(b)) return ok(add(jsNumberLen(*x), 1));
    if (b.type == base::TypeOf<std::string>()) {
      return scriptText(*static_cast<const std::string*>(b.data.get()));
    }
    const std::uint8_t kind = hostKindOf(b.type);
    if (kind == 0) return Sized::kInexact;
    const void* src = hostPeek(kind, b.data.get());
    // Absent: a map is null, a list [].
    if (src == nullptr) return ok(add(hostKindIsList(kind) ? 2 : 4, 1));
    const std::size_t n = hostSize(kind, src);
    if (!add(n == 0 ? 2 : n + 1, 1)) return Sized::kFailed;
    auto key = [&](std::string_view k) {
      std::uint64_t len = 0;
      if (!scriptTextLen(k, len)) return Sized::kInexact;
      return ok(add(len + 1, 0));
    };
    auto texts = [&](const HostTextList& l) {
      if (!add(l.empty() ? 2 : l.size() + 1, 1)) return Sized::kFailed;
      for (const std::string& t : l) {
        if (const Sized sz = scriptText(t); sz != Sized::kOK) return sz;
      }
      return Sized::kOK;
    };
    Sized sz = Sized::kOK;
    auto each = [&](const auto& container, auto&& one) {
      for (const auto& e : container) {
        if ((sz = one(e)) != Sized::kOK) return sz;
      }
      return Sized::kOK;
    };
    switch (kind) {
      case kHostAnyMap:
        return each(*static_cast<const HostAnyMap*>(src), [&](const auto& e) {
          const Sized k = key(e.first);
          return k != Sized::kOK ? k : scriptSource(e.second, depth + 1);
        });
      case kHostTextMap:
        return each(*static_cast<const HostTextMap*>(src), [&](const auto& e) {
          const Sized k = key(e.first);
          return k != Sized::kOK ? k : scriptText(e.second);
        });
      case kHostListMap:
        if (n > 0 && depth + 1 > kMaxMeasureDepth - 1) return deep();
        return each(*static_cast<const HostListMap*>(src), [&](const auto& e) {
          const Sized k = key(e.first);
          return k != Sized::kOK ? k : texts(e.second);
        });
      case kHostTextList:
        return each(*static_cast<const HostTextList*>(src),
                    [&](const std::string& t) { return scriptText(t); });
      case kHostAnyList:
        return each(*static_cast<const HostAnyList*>(src),
                    [&](const base::Dynamic& e) { return scriptSource(e, depth + 1); });
      default:
        return each(*static_cast<const HostMapList*>(src), [&](const auto& m) {
          return scriptSource(base::Dynamic::Box(m), depth + 1);
        });
    }
  }

  // The number a script sees for a boxed value of a plain number type.
  static std::optional<double> boxedNumber(const base::Dynamic::Boxed& b) {
    const void* p = b.data.get();
    const base::TypeDesc* t = b.type;
    if (t == base::TypeOf<std::int8_t>()) return *static_cast<const std::int8_t*>(p);
    if (t == base::TypeOf<std::int16_t>()) return *static_cast<const std::int16_t*>(p);
    if (t == base::TypeOf<std::int32_t>()) return *static_cast<const std::int32_t*>(p);
    if (t == base::TypeOf<std::int64_t>()) {
      return static_cast<double>(*static_cast<const std::int64_t*>(p));
    }
    if (t == base::TypeOf<std::uint8_t>()) return *static_cast<const std::uint8_t*>(p);
    if (t == base::TypeOf<std::uint16_t>()) return *static_cast<const std::uint16_t*>(p);
    if (t == base::TypeOf<std::uint32_t>()) return *static_cast<const std::uint32_t*>(p);
    if (t == base::TypeOf<std::uint64_t>()) {
      return static_cast<double>(*static_cast<const std::uint64_t*>(p));
    }
    if (t == base::TypeOf<float>()) return *static_cast<const float*>(p);
    if (t == base::TypeOf<double>()) return *static_cast<const double*>(p);
    return std::nullopt;
  }

  Sized list(const base::DynamicArray& a, int depth) {
    const std::size_t n = a.size();
    if (!add(n == 0 ? 2 : n + 1, 1)) return Sized::kFailed;
    for (const base::Dynamic& e : a) {
      if (const Sized s = host(e, depth + 1); s != Sized::kOK) return s;
    }
    return Sized::kOK;
  }

  Sized map(const base::DynamicObject& o, int depth) {
    const std::size_t n = o.size();
    if (!add(n == 0 ? 2 : n + 1, 1)) return Sized::kFailed;
    for (const base::DynamicObject::Member& m : o) {
      if (!add(hostQuotedLen(m.first.view()) + 1, 0)) return Sized::kFailed;
      if (const Sized s = host(m.second, depth + 1); s != Sized::kOK) return s;
    }
    return Sized::kOK;
  }

 private:
  RealmState* rs_;
  bool host_;
  std::int64_t maxBytes_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t maxNodes_ = std::numeric_limits<std::int64_t>::max();
  std::uint64_t bytes_ = 0;
  std::uint64_t nodes_ = 0;
  std::int64_t ticks_ = kTicks;
  bool sourceOnly_ = false;  // sizing a host-backed object's source: no text, no size
};

base::Result<bool> measureScript(Realm& realm, Value v, DecodeOptions b, bool hostExport) {
  RealmState& rs = realm.state();
  Measure m(&rs, hostExport, b);
  decoding::ToJSONProbe probe(rs);
  const Sized s = m.js(v, 0, probe);
  if (s == Sized::kFailed || m.err) return std::unexpected(std::move(m.err));
  return s == Sized::kOK;
}

}  // namespace

base::Result<bool> MeasureUnmarshal(Realm& realm, Value v, DecodeOptions b) {
  return measureScript(realm, v, b, false);
}

base::Result<bool> MeasureToHost(Realm& realm, Value v, DecodeOptions b) {
  return measureScript(realm, v, b, true);
}

base::Status MeasureDecodeText(std::string_view json, DecodeOptions b) {
  Measure m(nullptr, true, b);
  if (!m.add(json.size(), 0) || !m.add(0, jsonTextNodes(json))) return std::unexpected(m.err);
  return {};
}

base::Status MeasureDecodeHost(const base::Dynamic& v, DecodeOptions b) {
  Measure m(nullptr, true, b);
  if (m.host(v, 0) == Sized::kFailed) return std::unexpected(m.err);
  return {};
}

}  // namespace zolt::engine
