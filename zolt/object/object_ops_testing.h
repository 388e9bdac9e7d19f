// Random property operations on a few objects, checked after every step against an ordered
// reference model of the ordinary-object rules: definitions (data, accessor and partial),
// writes through the prototype chain, deletions, element writes across the dense/sparse gap,
// prototype changes, preventExtensions, seal and freeze. Used by the unit test (fixed seeds) and
// the libFuzzer target object_ops_fuzz.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zolt/gc/handles.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"

namespace zolt::object::testing {

class ObjectOps {
 public:
  ObjectOps(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // "" when every step agreed with the model, else a description of the first disagreement.
  std::string Run() {
    gc::Heap heap;
    TestHooks hooks;
    Realm realm(heap, hooks);
    gc::RootedVector<Value> roots(heap);
    for (int i = 0; i < kObjects; ++i) roots.push_back(realm.NewObject()->AsValue());
    for (int i = 0; i < 2; ++i) {
      roots.push_back(hooks
                          .NewFunction(realm,
                                       [](Value, std::span<const Value>) -> base::Result<Value> {
                                         return NumberValue(100);
                                       })
                          ->AsValue());
    }
    for (int i = 0; i < kSymbols; ++i) roots.push_back(realm.NewObject()->AsValue());
    for (int i = 0; i < kObjects; ++i) model_[i].proto = -1;
    for (int i = 0; i < kObjects; ++i) model_[i].protoIsRealm = true;
    for (int step = 0; pos_ < size_ && step < 4000; ++step) {
      const std::string err = stepOnce(realm, heap, roots);
      if (!err.empty()) return "step " + std::to_string(step) + ": " + log_ + ": " + err;
    }
    return "";
  }

 private:
  static constexpr int kObjects = 3;
  static constexpr int kNames = 80;
  static constexpr int kSymbols = 2;
  static constexpr std::uint32_t kIndices[] = {0, 1, 2, 3, 7, 1023, 1024, 1500, 5000};
  static constexpr int kKeys = kNames + kSymbols + 9;

  struct MProp {
    bool accessor = false;
    int value = 0;  // data: value id; accessor: getter id (-1 none)
    int setter = -1;
    std::uint8_t attrs = 0;  // W E C bits
  };
  struct MObject {
    bool extensible = true;
    int proto = -1;  // -1: Object.prototype or null (protoIsRealm)
    bool protoIsRealm = true;
    std::vector<std::pair<int, MProp>> named;  // creation order
    std::map<std::uint32_t, MProp> elems;
    MProp* find(int k) {
      if (k >= kNames + kSymbols) {
        auto it = elems.find(kIndices[k - kNames - kSymbols]);
        return it == elems.end() ? nullptr : &it->second;
      }
      for (auto& [key, p] : named) {
        if (key == k) return &p;
      }
      return nullptr;
    }
    void add(int k, const MProp& p) {
      if (k >= kNames + kSymbols) {
        elems[kIndices[k - kNames - kSymbols]] = p;
      } else {
        named.emplace_back(k, p);
      }
    }
    void remove(int k) {
      if (k >= kNames + kSymbols) {
        elems.erase(kIndices[k - kNames - kSymbols]);
        return;
      }
      named.erase(std::find_if(named.begin(), named.end(), [&](auto& e) { return e.first == k; }));
    }
  };
  struct MDesc {
    std::uint8_t present = 0;  // PropertyDescriptor bits
    std::uint8_t attrs = 0;
    int value = 0;
    int get = -1;
    int set = -1;
  };

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  static Value valueOf(int id) {
    static const double values[] = {0, 1, 2, 3, -0.0, NAN};
    return NumberValue(values[id % 6]);
  }
  // Value ids 0 to 5 are numbers; 6 is undefined.
  static bool sameValueId(int a, int b) {
    if (a == 6 || b == 6) return a == b;
    return std::bit_cast<std::uint64_t>(AsNumber(valueOf(a))) ==
               std::bit_cast<std::uint64_t>(AsNumber(valueOf(b))) ||
           (a % 6 == 5 && b % 6 == 5);
  }
  PropertyKey keyOf(Realm& realm, gc::RootedVector<Value>& roots, int k) {
    if (k < kNames) return realm.Key("k" + std::to_string(k));
    if (k < kNames + kSymbols) return SymbolKey(roots[kObjects + 2 + (k - kNames)].ptr);
    return IndexKey(kIndices[k - kNames - kSymbols]);
  }
  static Object* fnOf(gc::RootedVector<Value>& roots, int id) {
    return id < 0 ? nullptr : AsObjectPtr(roots[kObjects + id]);
  }

  // The ordinary [[DefineOwnProperty]] on the model.
  static bool modelDefine(MObject& o, int k, const MDesc& d) {
    const bool isAcc = (d.present & 6) != 0;
    const bool generic = (d.present & 15) == 0;
    MProp* cur = o.find(k);
    if (cur == nullptr) {
      if (!o.extensible) return false;
      MProp p;
      p.accessor = isAcc;
      if (isAcc) {
        p.value = (d.present & HasGetBit) ? d.get : -1;
        p.setter = (d.present & HasSetBit) ? d.set : -1;
        p.attrs = d.attrs & (AttrEnumerable | AttrConfigurable);
      } else {
        p.value = (d.present & HasValueBit) ? d.value : 6;  // 6: undefined
        p.attrs = d.attrs & AttrDefault;
      }
      o.add(k, p);
      return true;
    }
    if (d.present == 0) return true;
    if ((cur->attrs & AttrConfigurable) == 0) {
      if ((d.present & HasConfigurableBit) && (d.attrs & AttrConfigurable)) return false;
      if ((d.present & HasEnumerableBit) && ((d.attrs ^ cur->attrs) & AttrEnumerable) != 0) {
        return false;
      }
      if (!generic && isAcc != cur->accessor) return false;
      if (cur->accessor) {
        if ((d.present & HasGetBit) && d.get != cur->value) return false;
        if ((d.present & HasSetBit) && d.set != cur->setter) return false;
      } else if ((cur->attrs & AttrWritable) == 0) {
        if ((d.present & HasWritableBit) && (d.attrs & AttrWritable)) return false;
        if ((d.present & HasValueBit) && !sameValueId(d.value, cur->value)) return false;
      }
    }
    if (isAcc && !cur->accessor) {
      *cur = MProp{true, -1, -1, static_cast<std::uint8_t>(cur->attrs & 6)};
    } else if ((d.present & 9) != 0 && cur->accessor) {
      *cur = MProp{false, 6, -1, static_cast<std::uint8_t>(cur->attrs & 6)};
    }
    if (d.present & HasValueBit) cur->value = d.value;
    if (d.present & HasGetBit) cur->value = d.get;
    if (d.present & HasSetBit) cur->setter = d.set;
    for (auto [pb, ab] :
         {std::pair{HasWritableBit, AttrWritable}, std::pair{HasEnumerableBit, AttrEnumerable},
          std::pair{HasConfigurableBit, AttrConfigurable}}) {
      if (d.present & pb) {
        cur->attrs = static_cast<std::uint8_t>((cur->attrs & ~ab) | (d.attrs & ab));
      }
    }
    return true;
  }

  // The model's prototype chain (objects of the pool only; Object.prototype holds nothing).
  bool modelSet(int obj, int k, int v) {
    MProp* found = nullptr;
    for (int o = obj; o >= 0; o = model_[o].proto) {
      if ((found = model_[o].find(k)) != nullptr) break;
    }
    if (found != nullptr && found->accessor) return found->setter >= 0;
    if (found != nullptr && (found->attrs & AttrWritable) == 0) return false;
    MProp* own = model_[obj].find(k);
    if (own != nullptr) {
      if (own->accessor || (own->attrs & AttrWritable) == 0) return false;
      own->value = v;
      return true;
    }
    MDesc d{0x39, AttrDefault, v, -1, -1};
    return modelDefine(model_[obj], k, d);
  }

  std::string stepOnce(Realm& realm, gc::Heap& heap, gc::RootedVector<Value>& roots) {
    const int op = byte() % 12;
    const int oi = byte() % kObjects;
    Object* o = AsObjectPtr(roots[oi]);
    MObject& m = model_[oi];
    int k = byte() % kKeys;
    // Bias towards a few keys so that redefinitions are common; bulk adds reach past 64.
    if (k >= kNames / 2 && k < kNames && (byte() & 1) != 0) k %= 6;
    const PropertyKey key = keyOf(realm, roots, k);
    log_ = "op " + std::to_string(op) + " obj " + std::to_string(oi) + " key " + std::to_string(k);
    switch (op) {
      case 0:
      case 1: {  // full data definition
        MDesc d{0x39, static_cast<std::uint8_t>(byte() & 7), byte() % 6, -1, -1};
        const bool want = modelDefine(m, k, d);
        auto got = o->DefineOwnProperty(
            realm, key, PropertyDescriptor::DataDescriptor(valueOf(d.value), d.attrs));
        if (!got || *got != want)
          return std::string("define data disagrees: want ") + (want ? "true" : "false") +
                 describe(m, k);
        break;
      }
      case 2: {  // accessor definition
        const std::uint8_t b = byte();
        MDesc d{0x36, static_cast<std::uint8_t>(b & 6), 0, (b >> 3) % 3 - 1, (b >> 5) % 3 - 1};
        const bool want = modelDefine(m, k, d);
        Object* g = fnOf(roots, d.get);
        Object* s = fnOf(roots, d.set);
        auto got = o->DefineOwnProperty(
            realm, key,
            PropertyDescriptor::AccessorDescriptor(g ? g->AsValue() : Undefined(),
                                                   s ? s->AsValue() : Undefined(), d.attrs));
        if (!got || *got != want)
          return std::string("define accessor disagrees: want ") + (want ? "true" : "false") +
                 describe(m, k);
        break;
      }
      case 3: {  // partial definition
        const std::uint8_t b = byte();
        MDesc d{static_cast<std::uint8_t>((b & 0x39)), static_cast<std::uint8_t>((b >> 1) & 7),
                byte() % 6, -1, -1};
        PropertyDescriptor pd;
        pd.present = d.present;
        pd.attrs = d.attrs;
        pd.Value = valueOf(d.value);
        const bool want = modelDefine(m, k, d);
        auto got = o->DefineOwnProperty(realm, key, pd);
        if (!got || *got != want)
          return std::string("partial define disagrees: want ") + (want ? "true" : "false") +
                 describe(m, k);
        break;
      }
      case 4:
      case 5: {  // write
        const int v = byte() % 6;
        const bool want = modelSet(oi, k, v);
        auto got = o->Set(realm, key, valueOf(v), o->AsValue());
        if (!got || *got != want)
          return std::string("set disagrees: want ") + (want ? "true" : "false") + describe(m, k);
        break;
      }
      case 6: {  // delete
        MProp* cur = m.find(k);
        const bool want = cur == nullptr || (cur->attrs & AttrConfigurable) != 0;
        if (cur != nullptr && want) m.remove(k);
        if (o->Delete(realm, key) != want) return "delete disagrees";
        break;
      }
      case 7: {  // bulk add of fresh names (crosses 64 properties)
        const int from = byte() % kNames;
        for (int i = 0; i < 20; ++i) {
          const int kk = (from + i) % kNames;
          const bool want = modelSet(oi, kk, 1);
          auto got = o->Set(realm, keyOf(realm, roots, kk), valueOf(1), o->AsValue());
          if (!got || *got != want) return "bulk set disagrees at " + std::to_string(kk);
        }
        break;
      }
      case 8: {  // integrity
        const int which = byte() % 8;
        if (which == 0) {
          o->PreventExtensions(realm);
          m.extensible = false;
        } else if (which == 1) {
          o->Seal(realm);
          m.extensible = false;
          for (auto& [kk, p] : m.named) p.attrs &= ~AttrConfigurable;
          for (auto& [i, p] : m.elems) p.attrs &= ~AttrConfigurable;
        } else if (which == 2) {
          o->Freeze(realm);
          m.extensible = false;
          auto fr = [](MProp& p) {
            p.attrs &= p.accessor ? ~AttrConfigurable : ~(AttrConfigurable | AttrWritable);
          };
          for (auto& [kk, p] : m.named) fr(p);
          for (auto& [i, p] : m.elems) fr(p);
        }
        break;
      }
      case 9: {  // prototype change: another pool object, Object.prototype or null
        const int t = byte() % (kObjects + 2);
        Object* target = t < kObjects    ? AsObjectPtr(roots[t])
                         : t == kObjects ? realm.ObjectPrototype
                                         : nullptr;
        const int newProto = t < kObjects ? t : -1;
        const bool newIsRealm = t == kObjects;
        bool want;
        if (newProto == m.proto && (newProto >= 0 || newIsRealm == m.protoIsRealm)) {
          want = true;
        } else if (!m.extensible) {
          want = false;
        } else {
          want = true;
          for (int p = newProto; p >= 0; p = model_[p].proto) {
            if (p == oi) want = false;
          }
        }
        if (want) {
          m.proto = newProto;
          m.protoIsRealm = newIsRealm;
        }
        if (o->SetPrototypeOf(realm, target) != want) return "setPrototypeOf disagrees";
        break;
      }
      case 10:
        heap.Collect();
        break;
      default: {  // read through the chain
        int holder = -1;
        MProp* found = nullptr;
        for (int p = oi; p >= 0; p = model_[p].proto) {
          if ((found = model_[p].find(k)) != nullptr) {
            holder = p;
            break;
          }
        }
        auto got = o->GetProp(realm, key);
        if (!got) return "get failed";
        (void)holder;
        if (found == nullptr) {
          if (!IsUndefined(*got)) return "get of a missing property";
        } else if (found->accessor) {
          if (found->value >= 0 ? AsNumber(*got) != 100 : !IsUndefined(*got)) return "getter";
        } else if (!sameAs(*got, found->value)) {
          return "get value disagrees";
        }
        break;
      }
    }
    return check(realm, roots);
  }

  static std::string describe(MObject& m, int k) {
    MProp* p = m.find(k);
    std::string s = m.extensible ? " ext" : " nonext";
    if (p == nullptr) return s + " absent";
    return s + " cur acc=" + std::to_string(p->accessor) + " v=" + std::to_string(p->value) +
           " attrs=" + std::to_string(p->attrs);
  }

  static bool sameAs(Value v, int id) {
    if (id == 6) return IsUndefined(v);
    return IsNumber(v) && (std::bit_cast<std::uint64_t>(AsNumber(v)) ==
                               std::bit_cast<std::uint64_t>(AsNumber(valueOf(id))) ||
                           (id == 5 && AsNumber(v) != AsNumber(v)));
  }

  std::string check(Realm& realm, gc::RootedVector<Value>& roots) {
    for (int oi = 0; oi < kObjects; ++oi) {
      Object* o = AsObjectPtr(roots[oi]);
      MObject& m = model_[oi];
      const std::string at = " (object " + std::to_string(oi) + ")";
      if (o->IsExtensible() != m.extensible) return "extensible" + at;
      Object* wantProto = m.proto >= 0     ? AsObjectPtr(roots[m.proto])
                          : m.protoIsRealm ? realm.ObjectPrototype
                                           : nullptr;
      if (o->Proto() != wantProto) return "prototype" + at;
      // The expected key order: indices ascending, strings, then symbols, in creation order.
      std::vector<int> want;
      for (auto& [i, p] : m.elems) {
        want.push_back(kNames + kSymbols +
                       static_cast<int>(std::find(std::begin(kIndices), std::end(kIndices), i) -
                                        std::begin(kIndices)));
      }
      for (auto& [k, p] : m.named) {
        if (k < kNames) want.push_back(k);
      }
      for (auto& [k, p] : m.named) {
        if (k >= kNames) want.push_back(k);
      }
      KeyList keys(realm.heap());
      o->OwnPropertyKeys(realm, keys);
      if (keys.size() != want.size()) {
        return "key count " + std::to_string(keys.size()) + " want " + std::to_string(want.size()) +
               at;
      }
      bool frozen = !m.extensible;
      bool sealed = !m.extensible;
      for (std::size_t i = 0; i < want.size(); ++i) {
        if (!(keys[i] == keyOf(realm, roots, want[i])))
          return "key order at " + std::to_string(i) + at;
        const MProp& p = *m.find(want[i]);
        const OwnCell c = o->getOwnCell(realm, keys[i]);
        const std::uint8_t wantAttrs =
            p.accessor ? static_cast<std::uint8_t>(p.attrs | AttrAccessor) : p.attrs;
        if (!c.found || c.attrs != wantAttrs) {
          return "attributes of key " + std::to_string(want[i]) + ": " + std::to_string(c.attrs) +
                 " want " + std::to_string(wantAttrs) + at;
        }
        if (p.accessor) {
          Accessor* a = AsAccessor(c.value);
          if (a->Get != fnOf(roots, p.value) || a->Set != fnOf(roots, p.setter))
            return "accessor" + at;
        } else if (!sameAs(c.value, p.value)) {
          return "value of key " + std::to_string(want[i]) + at;
        }
        if (p.attrs & AttrConfigurable) frozen = sealed = false;
        if (!p.accessor && (p.attrs & AttrWritable)) frozen = false;
      }
      if (o->IsFrozen(realm) != frozen) return "isFrozen" + at;
      if (o->IsSealed(realm) != sealed) return "isSealed" + at;
    }
    return "";
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  MObject model_[kObjects];
  std::string log_;
};

}  // namespace zolt::object::testing
