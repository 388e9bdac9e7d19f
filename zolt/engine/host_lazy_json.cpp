// The JSON text of untouched lazy host values, written straight from the host maps and lists:
// no script object, key or string is made, and the lazy objects stay lazy. Every case whose
// text could differ from what the writer makes of the materialised object is declined (keys that
// are array indices or not ASCII, a "toJSON" key of a map of any values, host text that is not
// valid UTF-8, types other than the plain scalars and the six shapes, nesting of 64 levels).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/json_quote.h"
#include "zolt/object/realm.h"
#include "zolt/object/string.h"
#include "zolt/syntax/numbers.h"

namespace zolt::engine {

using object::Object;

namespace {

constexpr std::size_t kMaxDirectDepth = 64;
constexpr std::uint64_t kPollEvery = 4096;

class HostJSON {
 public:
  HostJSON(RealmState& rs, std::string& out) : rs_(rs), out_(out) {}

  // True: written; false: declined. Errors end the whole write.
  base::Result<bool> container(std::uint8_t kind, const void* src, std::size_t depth) {
    if (hostKindIsList(kind)) return list(kind, src, depth);
    if (src == nullptr) {
      out_ += "null";
      return true;
    }
    return map(kind, src, depth);
  }

 private:
  base::Result<bool> step() {
    if ((++values_ % kPollEvery) == 0) {
      if (rs_.interrupt.load(std::memory_order_relaxed) < 0) {
        rs_.interrupted();
        return std::unexpected(rs_.takeError());
      }
    }
    // Past the longest string the ordinary writer decides (its text is counted in units).
    return out_.size() <= static_cast<std::size_t>(object::kMaxStringLength);
  }

  void number(double d) {
    if (d != d || d - d != 0) {
      out_ += "null";
      return;
    }
    char text[syntax::kNumberTextMax];
    const char* end = syntax::FormatNumber(d, text);
    out_.append(text, static_cast<std::size_t>(end - text));
  }

  bool text(std::string_view s) {
    if (jsonScan(s, 0, kJSONScanNonASCII) != s.size() && !base::utf8::Valid(s)) return false;
    out_ += '"';
    quoteASCII(out_, s);
    out_ += '"';
    return true;
  }

  base::Result<bool> boxed(const base::Dynamic::Boxed& b, std::size_t depth) {
    if (const std::uint8_t kind = hostKindOf(b.type); kind != 0) {
      return container(kind, hostErase(kind, b.data.get()).get(), depth);
    }
    const base::TypeDesc* t = b.type;
    const void* p = b.data.get();
    if (t->hooks.MarshalJSON() || t->hooks.MarshalText()) return false;
    using base::Kind;
    switch (t->kind) {
      case Kind::kBool: out_ += *static_cast<const bool*>(p) ? "true" : "false"; return true;
      case Kind::kInt8: number(*static_cast<const std::int8_t*>(p)); return true;
      case Kind::kInt16: number(*static_cast<const std::int16_t*>(p)); return true;
      case Kind::kInt32: number(*static_cast<const std::int32_t*>(p)); return true;
      case Kind::kInt64: number(static_cast<double>(*static_cast<const std::int64_t*>(p))); return true;
      case Kind::kUint8: number(*static_cast<const std::uint8_t*>(p)); return true;
      case Kind::kUint16: number(*static_cast<const std::uint16_t*>(p)); return true;
      case Kind::kUint32: number(*static_cast<const std::uint32_t*>(p)); return true;
      case Kind::kUint64: number(static_cast<double>(*static_cast<const std::uint64_t*>(p))); return true;
      case Kind::kFloat32: number(*static_cast<const float*>(p)); return true;
      case Kind::kFloat64: number(*static_cast<const double*>(p)); return true;
      default: return false;
    }
  }

  base::Result<bool> value(const base::Dynamic& d, std::size_t depth) {
    auto ok = step();
    if (!ok || !*ok) return ok;
    if (d.is_null()) {
      out_ += "null";
    } else if (d.is_bool()) {
      out_ += d.as_bool() ? "true" : "false";
    } else if (d.is_int()) {
      number(static_cast<double>(d.as_int()));
    } else if (d.is_uint()) {
      number(static_cast<double>(d.as_uint()));
    } else if (d.is_double()) {
      number(d.as_double());
    } else if (d.is_string()) {
      return text(d.as_string());
    } else if (d.is_boxed()) {
      return boxed(d.as_boxed(), depth);
    } else {
      return false;  // eager containers: the ordinary writer
    }
    return true;
  }

  base::Result<bool> strings(const std::vector<std::string>& texts) {
    out_ += '[';
    for (std::size_t i = 0; i < texts.size(); i++) {
      if (i > 0) out_ += ',';
      auto ok = step();
      if (!ok || !*ok) return ok;
      if (!text(texts[i])) return false;
    }
    out_ += ']';
    return true;
  }

  base::Result<bool> list(std::uint8_t kind, const void* src, std::size_t depth) {
    if (depth >= kMaxDirectDepth) return false;
    const std::size_t n = hostSize(kind, src);
    if (n == 0) {
      out_ += "[]";
      return true;
    }
    if (kind == kHostTextList) return strings(*static_cast<const HostTextList*>(src));
    out_ += '[';
    for (std::size_t i = 0; i < n; i++) {
      if (i > 0) out_ += ',';
      base::Result<bool> ok;
      if (kind == kHostMapList) {
        ok = step();
        if (ok && *ok) ok = container(kHostAnyMap, (*static_cast<const HostMapList*>(src))[i].get(), depth + 1);
      } else {
        ok = value((*static_cast<const HostAnyList*>(src))[i], depth + 1);
      }
      if (!ok || !*ok) return ok;
    }
    out_ += ']';
    return true;
  }

  template <typename Map>
  bool members(const Map& m, bool anyValues, std::vector<std::pair<std::string_view, const void*>>& pairs) {
    for (const auto& [k, v] : m) {
      if (anyValues && k == "toJSON") return false;
      if (jsonScan(k, 0, kJSONScanNonASCII) != k.size()) {
        // Escapes are written the same by both writers; other bytes are not ASCII.
        for (char c : k) {
          if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
      }
      if (hostIndexKey(k) >= 0) return false;  // an index key: written first by the ordinary writer
      pairs.emplace_back(k, &v);
    }
    return true;
  }

  base::Result<bool> map(std::uint8_t kind, const void* src, std::size_t depth) {
    if (depth >= kMaxDirectDepth) return false;
    std::vector<std::pair<std::string_view, const void*>> pairs;
    pairs.reserve(hostSize(kind, src));
    bool ok = kind == kHostAnyMap    ? members(*static_cast<const HostAnyMap*>(src), true, pairs)
              : kind == kHostTextMap ? members(*static_cast<const HostTextMap*>(src), false, pairs)
                                     : members(*static_cast<const HostListMap*>(src), false, pairs);
    if (!ok) return false;
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ += '{';
    for (std::size_t i = 0; i < pairs.size(); i++) {
      if (i > 0) out_ += ',';
      out_ += '"';
      quoteASCII(out_, pairs[i].first);
      out_ += "\":";
      base::Result<bool> w;
      switch (kind) {
        case kHostAnyMap:
          w = value(*static_cast<const base::Dynamic*>(pairs[i].second), depth + 1);
          break;
        case kHostTextMap:
          w = step();
          if (w && *w) w = text(*static_cast<const std::string*>(pairs[i].second));
          break;
        default:
          w = step();
          if (w && *w) {
            if (depth + 1 >= kMaxDirectDepth) return false;
            w = strings(*static_cast<const std::vector<std::string>*>(pairs[i].second));
          }
          break;
      }
      if (!w || !*w) return w;
    }
    out_ += '}';
    return true;
  }

  RealmState& rs_;
  std::string& out_;
  std::uint64_t values_ = 0;
};

bool ownsToJSON(RealmState& rs, Object* o) {
  return o->getOwnCell(*rs.obj, rs.obj->Key("toJSON")).found;
}

}  // namespace

bool protosLackToJSON(RealmState& rs) {
  Object* op = rs.obj->ObjectPrototype;
  Object* ap = asObject(rs.intrinsics.ArrayPrototype);
  if (op == nullptr || ap == nullptr || ap->Proto() != op) return false;
  return !ownsToJSON(rs, op) && !ownsToJSON(rs, ap);
}

base::Result<bool> hostJSON(RealmState& rs, Object* o, std::size_t depth, std::string& out) {
  // Raw JSON text is written by the ordinary writer: its bytes need not be the text it writes.
  if (!isLazyHost(o) || hostKindIsRaw(o->pkind) || depth >= kMaxDirectDepth || !protosLackToJSON(rs)) {
    return false;
  }
  const HostSource* s = hostSourceOf(o);
  const std::size_t mark = out.size();
  HostJSON w(rs, out);
  auto ok = w.container(o->pkind, s->src.get(), depth);
  if (!ok || !*ok) out.resize(mark);
  return ok;
}

}  // namespace zolt::engine
