// libFuzzer target: random scripts read and change random paths of a lazy host tree; then the
// change check must say "unchanged" only when converting the script value (with lazy values
// off) gives a host value equal to the source, and must say it whenever the script only read,
// reassigned equal values, froze or re-prototyped.
#include <cmath>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/host_lazy_testing.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/json_host.h"

namespace {

using base::Dynamic;
using zolt::engine::Value;
using zolt::engine::testing::FuzzHarness;
namespace e = zolt::engine;

const char kHelpers[] = R"(
function pick(o, n) { const ks = Object.keys(o); return ks.length ? ks[n % ks.length] : undefined; }
function mutate(x, ops) {
  let identity = true;
  for (let i = 0; i + 2 < ops.length; i += 3) {
    try {
      let o = x;
      for (let d = 0; d < (ops[i] & 3); d++) {
        const k = pick(o, ops[i + 1] + d);
        if (k === undefined) break;
        const c = o[k];
        if (c === null || typeof c !== 'object') break;
        o = c;
      }
      const k = pick(o, ops[i + 2]);
      switch ((ops[i] >> 2) % 12) {
        case 0: void o[k]; break;
        case 1: if (k !== undefined) o[k] = o[k]; break;
        case 2: Object.keys(o); break;
        case 3: Object.freeze(o); break;
        case 4: Object.setPrototypeOf(o, null); break;
        case 5: if (typeof o[k] === 'string') o[k] = o[k].split('').join(''); break;
        case 6: if (k !== undefined) { identity = false; o[k] = 12345.5; } break;
        case 7: if (k !== undefined) { identity = false; delete o[k]; } break;
        case 8: identity = false; o.zzNew = 1; break;
        case 9: if (k !== undefined) { identity = false; Object.defineProperty(o, k, {enumerable: false}); } break;
        case 10: if (k !== undefined) { identity = false; o[k] = JSON.parse(JSON.stringify(o[k]) || 'null'); } break;
        case 11: if (Array.isArray(o)) { identity = false; o.push(1); } break;
      }
    } catch (err) {
      identity = false;
    }
  }
  return identity;
}
)";

// A container ToHost shared between two places, as the plain container.
Dynamic unshared(const Dynamic& d) {
  if (d.is_boxed()) {
    const auto& b = d.as_boxed();
    if (b.type == base::TypeOf<base::DynamicObject>()) {
      return Dynamic(*static_cast<const base::DynamicObject*>(b.data.get()));
    }
    if (b.type == base::TypeOf<base::DynamicArray>()) {
      return Dynamic(*static_cast<const base::DynamicArray*>(b.data.get()));
    }
  }
  return d;
}

bool number(const Dynamic& d, double& out) {
  if (d.is_int()) out = static_cast<double>(d.as_int());
  else if (d.is_uint()) out = static_cast<double>(d.as_uint());
  else if (d.is_double()) out = d.as_double();
  else if (d.is_boxed() && d.as_boxed().type == base::TypeOf<float>()) out = *static_cast<const float*>(d.as_boxed().data.get());
  else if (d.is_boxed() && d.as_boxed().type == base::TypeOf<std::int16_t>()) out = *static_cast<const std::int16_t*>(d.as_boxed().data.get());
  else return false;
  return true;
}

bool sameNumber(double a, double b) {
  if (a != a) return b != b;
  std::uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return x == y;
}

bool equal(const Dynamic& src, const Dynamic& conv0);

bool textEqual(const std::string& src, const Dynamic& conv) {
  return conv.is_string() && base::utf8::ReplaceInvalid(src) == conv.as_string();
}

bool textsEqual(const std::vector<std::string>& src, const Dynamic& conv) {
  if (!conv.is_array() || conv.as_array().size() != src.size()) return false;
  for (std::size_t i = 0; i < src.size(); i++) {
    if (!textEqual(src[i], conv.as_array()[i])) return false;
  }
  return true;
}

template <typename Map, typename Eq>
bool mapEqual(const Map* m, const Dynamic& conv, Eq eq) {
  if (m == nullptr) return conv.is_null();
  if (!conv.is_object() || conv.as_object().size() != m->size()) return false;
  for (const auto& [k, v] : *m) {
    const Dynamic* c = conv.as_object().Get(k);
    if (c == nullptr || !eq(v, unshared(*c))) return false;
  }
  return true;
}

template <typename List, typename Eq>
bool listEqual(const List* l, const Dynamic& conv, Eq eq) {
  if (!conv.is_array()) return false;
  const std::size_t n = l == nullptr ? 0 : l->size();
  if (conv.as_array().size() != n) return false;
  for (std::size_t i = 0; i < n; i++) {
    if (!eq((*l)[i], unshared(conv.as_array()[i]))) return false;
  }
  return true;
}

e::Realm* fuzzRealm = nullptr;

// The library's text of a host value, or "error".
std::string marshalled(const Dynamic& d) {
  auto t = pellam::json::Marshal(d);
  return t ? *t : "error";
}

// Raw JSON text against its conversion: the conversion of the text parsed by a script.
bool rawEqual(std::string_view text, const Dynamic& conv) {
  auto parsed = e::JSONParseHostString(*fuzzRealm, text);
  if (!parsed) return false;
  return marshalled(e::ToHost(*fuzzRealm, *parsed)) == marshalled(conv);
}

bool equal(const Dynamic& src, const Dynamic& conv0) {
  const Dynamic conv = unshared(conv0);
  if (src.is_null()) return conv.is_null();
  if (src.is_bool()) return conv.is_bool() && conv.as_bool() == src.as_bool();
  if (src.is_string()) return textEqual(std::string(src.as_string()), conv);
  double a, b;
  if (number(src, a)) return number(conv, b) && sameNumber(a, b);
  if (!src.is_boxed()) return false;
  const auto& bx = src.as_boxed();
  if (bx.type == base::TypeOf<pellam::json::RawMessage>()) {
    return rawEqual(static_cast<const pellam::json::RawMessage*>(bx.data.get())->bytes(), conv);
  }
  const std::uint8_t kind = e::hostKindOf(bx.type);
  if (kind == 0) return false;
  const void* p = e::hostErase(kind, bx.data.get()).get();
  auto anyEq = [](const Dynamic& s, const Dynamic& c) { return equal(s, c); };
  auto textEq = [](const std::string& s, const Dynamic& c) { return textEqual(s, c); };
  auto listEq = [](const std::vector<std::string>& s, const Dynamic& c) { return textsEqual(s, c); };
  auto mapEq = [&](const std::shared_ptr<const e::HostAnyMap>& s, const Dynamic& c) {
    return mapEqual(s.get(), c, anyEq);
  };
  switch (kind) {
    case e::kHostAnyMap: return mapEqual(static_cast<const e::HostAnyMap*>(p), conv, anyEq);
    case e::kHostTextMap: return mapEqual(static_cast<const e::HostTextMap*>(p), conv, textEq);
    case e::kHostListMap: return mapEqual(static_cast<const e::HostListMap*>(p), conv, listEq);
    case e::kHostAnyList: return listEqual(static_cast<const e::HostAnyList*>(p), conv, anyEq);
    case e::kHostTextList: return listEqual(static_cast<const e::HostTextList*>(p), conv, textEq);
    case e::kHostMapList: return listEqual(static_cast<const e::HostMapList*>(p), conv, mapEq);
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzHarness h(kHelpers);
  e::Realm& realm = *h.realm;
  zolt::engine::testing::FuzzInput in{data, size};
  // The first bytes are the script's operations, the rest the tree.
  const std::size_t nops = std::min<std::size_t>(in.byte() % 16, in.n / 2) * 3;
  base::DynamicArray ops;
  for (std::size_t i = 0; i < nops; i++) ops.push_back(Dynamic(static_cast<int>(in.byte())));
  fuzzRealm = &realm;
  zolt::engine::testing::HostTreeGen gen(in, true, true);
  const Dynamic tree = gen.container(0);
  auto v = e::FromHost(realm, tree);
  if (!v) FuzzHarness::Fail("FromHost: " + v.error().message());
  zolt::gc::Rooted<Value> root(realm.heap(), *v);
  if (!zolt::object::IsObject(root.Get()) || !e::isHostBacked(e::asObject(root.Get()))) return 0;
  auto opsValue = e::FromHost(realm, Dynamic(std::move(ops)));
  if (!opsValue) FuzzHarness::Fail("FromHost of the operations");
  const Value args[] = {root.Get(), *opsValue};
  auto identity = e::CallObject(realm, h.global("mutate"), zolt::object::Undefined(), args);
  if (!identity) FuzzHarness::Fail("mutate: " + identity.error().message());
  Dynamic back;
  const bool unchanged = e::HostValue(realm.state(), e::asObject(root.Get()), back);
  if (unchanged && back.as_boxed().data.get() == nullptr) FuzzHarness::Fail("no source");
  if (unchanged && e::hostErase(e::hostKindOf(back.as_boxed().type), back.as_boxed().data.get()) !=
                       e::hostErase(e::hostKindOf(tree.as_boxed().type), tree.as_boxed().data.get())) {
    FuzzHarness::Fail("unchanged, but another source came back");
  }
  e::SetLazyHostValues(realm, false);
  const Dynamic conv = e::ToHost(realm, root.Get());
  e::SetLazyHostValues(realm, true);
  const bool same = equal(tree, conv);
  if (unchanged && !same) FuzzHarness::Fail("unchanged, but converting gives another value");
  // Reading a raw JSON wrapper parses it, and from then on it is an ordinary object: a tree with
  // raw values may be changed by reads alone.
  if (zolt::object::IsTrue(*identity) && !unchanged && !gen.madeRaw()) FuzzHarness::Fail("only read, yet changed");
  return 0;
}
