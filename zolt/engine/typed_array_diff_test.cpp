// Differential fuzzing of typed arrays against node: random programs over a few buffers (fixed
// and resizable) and views of every Number element type (half precision aside: node 20 has
// none) and BigInt64, with element reads and writes in straight code and in loops, the copying,
// filling and searching methods, DataView accesses in both byte orders, resizes and detaches,
// also from inside valueOf callbacks that run in the middle of an operation. After every step a
// program logs what it saw; the buffers' bytes close each program. Both engines must print the
// same lines. Skipped without node.
//
// CI runs a few fixed seeds. A long run by hand: ZOLT_TA_DIFF_SECONDS=N on this test draws new
// seeds until the time is up; ZOLT_TA_DIFF_SEED=S starts at seed S to replay a reported batch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zolt/engine/node_diff_testing.h"

namespace zolt::engine {
namespace {

// Shared by both engines: value text, a step that turns a throw into its error name, and the
// detach of a buffer (node 20 has no ArrayBuffer.prototype.transfer; a transferring
// structuredClone detaches in both, and node 20 wrongly accepts a detached buffer in the
// transfer list, so a buffer is detached once).
const char* const kPrelude = R"JS(
var __out = [];
function __v(v) {
  if (typeof v === 'bigint') return v + 'n';
  if (typeof v === 'number') return v === 0 && 1 / v < 0 ? '-0' : String(v);
  if (typeof v === 'string') return JSON.stringify(v);
  if (v === undefined || v === null || typeof v === 'boolean') return String(v);
  if (ArrayBuffer.isView(v) && !(v instanceof DataView)) {
    var a = [];
    for (var i = 0; i < v.length && i < 64; i++) a.push(__v(v[i]));
    return v.constructor.name + '(' + v.length + ')[' + a.join(',') + ']';
  }
  if (v instanceof ArrayBuffer) return 'buffer(' + v.byteLength + ')';
  if (Array.isArray(v)) return '[' + v.map(__v).join(',') + ']';
  return typeof v;
}
function __t(f) {
  try { return __v(f()); } catch (e) { return '!' + (e && typeof e === 'object' ? e.name : typeof e); }
}
function __detach(b) {
  if (b.gone) return 'gone';
  try { structuredClone(b, {transfer: [b]}); } catch (e) { return 'refused'; }
  b.gone = true;
  return b.byteLength;
}
function __bytes(b) {
  if (b.byteLength === 0) return 'empty';
  var u = new Uint8Array(b), h = 0;
  for (var i = 0; i < u.length; i++) h = (h * 31 + u[i]) % 1000000007;
  return b.byteLength + '#' + h;
}
)JS";

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : state_(seed) {}

  // One program: an expression that evaluates to its log line.
  std::string program() {
    std::string p = "(function () { var L = [];\n";
    // B0 holds the integer views and the DataView, B1 the views of one float type. A NaN's bit
    // pattern is the engine's choice once it passes through a number: this engine keeps one
    // canonical NaN where node carries payloads along, so no float view shares its bytes with a
    // view of another type.
    nbuf_ = 2;
    const int floatKind = chance(50) ? 7 : 8;
    for (int b = 0; b < nbuf_; b++) {
      resizable_[b] = chance(50);
      const int len = 8 * below(9);
      p += "var B" + std::to_string(b) + " = new ArrayBuffer(" + std::to_string(len) +
           (resizable_[b] ? ", {maxByteLength: " + std::to_string(len + 8 * below(9)) + "}" : "") +
           ");\n";
    }
    nview_ = 2 + below(3);
    for (int v = 0; v < nview_; v++) {
      const bool isFloat = chance(35);
      kind_[v] = isFloat ? floatKind : pick(kIntKinds);
      const int b = isFloat ? 1 : 0;
      const int size = kSizes[kind_[v]];
      std::string args = "B" + std::to_string(b);
      if (chance(60)) {
        args += ", " + std::to_string(size * below(3));
        if (chance(50)) args += ", " + std::to_string(below(5));
      }
      p += declare("V" + std::to_string(v),
                   "new " + std::string(kNames[kind_[v]]) + "(" + args + ")");
    }
    p += declare("D", "new DataView(B0" +
                          std::string(chance(50) ? ", " + std::to_string(below(5)) : "") + ")");
    const int steps = 4 + below(14);
    for (int i = 0; i < steps; i++) p += "L.push(__t(function () { return " + op() + "; }));\n";
    for (int b = 0; b < nbuf_; b++) p += "L.push(__bytes(B" + std::to_string(b) + "));\n";
    return p + "return L.join(' ; '); })()";
  }

 private:
  static constexpr int kKinds = 10;
  static constexpr const char* kNames[kKinds] = {
      "Int8Array",  "Uint8Array",  "Uint8ClampedArray", "Int16Array",   "Uint16Array",
      "Int32Array", "Uint32Array", "Float32Array",      "Float64Array", "BigInt64Array"};
  static constexpr int kSizes[kKinds] = {1, 1, 1, 2, 2, 4, 4, 4, 8, 8};
  static constexpr int kIntKinds[] = {0, 1, 2, 3, 4, 5, 6, 9};

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  std::string num(int n) { return std::to_string(below(n)); }
  template <typename T, std::size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(static_cast<int>(N))];
  }

  // A declaration whose construction may throw: the variable then stays undefined; either way
  // the log records it.
  static std::string declare(const std::string& name, const std::string& expr) {
    return "var " + name + "; L.push(__t(function () { " + name + " = " + expr + "; return " +
           name + ".byteLength; }));\n";
  }

  std::string view() { return "V" + num(nview_); }
  std::string buffer() { return "B" + num(nbuf_); }
  bool bigView(const std::string& v) { return kind_[v[1] - '0'] == 9; }

  // Something that shrinks or detaches a buffer while an operation converts its arguments.
  // Growth is left out: node 20 checks an element write's index before converting the value,
  // where the current algorithm checks after it, and so writes into the grown view.
  std::string sideEffect() {
    const std::string b = buffer();
    switch (below(3)) {
      case 0:
        return b + ".resizable && " + b + ".resize(Math.min(" + b + ".byteLength, " +
               std::to_string(8 * below(9)) + "))";
      case 1:
        return "__detach(" + b + ")";
      default:
        return "0";
    }
  }
  std::string index(const std::string& v) {
    static const char* const kOdd[] = {"-1", "1.5", "'2'", "NaN", "-0", "1e10", "'-0'", "Infinity"};
    if (chance(12)) return kOdd[below(8)];
    if (chance(10))
      return "{valueOf: function () { " + sideEffect() + "; return " + num(6) + "; }}";
    if (chance(30)) return v + ".length - " + num(3);
    return num(12);
  }
  std::string number() {
    static const char* const kNums[] = {"0",
                                        "-0",
                                        "1",
                                        "-1",
                                        "0.5",
                                        "-1.5",
                                        "2.5",
                                        "127.5",
                                        "255.5",
                                        "256",
                                        "-129",
                                        "65535.5",
                                        "65536",
                                        "2147483648",
                                        "-2147483649",
                                        "4294967296",
                                        "1e20",
                                        "-1e20",
                                        "3.4028235677973366e38",
                                        "1e-45",
                                        "5e-324",
                                        "Infinity",
                                        "-Infinity",
                                        "NaN",
                                        "0.1",
                                        "1 / 3",
                                        "9007199254740993",
                                        "-2147483648"};
    if (chance(70)) return kNums[below(28)];
    return std::to_string(below(2000000) - 1000000) + "." + num(1000);
  }
  // A value whose conversion runs no script.
  std::string plainValue(const std::string& v) {
    if (bigView(v)) return chance(50) ? "-3n" : "2n ** 63n";
    return number();
  }
  std::string value(const std::string& v) {
    if (bigView(v)) {
      static const char* const kBig[] = {"0n",
                                         "-1n",
                                         "1n",
                                         "2n ** 63n",
                                         "-(2n ** 63n)",
                                         "2n ** 64n + 5n",
                                         "123456789012345678901234567890n"};
      if (chance(10)) return "{valueOf: function () { " + sideEffect() + "; return 7n; }}";
      if (chance(5)) return "1";
      return kBig[below(7)];
    }
    if (chance(8))
      return "{valueOf: function () { " + sideEffect() + "; return " + number() + "; }}";
    if (chance(6)) {
      static const char* const kOdd[] = {"'12'", "' 0x1F '",  "''",  "true",
                                         "null", "undefined", "[7]", "'abc'"};
      return kOdd[below(8)];
    }
    return number();
  }
  // A value for a whole-view loop: the loop variable enters it.
  std::string loopValue(const std::string& v) {
    if (bigView(v)) return "BigInt(j) * " + std::to_string(below(1000) - 500) + "n";
    static const char* const kForms[] = {"j * 0.5", "j * 37 - 100", "j * 1e9",
                                         "-j",      "j / 3",        "(j << 28) + 3"};
    return kForms[below(6)];
  }

  std::string op() {
    const std::string v = view();
    switch (below(22)) {
      case 0:
      case 1:
        return v + "[" + index(v) + "] = " + value(v);
      case 2:
      case 3:
        return v + "[" + index(v) + "]";
      case 4:
        return "(function () { for (var j = 0; j < " + v + ".length; j++) " + v +
               "[j] = " + loopValue(v) + "; var s = []; for (var j = 0; j <= " + v +
               ".length; j++) s.push(" + v + "[j]); return s; })()";
      case 5:
        return "(function () { var t = " + (bigView(v) ? std::string("0n") : std::string("0")) +
               "; for (var j = 0; j < " + v + ".length; j++) { " + v +
               "[j] += " + (bigView(v) ? std::string("1n") : std::string("j")) + "; t += " + v +
               "[j]; } return t; })()";
      case 6: {
        const std::string w = view();
        return v + ".set(" + (chance(50) ? w : "[" + value(v) + ", " + value(v) + "]") +
               (chance(60) ? ", " + index(v) : "") + ")";
      }
      case 7:
        return v + ".copyWithin(" + index(v) + ", " + index(v) +
               (chance(50) ? ", " + index(v) : "") + ")";
      case 8:
        // node 20 takes fill's range from the length after the value's conversion; the current
        // algorithm takes it from before, so the value here never resizes.
        return v + ".fill(" + plainValue(v) + (chance(70) ? ", " + index(v) : "") +
               (chance(50) ? ", " + index(v) : "") + ")";
      case 9:
        return v + " = " + v + ".slice(" + index(v) + (chance(50) ? ", " + index(v) : "") + ")";
      case 10:
        return v + " = " + v + ".subarray(" + index(v) + (chance(50) ? ", " + index(v) : "") + ")";
      case 11:
        return v + ".sort(" +
               (chance(30) ? "function (a, b) { return a < b ? 1 : a > b ? -1 : 0; }" : "") + ")";
      case 12:
        return v + ".reverse()";
      case 13: {
        static const char* const kSearch[] = {"indexOf", "lastIndexOf", "includes"};
        return v + "." + kSearch[below(3)] + "(" + value(v) + (chance(40) ? ", " + index(v) : "") +
               ")";
      }
      case 14:
        return "[" + v + ".at(" + index(v) + "), " + v + ".join(), " + v + ".length, " + v +
               ".byteOffset, " + v + ".byteLength]";
      case 15: {
        const std::string b = buffer();
        return b + ".resizable ? " + b + ".resize(" + std::to_string(8 * below(10)) + ") : " + b +
               ".slice(" + num(8) + ")";
      }
      case 16:
        return chance(15) ? "__detach(" + buffer() + ")" : v + ".length";
      case 17: {
        static const char* const kGet[] = {"Int8",   "Uint8",   "Int16",   "Uint16",   "Int32",
                                           "Uint32", "Float32", "Float64", "BigInt64", "BigUint64"};
        const int t = below(10);
        const std::string little = chance(50) ? "true" : "false";
        if (chance(50)) return "D.get" + std::string(kGet[t]) + "(" + num(12) + ", " + little + ")";
        return "D.set" + std::string(kGet[t]) + "(" + num(12) + ", " + (t >= 8 ? "-5n" : number()) +
               ", " + little + ")";
      }
      case 18:
        return "new " + std::string(kNames[below(kKinds)]) + "(" +
               (chance(50) ? v : "[" + number() + ", " + number() + "]") + ")";
      case 19:
        return "Array.from(" + v + ")";
      case 20:
        return v + ".map(function (x) { return x; })";
      default:
        return "Object.keys(" + v + ").length";
    }
  }

  std::uint64_t state_;
  int nbuf_ = 1, nview_ = 1;
  bool resizable_[2] = {false, false};
  int kind_[4] = {0, 0, 0, 0};
};

// Runs one batch; returns the number of programs that differ.
int diffSeed(std::uint64_t seed, int programs) {
  Gen gen(seed);
  std::vector<std::string> sources;
  std::string script = kPrelude;
  for (int i = 0; i < programs; i++) {
    sources.push_back(gen.program());
    script += "__out.push(__t(function () { return " + sources.back() + "; }));\n";
  }
  return testing::CompareBatch(script, sources, "zolt-ta-diff", seed, 5);
}

TEST(TypedArrayDiff, AgreesWithNode) {
  if (!testing::NodeAvailable()) GTEST_SKIP() << "node is not available";
  testing::RunSeeds({"typed-array diff", "ZOLT_TA_DIFF_SECONDS", "ZOLT_TA_DIFF_SEED", 3, 150, 10,
                     300, 20},
                    diffSeed);
}

}  // namespace
}  // namespace zolt::engine
