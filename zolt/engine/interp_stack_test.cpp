// Stack traces: the call sites recorded for new errors and their default text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(StackTrace, Text) {
  checkScripts({
      {"error in a function", "function f() {\n  return new Error('x');\n}\nf().stack",
       "Error: x\n    at f (t.js:2:10)\n    at t.js:4:1"},
      {"function without a name shows the location alone",
       "var f = (0, function () { return new Error('x'); });\nf().stack",
       "Error: x\n    at t.js:1:34\n    at t.js:2:1"},
      {"called without new hides the constructor", "function f() { return Error('x'); }\nf().stack",
       "Error: x\n    at f (t.js:1:23)\n    at t.js:2:1"},
      {"thrown and caught",
       "function g() { throw new TypeError('bad'); }\ntry { g(); } catch (e) { e.stack }",
       "TypeError: bad\n    at g (t.js:1:22)\n    at t.js:2:7"},
      // The getter's caller is a native, so its receiver is unknown: no type prefix.
      {"a native that calls back is shown",
       "var o = {get name() { throw new Error('n'); }};\n"
       "try { Error.prototype.toString.call(o); } catch (e) { e.stack }",
       "Error: n\n    at get name (t.js:1:29)\n    at Object.toString (<anonymous>)\n"
       "    at t.js:2:32"},
      {"call shows the receiver and no line of its own",
       "function f() { return new Error('c'); }\nvar o = {};\nf.call(o).stack",
       "Error: c\n    at Object.f (t.js:1:23)\n    at t.js:3:3"},
      {"bound function shows the bound this",
       "function f() { return new Error('b'); }\nvar g = f.bind({});\ng().stack",
       "Error: b\n    at Object.f (t.js:1:23)\n    at t.js:3:1"},
      {"method reached under another name",
       "var o = {alias: function real() { return new Error('a'); }};\no.alias().stack",
       "Error: a\n    at Object.real [as alias] (t.js:1:42)\n    at t.js:2:3"},
      {"two names for one function give no alias",
       "var h = function real() { return new Error('a'); };\nvar o = {p: h, q: h};\no.p().stack",
       "Error: a\n    at Object.real (t.js:1:34)\n    at t.js:3:3"},
      {"string receiver", "function f() { return new Error('s'); }\nf.call('str').stack",
       "Error: s\n    at String.f (t.js:1:23)\n    at t.js:2:3"},
      {"the global object as receiver shows a plain function",
       "function f() { return new Error('g'); }\nf.call(this).stack",
       "Error: g\n    at f (t.js:1:23)\n    at t.js:2:3"},
      {"construct call", "function C() { this.e = new Error('k'); }\nnew C().e.stack",
       "Error: k\n    at new C (t.js:1:25)\n    at t.js:2:1"},
  });
}

TEST(StackTrace, Limit) {
  const char* chain = "function a() { return new Error('x'); }\nfunction b() { return a(); }\n";
  checkScripts({
      {"zero gives the header alone",
       (std::string(chain) + "Error.stackTraceLimit = 0; b().stack").c_str(), "Error: x"},
      {"2.9 gives two call sites",
       (std::string(chain) + "Error.stackTraceLimit = 2.9; b().stack").c_str(),
       "Error: x\n    at a (t.js:1:23)\n    at b (t.js:2:23)"},
      {"Infinity gives every frame",
       (std::string(chain) + "Error.stackTraceLimit = Infinity; b().stack").c_str(),
       "Error: x\n    at a (t.js:1:23)\n    at b (t.js:2:23)\n    at t.js:3:35"},
      {"a string limit leaves the stack undefined",
       (std::string(chain) + "Error.stackTraceLimit = '3'; typeof b().stack").c_str(), "undefined"},
      {"a deleted limit leaves the stack undefined",
       (std::string(chain) + "delete Error.stackTraceLimit; typeof b().stack").c_str(),
       "undefined"},
  });
}

// Call-site lists of thousands of frames are medium cells, in spans of several pages: they are
// traced and kept through the collections that follow.
// The garbage makes collections happen while the lists are alive; under GC stress every
// allocation collects, and a few hundred objects do what 30000 do in other runs.
bool stackUnderGCStress() { return std::getenv("ZOLT_GC_STRESS") != nullptr; }

TEST(StackTrace, LongCallSiteListsSurviveCollections) {
  const std::string src =
      std::string("function d(n) { return n === 0 ? new Error('deep') : d(n - 1); }\n"
                  "Error.stackTraceLimit = Infinity; var es = [];\n"
                  "for (var k = 0; k < 3; k++) es[k] = d(3000 + k * 100);\n"
                  "for (var i = 0; i < ") +
      (stackUnderGCStress() ? "300" : "30000") +
      "; i++) { var o = {a: i}; }\n"
      "(es[2].stack.length > es[0].stack.length) + ':' + (es[0].stack.length > 60000)";
  EXPECT_EQ(testing::runScriptText(src), "true:true");
}

TEST(StackTrace, Materializing) {
  checkScripts({
      {"name changed before the first read",
       "Error.stackTraceLimit = 0; var e = new Error('m'); e.name = 'Oops'; e.stack", "Oops: m"},
      {"name changed after the first read",
       "Error.stackTraceLimit = 0; var e = new Error('m'); e.stack; e.name = 'Oops'; e.stack",
       "Error: m"},
      {"empty name", "Error.stackTraceLimit = 0; var e = new Error('x'); e.name = ''; e.stack",
       "x"},
      {"number name", "Error.stackTraceLimit = 0; var e = new Error('x'); e.name = 5; e.stack",
       "Error: x"},
      {"assigned stack", "var e = new Error('x'); e.stack = 5; e.stack", "5"},

  });
}

// The stack text of `src`'s completion value in a realm whose stack hooks are replaced.
std::string stackWithHooks(const std::string& src, StackCaptureHook capture,
                           StackFormatHook format) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!compiled || !realm) {
      out = "setup failed";
      return;
    }
    SetStackHooks(**realm, std::move(capture), std::move(format));
    auto r = RunScript(**realm, *compiled);
    out = r ? StackTrace(**realm, *r) : "error " + r.error().message();
  });
  if (th) th->Join();
  return out;
}

TEST(StackTrace, HostHooks) {
  const std::string src =
      "Error.stackTraceLimit = 'no limit';\nfunction f() { return new Error('h'); }\nf()";
  int captures = 0;
  auto capture = [&](Realm&) {
    captures++;
    return std::vector<StackFrame>{StackFrame{nullptr, nullptr, 7, 0}};
  };
  auto format = [](Realm&, std::span<const StackFrame> frames) {
    return "host " + std::to_string(frames.size()) + ":" + std::to_string(frames[0].PC);
  };
  // The limit is not consulted: the host's frames and text are used.
  EXPECT_EQ(stackWithHooks(src, capture, format), "Error: h\nhost 1:7");
  EXPECT_EQ(captures, 1);
  EXPECT_EQ(stackWithHooks(src, capture, nullptr), "Error: h");
  EXPECT_EQ(stackWithHooks(src, capture,
                           [](Realm&, std::span<const StackFrame>) { return std::string(); }),
            "Error: h");
}

}  // namespace
}  // namespace zolt::engine
