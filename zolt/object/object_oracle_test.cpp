// Differential test against node: generated sequences of definitions, writes, deletions,
// prototype changes and integrity operations on two plain objects and an array give the same
// results, own keys in the same order, the same descriptors and the same frozen, sealed and
// extensible states (objects_oracle.mjs runs them in node). Skipped when node is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zolt/gc/handles.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kObjOracleQuiet = " > NUL 2>&1";
#else
constexpr const char* kObjOracleQuiet = " > /dev/null 2>&1";
#endif

// Sequences of operations as text lines, each ending with "---". Names reach past 64 and 65
// properties, indices cross the 1024 gap, and a few keys recur so redefinitions are common.
std::vector<std::string> objOracleSequences() {
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* indices[] = {"0", "1", "2", "5", "1023", "1024", "1100", "5000"};
  auto keyText = [&] {
    const int r = pick(10);
    if (r < 5) return "k" + std::to_string(pick(6));
    if (r < 6) return "s" + std::to_string(pick(2));
    if (r < 8) return std::string("i") + indices[pick(8)];
    return "k" + std::to_string(pick(80));
  };
  auto valueText = [&] {
    const int r = pick(6);
    return r == 4 ? std::string("-0") : r == 5 ? std::string("u") : std::to_string(r);
  };
  std::vector<std::string> lines;
  for (int seq = 0; seq < 40; ++seq) {
    const int ops = 60 + pick(200);
    for (int i = 0; i < ops; ++i) {
      const std::string o = std::to_string(pick(3));
      const int op = pick(100);
      if (op < 25) {
        lines.push_back("def " + o + " " + keyText() + " " + valueText() + " " +
                        std::to_string(pick(8)));
      } else if (op < 33) {
        const char* f[] = {"0", "1", "-"};
        lines.push_back("acc " + o + " " + keyText() + " " + f[pick(3)] + " " + f[pick(3)] + " " +
                        std::to_string(pick(8)));
      } else if (op < 60) {
        lines.push_back("set " + o + " " + keyText() + " " + valueText());
      } else if (op < 72) {
        lines.push_back("del " + o + " " + keyText());
      } else if (op < 82) {
        // A run of fresh names, so that objects cross 64 properties.
        const int from = pick(80);
        for (int k = 0; k < 12; ++k)
          lines.push_back("set " + o + " k" + std::to_string((from + k) % 80) + " 1");
      } else if (op < 88) {
        const char* p[] = {"0", "1", "2", "n", "o"};
        lines.push_back("proto " + o + " " + p[pick(5)]);
      } else if (op < 90) {
        const char* w[] = {"freeze", "seal", "pe"};
        lines.push_back(std::string(w[pick(3)]) + " " + o);
      } else {
        lines.push_back("set " + o + " i" + std::to_string(pick(3000)) + " " + valueText());
      }
    }
    lines.push_back("---");
  }
  return lines;
}

class ObjOracleRunner {
 public:
  ObjOracleRunner() {
    f0_ = hooks_.NewFunction(realm_, [](Value, std::span<const Value>) -> base::Result<Value> {
      return NumberValue(100);
    });
    f1_ = hooks_.NewFunction(
        realm_, [](Value, std::span<const Value>) -> base::Result<Value> { return Undefined(); });
    for (Object* f : {f0_, f1_}) roots_.push_back(f->AsValue());
    for (int i = 0; i < 2; ++i) roots_.push_back(realm_.NewObject()->AsValue());  // symbols
    reset();
  }

  std::vector<std::string> Run(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      if (line == "---") {
        writeState(out);
        reset();
        continue;
      }
      std::istringstream in(line);
      std::string op, os, a, b, c, d;
      in >> op >> os >> a >> b >> c >> d;
      Object* o = obj(std::stoi(os));
      bool r = true;
      if (op == "def") {
        const int attrs = std::stoi(c);
        r = *o->DefineOwnProperty(
            realm_, key(a),
            PropertyDescriptor::DataDescriptor(value(b), static_cast<std::uint8_t>(attrs)));
      } else if (op == "acc") {
        const int attrs = std::stoi(d);
        r = *o->DefineOwnProperty(
            realm_, key(a),
            PropertyDescriptor::AccessorDescriptor(fn(b), fn(c), static_cast<std::uint8_t>(attrs)));
      } else if (op == "set") {
        r = *o->Set(realm_, key(a), value(b), o->AsValue());
      } else if (op == "del") {
        r = o->Delete(realm_, key(a));
      } else if (op == "freeze") {
        o->Freeze(realm_);
      } else if (op == "seal") {
        o->Seal(realm_);
      } else if (op == "pe") {
        o->PreventExtensions(realm_);
      } else if (op == "proto") {
        Object* p = a == "n" ? nullptr : a == "o" ? realm_.ObjectPrototype : obj(std::stoi(a));
        r = o->SetPrototypeOf(realm_, p);
      }
      out.push_back(r ? "true" : "false");
    }
    return out;
  }

 private:
  Object* obj(int i) { return AsObjectPtr(roots_[4 + i]); }
  PropertyKey key(const std::string& k) {
    if (k[0] == 's') return SymbolKey(roots_[2 + (k[1] - '0')].ptr);
    if (k[0] == 'i') return IndexKey(static_cast<std::uint32_t>(std::stoul(k.substr(1))));
    return realm_.Key(k);
  }
  static Value value(const std::string& v) {
    if (v == "u") return Undefined();
    if (v == "-0") return NumberValue(-0.0);
    return IntValue(std::stoi(v));
  }
  Value fn(const std::string& f) {
    return f == "-" ? Undefined() : f == "0" ? f0_->AsValue() : f1_->AsValue();
  }
  std::string show(Value v) {
    if (IsUndefined(v)) return "u";
    if (IsObject(v)) return AsObjectPtr(v) == f0_ ? "f0" : "f1";
    if (IsNumber(v) && AsNumber(v) == 0 && std::signbit(AsNumber(v))) return "-0";
    return ValueString(v);
  }
  std::string showKey(PropertyKey k) {
    if (k.IsSymbol()) return k.Symbol() == roots_[2].ptr ? "s0" : "s1";
    return k.HostString();
  }
  void writeState(std::vector<std::string>& out) {
    for (int i = 0; i < 3; ++i) {
      Object* o = obj(i);
      KeyList keys(heap_);
      o->OwnPropertyKeys(realm_, keys);
      std::string line;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        PropertyDescriptor d;
        EXPECT_TRUE(o->GetOwnProperty(realm_, keys[k], d));
        if (!line.empty()) line += " ";
        line += showKey(keys[k]) + "=";
        line += d.HasValue() ? show(d.Value) : show(d.Get) + "/" + show(d.Set);
        line += ":" + std::to_string(d.attrs & (d.HasValue() ? 7 : 6));
      }
      out.push_back(line);
      out.push_back(std::string("frozen=") + (o->IsFrozen(realm_) ? "true" : "false") +
                    " sealed=" + (o->IsSealed(realm_) ? "true" : "false") +
                    " extensible=" + (o->IsExtensible() ? "true" : "false"));
    }
  }
  void reset() {
    while (roots_.size() > 4) roots_.pop_back();
    roots_.push_back(realm_.NewObject()->AsValue());
    roots_.push_back(realm_.NewObject()->AsValue());
    roots_.push_back(realm_.NewArray()->AsValue());
  }

  gc::Heap heap_;
  testing::TestHooks hooks_;
  Realm realm_{heap_, hooks_};
  gc::RootedVector<Value> roots_{heap_};
  Object* f0_;
  Object* f1_;
};

TEST(ObjectOracle, SequencesAgreeWithNode) {
  if (std::system((std::string("node --version") + kObjOracleQuiet).c_str()) != 0) {
    GTEST_SKIP() << "node is not available";
  }
  const std::vector<std::string> lines = objOracleSequences();
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path in = fs::temp_directory_path() / ("zolt-objects-in-" + std::to_string(stamp));
  const fs::path out = fs::temp_directory_path() / ("zolt-objects-out-" + std::to_string(stamp));
  {
    std::ofstream f(in);
    for (const std::string& l : lines) f << l << "\n";
  }
  const fs::path script = fs::path(DORVEL_SOURCE_ROOT) / "zolt/object/objects_oracle.mjs";
  const std::string cmd =
      "node \"" + script.string() + "\" \"" + in.string() + "\" \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> want;
  {
    std::ifstream f(out);
    for (std::string l; std::getline(f, l);) want.push_back(l);
  }
  fs::remove(in);
  fs::remove(out);
  const std::vector<std::string> got = ObjOracleRunner().Run(lines);
  ASSERT_EQ(got.size(), want.size());
  int shown = 0;
  for (std::size_t i = 0; i < got.size() && shown < 5; ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "line " << i << "\n got: " << got[i] << "\nnode: " << want[i]
                    << "\nbefore: " << (i > 0 ? got[i - 1] : "");
      ++shown;
    }
  }
}

}  // namespace
}  // namespace zolt::object
