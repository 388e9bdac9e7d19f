// What the decode fuzzers share: a small random program (one expression) built from fuzz bytes,
// whose value mixes plain data with everything the direct decoder and the measurement must
// refuse or size exactly (holes, getters, toJSON, symbols, BigInts, lone surrogates, -0, large
// and fractional numbers, case-variant keys, shared and dictionary-mode objects), and a runtime
// to run it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/dynamic.h"
#include "pellam/json/json.h"
#include "zolt/engine/host_lazy_testing.h"
#include "zolt/zolt.h"

namespace zolt::fuzzing {

class Program {
 public:
  // hostGlobals: the expression may use the globals h0..h2 (lazy host values), read from or
  // touched or changed first.
  Program(const std::uint8_t* p, std::size_t n, bool hostGlobals = false)
      : p_(p), n_(n), hostGlobals_(hostGlobals) {}

  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }

  // The source of one expression; shared values are bound to s0..s3 first.
  std::string source() {
    std::string lets;
    for (int i = 0; i < 4; ++i) lets += "const s" + std::to_string(i) + " = " + expr(3) + ";\n";
    return "(() => {\n" + lets + "return " + expr(0) + ";\n})()";
  }

 private:
  std::string pick(std::initializer_list<const char*> options) {
    const std::uint8_t b = byte();
    return *(options.begin() + b % options.size());
  }

  std::string key() {
    return pick({"a",         "b",     "name",      "Name",   "NAME", "n",     "x",
                 "X",         "Foo",   "FOO",       "foo",    "k",    "K",     "\\u212a",
                 "kids",      "m",     "ref",       "any",    "num",  "fixed", "bytes",
                 "d",         "f",     "u8",        "i8",     "'-'",  "'0'",   "'\\ud800'",
                 "'\\udc00'", "'a<b'", "'\\u00e9'", "toJSONx"});
  }

  std::string number() {
    const std::uint8_t b = byte();
    if (b < 160) {
      return pick({"0",        "-0",       "1",         "-1",       "1.5",          "255",
                   "256",      "-128",     "-129",      "2**31",    "2**53",        "2**53+2",
                   "-(2**53)", "2**60",    "2**63",     "-(2**63)", "2**64",        "1e21",
                   "1e-7",     "1e-6",     "0.1",       "16777217", "3.4e38",       "1e39",
                   "NaN",      "Infinity", "-Infinity", "5e-324",   "123456789012", "65535",
                   "65536",    "0.000001", "1e300"});
    }
    return std::to_string(static_cast<int>(byte()) * 257 - 30000);
  }

  std::string text() {
    return pick({"''", "'a'", "'name'", "'x<y&z>'", "'\\u2028\\u2029'", "'\\ud800'", "'\\udc00x'",
                 "'\\ud83d\\ude00'", "'\\u00e9'", "'\\n\\t\"\\\\\\b\\f\\u0001'", "'AQI='", "'12'",
                 "'1e2'", "'\\u007f'", "'x'.repeat(40)", "'\\u0800\\uffff'"});
  }

  std::string expr(int depth) {
    const std::uint8_t b = byte();
    switch (depth > 5 ? b % 5 : b % 12) {
      case 0:
        return pick({"undefined", "null", "true", "false"});
      case 1:
      case 2:
        return number();
      case 3:
      case 4:
        return text();
      case 5:
      case 6: {
        std::string s = "[";
        for (int n = byte() % 5, i = 0; i < n; ++i) {
          if (i > 0) s += ",";
          if (byte() % 16 != 0) s += expr(depth + 1);  // else a hole
        }
        return s + "]";
      }
      case 7:
      case 8: {
        std::string s = "({";
        for (int n = byte() % 5, i = 0; i < n; ++i) {
          if (i > 0) s += ",";
          s += key() + ": " + expr(depth + 1);
        }
        return s + "})";
      }
      case 9:
        if (hostGlobals_ && byte() % 2 == 0) return hostExpr();
        return pick({"s0", "s1", "s2", "s3"});
      case 10: {
        // An object whose shape went to dictionary mode, or that has index members.
        const std::string inner = expr(depth + 1);
        return pick({"(() => { const o = ({zz: 1, a: ", "(() => { const o = ({0: 1, a: ",
                     "(() => { const o = Object.assign([], {a: "}) +
               inner + "}); delete o.zz; return o; })()";
      }
      default:
        return pick({"Symbol()", "10n", "(function () {})", "({get a() { return 1; }})",
                     "({a: 1, toJSON() { return 7; }})", "new Number(2)", "new Map([[1, 2]])",
                     "Object.assign(Object.create(null), {a: 1})",
                     "new (class { constructor() { this.a = 'c'; this.n = 2; } })",
                     "Object.assign([1, 2], {x: 1})", "new Array(3)", "[,1]",
                     "Object.defineProperty({a: 1}, 'h', {value: 2, enumerable: false})"});
    }
  }

  // A host global as it stands, touched (a member or element read, its keys listed), changed,
  // or one of its children.
  std::string hostExpr() {
    const std::string h = pick({"h0", "h1", "h2"});
    std::string k = key();
    if (k[0] != '\'') k = "'" + k + "'";
    switch (byte() % 8) {
      case 0: return "(void " + h + "[" + k + "], " + h + ")";
      case 1: return "(void " + h + "[0], " + h + ")";
      case 2: return "(void Object.keys(" + h + "), " + h + ")";
      case 3: return "((" + h + ")[" + k + "] = 1, " + h + ")";
      case 4: return "(" + h + "[" + k + "] ?? null)";
      case 5: return "(" + h + "[0] ?? null)";
      default: return h;
    }
  }

  const std::uint8_t* p_;
  std::size_t n_;
  bool hostGlobals_;
};

[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

// The process's runtime, and the value of a program run in it (ok false: the program threw).
struct Harness {
  std::unique_ptr<Runtime> rt;
  Harness() {
    auto r = NewRuntime();
    if (!r) Fail("runtime: " + r.error().message());
    rt = std::move(*r);
  }
  bool run(const std::string& src, Value& out) {
    auto s = CompileScriptWith("fuzz.js", src);
    if (!s) Fail("compile: " + s.error().message() + "\n" + src);
    auto v = rt->RunScript(*s);
    if (!v) return false;
    out = *v;
    return true;
  }
};

// The lazy host values of the globals h0..h2: three random host trees read from fuzz bytes
// (their texts valid UTF-8 or not), none when the input asks for no host globals.
struct HostGlobals {
  std::vector<base::Dynamic> trees;

  HostGlobals(bool wanted, const std::uint8_t* p, std::size_t n, bool validText) {
    if (!wanted) return;
    engine::testing::HostTreeGen gen({p, n}, validText);
    for (int i = 0; i < 3; ++i) trees.push_back(gen.container(0));
  }

  // Sets the globals again before a run (a program may have replaced them).
  void bind(Runtime& rt) const {
    for (std::size_t i = 0; i < trees.size(); ++i) {
      if (auto st = rt.SetGlobal("h" + std::to_string(i), trees[i]); !st) {
        Fail("SetGlobal: " + st.error().message());
      }
    }
  }

  // The trees as text, to follow a failing program in its report.
  std::string shown() const {
    std::string out;
    for (std::size_t i = 0; i < trees.size(); ++i) {
      auto t = pellam::json::Marshal(trees[i]);
      out += "\n-- h" + std::to_string(i) + " = " + (t ? *t : t.error().message());
    }
    return out;
  }
};

}  // namespace zolt::fuzzing
