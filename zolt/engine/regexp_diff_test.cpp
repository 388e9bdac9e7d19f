// Differential test of the RegExp built-in against node: random patterns with random flags run
// through exec (lastIndex loops for global and sticky patterns, indices under d), global match,
// matchAll, replace with templates and with functions, replaceAll, search, split with limits and
// test, over subjects drawn from the pattern's own characters, surrogates (lone and paired) and
// the characters that send a match to the backtracker (CR, U+2028, U+017F, U+212A and
// U+F0000-U+F07FF). Both engines run one generated batch script; every case prints one line.
//
// By hand: ZOLT_REGEXP_DIFF_SECONDS=600 runs new seeds for ten minutes;
// ZOLT_REGEXP_DIFF_SEED=n replays a batch of the fixed sample, and with
// ZOLT_REGEXP_DIFF_SECONDS=1 as well a batch of a long run (whose batches are larger).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "zolt/engine/node_diff_testing.h"

namespace zolt::engine {
namespace {

// The printer both engines run: strings as escaped text, arrays with their exec-result
// properties, plain objects by their own enumerable keys; a thrown error as its name.
constexpr const char* kRegExpDiffPrelude = R"JS(
var __out = [];
function __str(s) {
  var r = '"';
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    r += c >= 0x20 && c < 0x7f && c !== 0x22 && c !== 0x5c ? s[i] : '\\u' + (c + 0x10000).toString(16).slice(1);
  }
  return r + '"';
}
function __show(v) {
  if (v === null) return 'null';
  if (v === undefined) return 'undefined';
  if (typeof v === 'string') return __str(v);
  if (typeof v !== 'object') return String(v);
  if (Array.isArray(v)) {
    var parts = [];
    for (var i = 0; i < v.length; i++) parts.push(__show(v[i]));
    var r = '[' + parts.join(',') + ']';
    if (Object.prototype.hasOwnProperty.call(v, 'index')) r += '@' + v.index;
    if (Object.prototype.hasOwnProperty.call(v, 'groups')) r += ' groups=' + __show(v.groups);
    if (Object.prototype.hasOwnProperty.call(v, 'indices')) r += ' indices=' + __show(v.indices);
    return r;
  }
  var keys = Object.keys(v), out = [];
  for (var k = 0; k < keys.length; k++) out.push(keys[k] + ':' + __show(v[keys[k]]));
  return '{' + out.join(',') + '}';
}
function __case(f) {
  var r;
  try { r = f(); } catch (e) { r = 'throws ' + (e && e.name); }
  __out.push('> ' + r);
}
function __execs(re, s) {
  var out = [], n = 0, m;
  do {
    m = re.exec(s);
    out.push(__show(m) + ' li=' + re.lastIndex);
  } while (m !== null && (re.global || re.sticky) && ++n < 12);
  return out.join(' ');
}
function __fn() {
  var a = [];
  for (var i = 0; i < arguments.length; i++) a.push(__show(arguments[i]));
  return '<' + a.join('|') + '>';
}
)JS";

class regexpCaseGen {
 public:
  explicit regexpCaseGen(std::uint64_t seed) : rng_(seed) {}

  // Whether node may depart from the standard on the last case: in the unicode mode on a
  // two-byte subject, node 20 may start an empty match between the halves of a surrogate pair,
  // and may report an empty string for a group that a lazy or zero-count quantifier skipped
  // (both give undefined and whole code points by the standard).
  bool nodeMayDepart() const { return nodeMayDepart_; }

  // One case: a line of script that pushes one result.
  std::string oneCase() {
    named_ = false;
    groups_ = 0;
    unicode_ = rand(3) == 0;
    const std::string pattern = disjunction(0);
    std::string flags;
    for (char c : std::string("gimsyd")) {
      if (rand(c == 'g' ? 2 : 4) == 0) flags += c;
    }
    if (unicode_) flags += 'u';
    const std::string subject = subjectFor(pattern);
    nodeMayDepart_ = unicode_ && twoByte(subject);
    const std::string re = "new RegExp(" + quote(pattern, true) + ", '" + flags + "')";
    const std::string s = quote(subject);
    std::string body;
    switch (rand(10)) {
      case 0:
      case 1:
        body = "var re = " + re + "; re.lastIndex = " + std::to_string(rand(4)) +
               "; return __execs(re, " + s + ");";
        break;
      case 2:
        body = "return __show(" + s + ".match(" + re + "));";
        break;
      case 3:
        body = "var re = " + re + "; return re.global ? [..." + s +
               ".matchAll(re)].map(__show).join(' ') : __show(" + s + ".search(re));";
        break;
      case 4:
      case 5:
        body = "return __show(" + s + ".replace(" + re + ", " + quote(replacement()) + "));";
        break;
      case 6:
        body = "return __show(" + s + ".replace(" + re + ", __fn));";
        break;
      case 7:
        body = "var re = " + re + "; return re.global ? __show(" + s + ".replaceAll(re, " +
               quote(replacement()) + ")) : __show(re.test(" + s + ")) + re.lastIndex;";
        break;
      default: {
        const int lim = rand(4);
        body = "return __show(" + s + ".split(" + re +
               (lim == 0 ? std::string() : ", " + std::to_string(lim * 2 - 1)) + "));";
        break;
      }
    }
    return "__case(function () { " + body + " });";
  }

 private:
  int rand(int n) { return int(rng_() % std::uint64_t(n)); }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[std::size_t(rand(int(v.size())))];
  }

  // A JavaScript string literal of text whose escapes the string literal reads (subjects and
  // replacements) or, with `verbatim`, one that holds the text as written (patterns, whose
  // escapes the RegExp parser reads).
  static std::string quote(const std::string& text, bool verbatim = false) {
    std::string r = "'";
    for (char c : text) {
      if (verbatim && c == '\\') {
        r += "\\\\";
      } else if (c == '\'') {
        r += "\\'";
      } else if (c == '\n') {
        r += "\\n";
      } else if (c == '\r') {
        r += "\\r";
      } else {
        r += c;
      }
    }
    return r + "'";
  }

  std::string atom(int depth) {
    static const std::vector<std::string> literals = {
        "a", "b", "c", "A", "k", "K", "s", "S", "0", "1", "-", " ", "_", "x", "\\u017f",
        "\\u212a", "\\u00e9", "\\u00c9", "\\u00df", "\\u03c3", "\\u03a3", "\\u03c2", "\\r",
        "\\n", "\\u2028", "\\ud83d\\ude00"};
    static const std::vector<std::string> escapes = {
        "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", ".", "\\x41", "\\u017F", "\\cJ", "\\-",
        "\\/", "\\uDB80\\uDC00", "\\udb80", "\\ud83d"};
    static const std::vector<std::string> classes = {
        "[abc]", "[^a-c]", "[a-zA-Z]", "[\\w-]", "[\\d.]", "[^\\s]", "[k\\u212a]", "[^]",
        "[]", "[\\b]", "[a-\\u00ff]", "[s-\\u017f]", "[\\r\\n]", "[\\u2028\\u2029]"};
    static const std::vector<std::string> uOnly = {
        "\\p{L}", "\\p{Lu}", "\\P{Ll}", "\\p{Script=Greek}", "\\p{ASCII}", "\\p{Nd}",
        "\\u{1F600}", "[\\u{1F600}-\\u{1F64F}]", "\\u{F0000}", "[\\u{F0000}-\\u{F07FF}]"};
    const int r = rand(20);
    if (r < 7) return pick(literals);
    if (r < 10) return pick(escapes);
    if (r < 13) return unicode_ && rand(2) == 0 ? pick(uOnly) : pick(classes);
    if (depth > 2) return pick(literals);
    switch (rand(9)) {
      case 0:
        return "(?:" + disjunction(depth + 1) + ")";
      case 1:
        if (!named_) {
          named_ = true;
          groups_++;
          return "(?<n1>" + disjunction(depth + 1) + ")";
        }
        groups_++;
        return "(" + disjunction(depth + 1) + ")";
      case 2:
        return "(?=" + disjunction(depth + 1) + ")";
      case 3:
        return "(?!" + disjunction(depth + 1) + ")";
      case 4:
        return "(?<=" + disjunction(depth + 1) + ")";
      case 5:
        return "(?<!" + disjunction(depth + 1) + ")";
      case 6:
        // A back reference to an existing group (or a named one); none gives a literal.
        if (named_ && rand(2) == 0) return "\\k<n1>";
        if (groups_ > 0) return "\\" + std::to_string(1 + rand(groups_));
        return "b";
      default:
        groups_++;
        return "(" + disjunction(depth + 1) + ")";
    }
  }
  std::string quantified(int depth) {
    static const std::vector<std::string> quantifiers = {"*", "+", "?", "{2}", "{0,2}", "{1,}",
                                                         "{2,3}", "{0}"};
    std::string a = atom(depth);
    if (rand(12) < 7) return a;
    return a + pick(quantifiers) + (rand(3) == 0 ? "?" : "");
  }
  std::string alternative(int depth) {
    std::string s;
    const int n = rand(4) + (depth == 0 ? 1 : 0);
    for (int i = 0; i < n; i++) {
      const int r = rand(14);
      if (r == 0) {
        s += "^";
      } else if (r == 1) {
        s += "$";
      } else if (r == 2) {
        s += rand(2) == 0 ? "\\b" : "\\B";
      } else {
        s += quantified(depth);
      }
    }
    return s;
  }
  std::string disjunction(int depth) {
    std::string s = alternative(depth);
    while (rand(4) == 0) s += "|" + alternative(depth);
    return s;
  }

  std::string subjectFor(const std::string& pattern) {
    std::vector<std::string> pool = {
        "a", "b", "c", "A", "k", "K", "s", "x", "0", "1", " ", "-", "_", "ab", "abc",
        "\\r", "\\n", "\\r\\n", "\\u2028", "\\u2029", "\\u017f", "\\u212a", "\\u00e9",
        "\\u03c3", "\\u03c2", "\\ud83d", "\\ude00", "\\ud83d\\ude00", "\\udb80\\udc00",
        "\\udb81\\udfff", "\\udb80", "\\udc00"};
    for (char c : pattern) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        pool.push_back(std::string(1, c));
      }
    }
    std::string s;
    const int n = rand(12);
    for (int i = 0; i < n; i++) s += pick(pool);
    return s;
  }

  // Whether a subject written with \u escapes holds a unit above 0xFF.
  static bool twoByte(const std::string& subject) {
    for (std::size_t at = subject.find("\\u"); at != std::string::npos;
         at = subject.find("\\u", at + 2)) {
      if (subject.compare(at + 2, 2, "00") != 0) return true;
    }
    return false;
  }

  std::string replacement() {
    static const std::vector<std::string> pieces = {"x", "$&", "$1", "$2", "$01", "$10", "$0",
                                                    "$00", "$<n1>", "$<zz>", "$`", "$'", "$$",
                                                    "$", "-", "\\u00e9"};
    std::string r;
    const int n = rand(4);
    for (int i = 0; i < n; i++) r += pick(pieces);
    return r;
  }

  std::mt19937_64 rng_;
  bool named_ = false;
  bool unicode_ = false;
  bool nodeMayDepart_ = false;
  int groups_ = 0;
};

// Cases where node may depart from the standard are still run on both sides, and must agree
// on whether they throw; their results are not compared.
int regexpDiffSkipped = 0;
// Whether the shell's status (as std::system returns it) tells of a program killed by a signal.
bool diedBySignal(int status) {
#ifdef _WIN32
  (void)status;
  return false;
#else
  return status != -1 && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128));
#endif
}

// Cases node itself crashed on (it ends with a signal and prints nothing): left uncompared.
int regexpDiffNodeCrashes = 0;

// Runs cases [lo, hi) in both engines and compares them. When node dies on the batch, the
// halves run apart, down to the single case it dies on.
int regexpDiffCases(std::uint64_t seed, const std::vector<std::string>& sources,
                    const std::vector<bool>& departs, std::size_t lo, std::size_t hi) {
  std::string script = kRegExpDiffPrelude;
  for (std::size_t i = lo; i < hi; i++) script += sources[i] + "\n";
  int status = 0;
  const std::vector<std::string> want =
      testing::NodeBatchLines(script, "zolt-regexp-diff", seed, &status);
  if (want.size() != hi - lo) {
    if (!diedBySignal(status)) {
      ADD_FAILURE() << "seed " << seed << ": node gave " << want.size() << " lines for "
                    << hi - lo << " cases";
      return 1;
    }
    if (hi - lo == 1) {
      regexpDiffNodeCrashes++;
      std::printf("regexp diff: node crashed on seed %llu case %zu: %s\n",
                  static_cast<unsigned long long>(seed), lo, sources[lo].c_str());
      return 0;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    return regexpDiffCases(seed, sources, departs, lo, mid) +
           regexpDiffCases(seed, sources, departs, mid, hi);
  }
  const std::string text = testing::runScriptText(script + "\n__out.join('\\n');\n");
  const std::vector<std::string> got = testing::SplitLines(text);
  if (got.size() != want.size()) {
    ADD_FAILURE() << "seed " << seed << ": the script ended with " << text.substr(0, 400);
    return 1;
  }
  int failures = 0;
  for (std::size_t k = 0; k < got.size() && failures < 10; k++) {
    if (got[k] == want[k]) continue;
    const std::size_t i = lo + k;
    const bool threw = got[k].starts_with("> throws") || want[k].starts_with("> throws");
    if (departs[i] && !threw) {
      regexpDiffSkipped++;
      continue;
    }
    failures++;
    ADD_FAILURE() << "seed " << seed << " case " << i << ":\n"
                  << sources[i] << "\n  zolt: " << got[k] << "\n  node: " << want[k];
  }
  return failures;
}

int regexpDiffSeed(std::uint64_t seed, int size) {
  regexpCaseGen g(seed);
  std::vector<std::string> sources;
  std::vector<bool> departs;
  for (int i = 0; i < size; i++) {
    sources.push_back(g.oneCase());
    departs.push_back(g.nodeMayDepart());
  }
  return regexpDiffCases(seed, sources, departs, 0, sources.size());
}

TEST(RegExpDiff, AgreesWithNode) {
  if (!testing::NodeAvailable()) GTEST_SKIP() << "node is not available";
  testing::RunSeeds({"regexp diff", "ZOLT_REGEXP_DIFF_SECONDS", "ZOLT_REGEXP_DIFF_SEED", 3, 300,
                     30, 500, 40},
                    regexpDiffSeed);
  if (regexpDiffSkipped > 0) std::printf("regexp diff: %d cases where node departs\n", regexpDiffSkipped);
  if (regexpDiffNodeCrashes > 0) {
    std::printf("regexp diff: %d cases node crashed on\n", regexpDiffNodeCrashes);
  }
}

}  // namespace
}  // namespace zolt::engine
