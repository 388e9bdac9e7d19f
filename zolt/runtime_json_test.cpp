// The runtime's JSON exchange: AppendJSON's text and its buffer discipline, the strict loss
// report, ParseJSON's charge and its reading of host bytes, and Unmarshal through the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/type_desc.h"
#include "cmake/data_paths.h"
#include "zolt/zolt.h"

namespace zolt {
namespace {

std::unique_ptr<Runtime> jsonRuntime(RuntimeOptions o = {}) {
  auto rt = NewRuntime(std::move(o));
  EXPECT_TRUE(rt.has_value());
  return std::move(*rt);
}

Value evalIn(Runtime& rt, const std::string& src) {
  auto s = CompileScriptWith("t.js", src);
  EXPECT_TRUE(s.has_value()) << src;
  if (!s) return object::Undefined();
  auto v = rt.RunScript(*s);
  EXPECT_TRUE(v.has_value()) << src << ": " << (v ? "" : v.error().message());
  return v ? *v : object::Undefined();
}

TEST(RuntimeJSON, AppendJSONWritesUTF8AfterTheCallersBytes) {
  struct Case {
    const char* src;
    std::string want;
  };
  const Case cases[] = {
      {"undefined", "null"},
      {"(function () {})", "null"},
      {"Symbol('s')", "null"},
      {"({a: undefined, b: [undefined, NaN, () => 1], c: -0, d: 1e21})",
       "{\"b\":[null,null,null],\"c\":0,\"d\":1e+21}"},
      {"'\\ud800\\u00e9\\ud83d\\ude00\\u2028\\x01'",
       "\"\\ud800\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8\\u0001\""},
      {"({toJSON() { return {k: [1, 'x']}; }})", "{\"k\":[1,\"x\"]}"},
      {"new Map([[1, 2]])", "{}"},
      {"[new Number(3), new String('s'), Object(false)]", "[3,\"s\",false]"},
  };
  auto rt = jsonRuntime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::string buf = "pre:";
    auto st = rt->AppendJSON(buf, evalIn(*rt, c.src));
    ASSERT_TRUE(st.has_value()) << st.error().message();
    EXPECT_EQ(buf, "pre:" + c.want);
  }
}

TEST(RuntimeJSON, StrictOutputReportsTheFirstLoss) {
  struct Case {
    const char* src;
    const char* path;
    const char* value;
    bool omitted, object;
    const char* ending;
  };
  const Case cases[] = {
      {"({a: undefined})", "$.a", "undefined", true, false, ", which JSON leaves out"},
      {"[0, undefined]", "$[1]", "undefined", false, false, ", which JSON writes as null"},
      {"({list: [{f() {}}]})", "$.list[0].f", "a function", true, false, ", which JSON leaves out"},
      {"({'my key': NaN})", "$[\"my key\"]", "NaN", false, false, ", which JSON writes as null"},
      {"({m: new Map()})", "$.m", "a Map", false, true, ", whose contents JSON does not write"},
      {"({'1a': Symbol()})", "$[\"1a\"]", "a symbol", true, false, ", which JSON leaves out"},
      {"({'': -Infinity})", "$[\"\"]", "-Infinity", false, false, ", which JSON writes as null"},
      {"({o: {x: {y: undefined}}})", "$.o.x.y", "undefined", true, false,
       ", which JSON leaves out"},
      {"({e: [1, new Error('x')]})", "$.e[1]", "an Error", false, true,
       ", whose contents JSON does not write"},
      {"({$_a9: /r/})", "$.$_a9", "a RegExp", false, true, ", whose contents JSON does not write"},
      {"({'q\"\\n': Infinity})", "$[\"q\\\"\\n\"]", "Infinity", false, false,
       ", which JSON writes as null"},
      {"undefined", "$", "undefined", false, false, ", which JSON writes as null"},
  };
  auto rt = jsonRuntime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::string buf = "keep";
    auto st = rt->AppendJSONWith(buf, evalIn(*rt, c.src), {.Strict = true});
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(buf, "keep");
    const LossyJSONError* e = base::As<LossyJSONError>(st.error());
    ASSERT_NE(e, nullptr) << st.error().message();
    EXPECT_EQ(e->Path, c.path);
    EXPECT_EQ(e->Value, c.value);
    EXPECT_EQ(e->Omitted, c.omitted);
    EXPECT_EQ(e->Object, c.object);
    EXPECT_EQ(st.error().message(), std::string("zolt: ") + c.path + " is " + c.value + c.ending);
  }
  // What strict output writes in full equals the lenient text.
  std::string strict, lenient;
  const Value v = evalIn(*rt, "({a: [1, 'x', {b: null}], c: true, d: {toJSON() { return 'x'; }}})");
  ASSERT_TRUE(rt->AppendJSONWith(strict, v, {.Strict = true}).has_value());
  ASSERT_TRUE(rt->AppendJSON(lenient, v).has_value());
  EXPECT_EQ(strict, lenient);
}

TEST(RuntimeJSON, AFailedAppendLeavesTheBufferAsItCame) {
  auto rt = jsonRuntime();
  const char* failing[] = {
      "({a: 1, b: {toJSON() { throw new TypeError('no'); }}})",
      "(function () { var c = {x: 1}; c.self = [c]; return c; })()",
      "({n: 10n})",
      "new Proxy({}, {ownKeys() { throw new RangeError('trap'); }})",
  };
  for (const char* src : failing) {
    SCOPED_TRACE(src);
    std::string buf = "abc";
    buf.reserve(1024);
    auto st = rt->AppendJSON(buf, evalIn(*rt, src));
    EXPECT_FALSE(st.has_value());
    EXPECT_EQ(buf, "abc");
  }
}

// Script that runs during the write (a getter, the jobs drained at the end) may use the host's
// buffer itself: the text still lands after the bytes the buffer came with.
TEST(RuntimeJSON, ScriptRunningDuringTheWriteCannotCorruptTheBuffer) {
  auto rt = jsonRuntime();
  std::string buf = "head|";
  buf.reserve(4096);
  auto poke =
      rt->Function("poke", 0, [&](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
        buf.append(100, '#');
        return object::Undefined();
      });
  ASSERT_TRUE(poke.has_value());
  ASSERT_TRUE(rt->SetGlobal("poke", *poke).has_value());
  const Value v = evalIn(
      *rt,
      "globalThis.ran = 0;"
      "({a: 1, get b() { poke(); return 'bb'; },"
      "  c: {toJSON() { Promise.resolve().then(() => { poke(); ran = 1; }); return [3]; }}})");
  ASSERT_TRUE(rt->AppendJSON(buf, v).has_value());
  EXPECT_EQ(buf, "head|{\"a\":1,\"b\":\"bb\",\"c\":[3]}");
  auto ran = rt->Get(evalIn(*rt, "globalThis"), "ran");
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(object::AsNumber(*ran), 1);
}

TEST(RuntimeJSON, ParseJSONReadsHostBytes) {
  auto rt = jsonRuntime();
  struct Case {
    std::string text;
    std::string stringified;
  };
  const Case cases[] = {
      {" {\"a\": [1, 2.5, -0, 1e400, \"x\\u00e9\"], \"\xC3\xA9\": null} ",
       "{\"a\":[1,2.5,0,null,\"x\xC3\xA9\"],\"\xC3\xA9\":null}"},
      {"\"\xF0\x9F\x98\x80\\ud800\"", "\"\xF0\x9F\x98\x80\\ud800\""},
      // Invalid UTF-8 reads as U+FFFD, byte by byte.
      {"[\"a\xFF\xC3\"]", "[\"a\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool charged : {true, false}) {
      auto v = charged ? rt->ParseJSON(c.text) : rt->ParseJSONString(c.text);
      ASSERT_TRUE(v.has_value()) << v.error().message();
      std::string out;
      ASSERT_TRUE(rt->AppendJSON(out, *v).has_value());
      EXPECT_EQ(out, c.stringified);
    }
  }
  auto bad = rt->ParseJSON("{\"a\": tru}");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(base::As<Exception>(bad.error()), nullptr);
  EXPECT_EQ(bad.error().message(), "SyntaxError: Unexpected token } in JSON at position 9");
}

TEST(RuntimeJSON, ParseJSONOverTheMemoryLimitParsesNothing) {
  RuntimeOptions o;
  o.MemoryLimit = 8 << 20;
  auto rt = jsonRuntime(std::move(o));
  const std::string text = "[" + std::string(12 << 20, ' ') + "1]";
  const std::int64_t before = rt->Stats().Objects;
  auto v = rt->ParseJSON(text);
  ASSERT_FALSE(v.has_value());
  EXPECT_NE(base::As<InterruptedError>(v.error()), nullptr) << v.error().message();
  EXPECT_TRUE(base::Is(v.error(), ErrMemoryLimit)) << v.error().message();
  EXPECT_EQ(rt->Stats().Objects, before);
  rt->ClearInterrupt();
  auto ok = rt->ParseJSONString("[1]");
  EXPECT_TRUE(ok.has_value());
}

// ParseJSON then AppendJSON of the benchmark documents equals node's
// JSON.stringify(JSON.parse(text)) written as UTF-8, byte for byte.
TEST(RuntimeJSON, AppendJSONMatchesNodeOnTheBenchmarkDocuments) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not available";
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP() << "too slow under GC stress";
  std::filesystem::path dir;
  std::error_code ec;
  for (std::filesystem::path p = DORVEL_SOURCE_ROOT; !p.empty() && p != p.parent_path();
       p = p.parent_path()) {
    if (std::filesystem::is_directory(p / "shared/bench/json", ec)) {
      dir = p / "shared/bench/json";
      break;
    }
  }
  if (dir.empty()) GTEST_SKIP() << "benchmark data not found";
  auto rt = jsonRuntime();
  for (const char* file : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    SCOPED_TRACE(file);
    const std::string path = (dir / file).string();
    auto text = base::ReadFile(path);
    ASSERT_TRUE(text.has_value());
    auto v = rt->ParseJSON(*text);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    std::string mine = "x";
    ASSERT_TRUE(rt->AppendJSON(mine, *v).has_value());
    const std::string outPath = ::testing::TempDir() + "runtime_json_node.out";
    const std::string cmd =
        "node -e \"process.stdout.write(JSON.stringify(JSON.parse("
        "require('fs').readFileSync(process.argv[1], 'utf8'))))\" \"" +
        path + "\" >\"" + outPath + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto theirs = base::ReadFile(outPath);
    std::remove(outPath.c_str());
    ASSERT_TRUE(theirs.has_value());
    EXPECT_TRUE(mine == "x" + *theirs)
        << "lengths " << mine.size() - 1 << " and " << theirs->size();
  }
}

struct JSONPoint {
  int x = 0;
  std::string name;
  std::vector<double> vals;
  std::optional<std::map<std::string, bool>> flags;
};
BASE_DESCRIBE(JSONPoint, BASE_FIELD(x), BASE_FIELD(name, "label"), BASE_FIELD(vals),
              BASE_FIELD(flags))

TEST(RuntimeJSON, UnmarshalDecodesTheValuesJSONText) {
  auto rt = jsonRuntime();
  JSONPoint p;
  auto st =
      rt->Unmarshal(evalIn(*rt,
                           "({x: 3, label: 'caf\\u00e9', vals: [1.5, NaN, 2], flags: {on: true},"
                           " skipped: undefined, toString() {}})"),
                    &p);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.name, "caf\xC3\xA9");
  EXPECT_EQ(p.vals, (std::vector<double>{1.5, 0, 2}));
  ASSERT_TRUE(p.flags.has_value());
  EXPECT_EQ(p.flags->at("on"), true);
  // A value that does not fit is the decoder's error; undefined decodes as null.
  JSONPoint q;
  EXPECT_FALSE(rt->Unmarshal(evalIn(*rt, "({x: 'three'})"), &q).has_value());
  EXPECT_TRUE(rt->Unmarshal(object::Undefined(), &q).has_value());
  // A script error while writing the text comes back unchanged.
  auto thrown = rt->Unmarshal(evalIn(*rt, "({toJSON() { throw new RangeError('r'); }})"), &q);
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().message(), "RangeError: r");
}

}  // namespace
}  // namespace zolt
