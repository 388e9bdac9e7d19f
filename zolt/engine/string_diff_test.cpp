// Differential test against node: random receivers (ASCII, non-BMP text, lone surrogates, deep
// ropes, wrapper objects) and random arguments for every String method and static, the URI
// functions, escape and unescape, atob and btoa, TextEncoder's encode and encodeInto and
// TextDecoder's decode (fatal, ignoreBOM, streaming split at every byte). Each case's result, or
// the name of the error it throws, must be the same in both engines. Skipped without node.
//
// CI runs a few fixed seeds. A long run by hand (`make string-diff`, or ZOLT_STRING_DIFF_SECONDS=N
// on this test) draws new seeds until the time is up; ZOLT_STRING_DIFF_SEED=S starts the seeds
// at S to replay a reported batch; ZOLT_STRING_DIFF_CASES=FILE runs the expressions of FILE, one
// a line, and prints both engines' results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "zolt/engine/node_diff_testing.h"

namespace zolt::engine {
namespace {

// Helpers every case uses, in plain script that both engines run: the text of a result (strings
// as ASCII with \u escapes, so lone surrogates survive the trip through node's output), a case
// run that turns an exception into "!" and its name, ropes built in a chosen order, and the
// decoder runs.
const char* const kDiffPrelude = R"JS(
var __out = [];
var __hx = '0123456789abcdef';
function __s(s) {
  var o = '"', n = s.length;
  if (n > 2000) {
    // Long results: the length, a hash of every unit and the first units.
    var h = 0;
    for (var j = 0; j < n; j++) h = (h * 31 + s.charCodeAt(j)) % 1000000007;
    o = n + '#' + h + '"';
    n = 200;
  }
  for (var i = 0; i < n; i++) {
    var c = s.charCodeAt(i);
    if (c >= 0x20 && c < 0x7f && c !== 0x5c && c !== 0x22) o += String.fromCharCode(c);
    else o += '\\u' + __hx[c >> 12] + __hx[(c >> 8) & 15] + __hx[(c >> 4) & 15] + __hx[c & 15];
  }
  return o + '"';
}
function __v(v) {
  if (typeof v === 'string') return __s(v);
  if (typeof v === 'number') return v === 0 && 1 / v < 0 ? '-0' : String(v);
  if (v === undefined || v === null || typeof v === 'boolean') return String(v);
  if (typeof v !== 'object') return typeof v;
  var a = [], i;
  if (Array.isArray(v)) {
    for (i = 0; i < v.length; i++) a.push(__v(v[i]));
    return '[' + a.join(',') + ']';
  }
  if (v instanceof Uint8Array) {
    for (i = 0; i < v.length; i++) a.push(v[i]);
    return 'u8[' + a.join(' ') + ']';
  }
  var k = Object.keys(v);
  for (i = 0; i < k.length; i++) a.push(k[i] + ':' + __v(v[k[i]]));
  return '{' + a.join(',') + '}';
}
function __r(f) {
  try { return __v(f()); } catch (e) { return '!' + (e && typeof e === 'object' ? e.name : typeof e); }
}
function __rope(parts, order) {
  var r = '';
  for (var i = 0; i < parts.length; i++) {
    r = (order >> (i % 30)) & 1 ? parts[i] + r : r + parts[i];
  }
  return r;
}
function __mid(parts, order) {
  if (parts.length < 2) return __rope(parts, order);
  var h = parts.length >> 1;
  return __mid(parts.slice(0, h), order) + __mid(parts.slice(h), order >> 1);
}
function __dec(bytes, fatal, ignoreBOM) {
  var opts = {fatal: fatal, ignoreBOM: ignoreBOM};
  var whole = __r(function () { return new TextDecoder('utf-8', opts).decode(new Uint8Array(bytes)); });
  var res = [whole];
  var i;
  for (i = 0; i <= bytes.length; i++) {
    res.push(__r(function () {
      var d = new TextDecoder('utf-8', opts);
      return d.decode(new Uint8Array(bytes.slice(0, i)), {stream: true}) +
          d.decode(new Uint8Array(bytes.slice(i)));
    }));
  }
  res.push(__r(function () {
    var d = new TextDecoder('utf-8', opts), s = '';
    for (var j = 0; j < bytes.length; j++) s += d.decode(new Uint8Array([bytes[j]]), {stream: true});
    return s + d.decode();
  }));
  res.push(__r(function () {
    var d = new TextDecoder('utf-8', opts);
    var a = d.decode(new Uint8Array(bytes));
    return a + '|' + d.decode(new Uint8Array(bytes).buffer);
  }));
  var same = true;
  for (i = 1; i < bytes.length + 2; i++) same = same && res[i] === whole;
  return same ? whole + ' ' + res[res.length - 1] : res.join(' ');
}
function __into(s, size, offset) {
  var buf = new Uint8Array(size + offset);
  var r = new TextEncoder().encodeInto(s, buf.subarray(offset));
  return __v(r) + __v(buf);
}
)JS";

// A fixed generator per seed (splitmix64), so that a reported seed replays its batch.
class DiffGen {
 public:
  explicit DiffGen(std::uint64_t seed) : state_(seed) {}

  // The script of n cases and each case's source, for the report.
  std::string batch(int n, std::vector<std::string>& cases) {
    std::string script = kDiffPrelude;
    for (int i = 0; i < n; i++) {
      cases.push_back(oneCase());
      script += "__out.push(__r(function () { return " + cases.back() + "; }));\n";
    }
    return script;
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(static_cast<int>(N))];
  }

  // ---- text ----

  // Units that exercise the special paths: whitespace inside and outside the trimmed set, case
  // mappings with expansions, Final_Sigma and its context, surrogates, URI and base64 syntax.
  static constexpr char16_t kSpecial[] = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680, 0x2000, 0x200A, 0x2028,
      0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF, 0x85,   0x180E, 0x200B, 0xE9,   0xC9,   0xDF,
      0xFF,   0x178,  0x130,  0x131,  0x149,  0x1F0,  0x390,  0x3B0,  0x587,  0x1E96, 0x1E9E,
      0x1F80, 0x1FB3, 0x1FFC, 0xFB00, 0xFB03, 0xFB17, 0x3A3,  0x3C3,  0x3C2,  0x391,  0x3B1,
      0x307,  0x301,  0x345,  0x2126, 0x212A, 0x1C4,  0x1C5,  0x1C6,  0x10A0, 0x2D00, 0x24B6,
      0x24D0, 0x2160, 0x2B0,  0xAD,   0x2019, 0x4E2D, 0xAC00, 0xFFFD, 0xFFFF, 0xE000, 0x80,
      0x7FF,  0x800,  0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0x3A3,  0x3A3,  0x27,
      0x2E,   0x3A,   0xB7,   0x100,  0x1E00, 0x387,  0x2170};
  static constexpr char32_t kAstral[] = {0x1F600, 0x10400, 0x10428, 0x1D400, 0x10FFFF,
                                         0x10000, 0x1E900, 0x1E922, 0x16E40, 0x118A0};
  static constexpr char kSyntax[] = "%%%%0123456789abcdefABCDEF;/?:@&=+$,#-_.!~*'()=== \t\n\f\r";

  void appendUnit(std::u16string& s, int flavour) {
    const int r = below(100);
    if (flavour == 0 || (flavour == 1 && r < 70)) {
      s += static_cast<char16_t>(chance(97) ? 0x20 + below(95) : below(128));
    } else if (flavour == 3 && r < 60) {
      s += static_cast<char16_t>(static_cast<unsigned char>(pick(kSyntax)));
    } else if (r < 12) {
      const char32_t c = pick(kAstral);
      s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else if (r < 20) {
      s += static_cast<char16_t>(0x80 + below(0x780));
    } else if (r < 26) {
      s += static_cast<char16_t>(0x800 + below(0xF800));
    } else if (r < 70) {
      s += pick(kSpecial);
    } else {
      s += static_cast<char16_t>(0x20 + below(95));
    }
  }

  std::u16string text(int maxLen = 0) {
    const int flavour = below(4);
    int len = below(100) < 75 ? below(13) : below(100) < 80 ? 13 + below(70) : 80 + below(200);
    if (maxLen > 0) len = std::min(len, maxLen);
    std::u16string s;
    while (static_cast<int>(s.size()) < len) appendUnit(s, flavour);
    return s;
  }

  static std::string literal(const std::u16string& s) {
    std::string o = "'";
    for (char16_t c : s) {
      if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
        o += static_cast<char>(c);
      } else {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
        o += b;
      }
    }
    return o + "'";
  }

  // A string expression and its content: a literal, a rope built in a random order (deep on one
  // side, balanced, or mixed), a cut of a rope, or a repeat.
  std::string stringExpr(std::u16string& content) {
    const int r = below(100);
    if (r < 62) {
      content = text();
      return literal(content);
    }
    if (r < 92) {
      // Now and then a long chain of short parts, for depth.
      const int n = chance(5) ? 100 + below(200) : 2 + below(40);
      std::vector<std::u16string> parts;
      std::string list = "[";
      for (int i = 0; i < n; i++) {
        parts.push_back(text(chance(70) ? 8 : 40));
        list += (i ? "," : "") + literal(parts.back());
      }
      list += "]";
      const auto order = static_cast<std::uint32_t>(next() & 0x3FFFFFFF);
      const bool balanced = chance(30);
      content = balanced ? midContent(parts, 0, parts.size(), order) : ropeContent(parts, order);
      std::string e =
          std::string(balanced ? "__mid(" : "__rope(") + list + "," + std::to_string(order) + ")";
      if (chance(25) && !content.empty()) {
        const int a = below(static_cast<int>(content.size()));
        const int b = a + below(static_cast<int>(content.size()) - a + 1);
        content = content.substr(a, b - a);
        e += ".slice(" + std::to_string(a) + "," + std::to_string(b) + ")";
      }
      return e;
    }
    std::u16string unit = text(6);
    const int k = below(50);
    content.clear();
    for (int i = 0; i < k; i++) content += unit;
    return literal(unit) + ".repeat(" + std::to_string(k) + ")";
  }

  static std::u16string ropeContent(const std::vector<std::u16string>& parts, std::uint32_t order) {
    std::u16string r;
    for (std::size_t i = 0; i < parts.size(); i++) {
      r = ((order >> (i % 30)) & 1) != 0 ? parts[i] + r : r + parts[i];
    }
    return r;
  }
  static std::u16string midContent(const std::vector<std::u16string>& parts, std::size_t from,
                                   std::size_t to, std::uint32_t order) {
    if (to - from < 2) {
      return ropeContent(std::vector<std::u16string>(parts.begin() + from, parts.begin() + to),
                         order);
    }
    const std::size_t h = (to - from) >> 1;
    return midContent(parts, from, from + h, order) + midContent(parts, from + h, to, order >> 1);
  }

  // ---- arguments ----

  std::string number() {
    static const char* const kNumbers[] = {
        "0",        "-0",      "1",        "2",       "3",          "-1",       "-2",
        "5",        "10",      "1.5",      "-1.5",    "NaN",        "Infinity", "-Infinity",
        "2**31",    "2**32+1", "-(2**32)", "1e21",    "4294967295", "65",       "0x10FFFF",
        "0x110000", "0xD800",  "0xDE00",   "0x1F600", "-0.5",       "2**53",    "0.9999"};
    if (chance(40)) return std::to_string(below(41) - 20);
    return pick(kNumbers);
  }

  // Any argument: numbers, strings (often cut from the receiver, so that searches find
  // something), the odd values, objects with conversion methods, and a Symbol now and then.
  std::string anyArg(const std::u16string& recv) {
    const int r = below(100);
    if (r < 30) return number();
    if (r < 65) return searchArg(recv);
    static const char* const kOdd[] = {"undefined",
                                       "null",
                                       "true",
                                       "false",
                                       "''",
                                       "'2'",
                                       "'-1'",
                                       "' 3 '",
                                       "'0x10'",
                                       "[]",
                                       "[1,2]",
                                       "{}",
                                       "({toString() { return 'ab' }})",
                                       "({valueOf() { return 2 }})",
                                       "Symbol()",
                                       "new String('x\\ud800')",
                                       "({toString() { throw new EvalError('e') }})"};
    return pick(kOdd);
  }

  std::string searchArg(const std::u16string& recv) {
    if (!recv.empty() && chance(60)) {
      const int a = below(static_cast<int>(recv.size()));
      const int len = below(std::min(8, static_cast<int>(recv.size()) - a) + 1);
      return literal(recv.substr(a, len));
    }
    return literal(text(chance(80) ? 4 : 20));
  }

  std::string indexArg(const std::u16string& recv) {
    const int r = below(100);
    if (r < 55) return std::to_string(below(static_cast<int>(recv.size()) + 3) - 1);
    if (r < 85) return number();
    return anyArg(recv);
  }

  std::string replacement(const std::u16string& recv) {
    static const char* const kTemplates[] = {"'$&'", "'$`'",   "\"$'\"", "'$$'",
                                             "'$1'", "'$<n>'", "'$'",    "'[$&|$`|$\\'|$$|$0|$<]'",
                                             "'x$'", "'$$&'"};
    const int r = below(100);
    if (r < 35) return pick(kTemplates);
    if (r < 55) return "function (m, p, s) { return '[' + m + p + s.length + ']' }";
    if (r < 60) return "function () { return arguments.length }";
    return anyArg(recv);
  }

  // ---- cases ----

  std::string oneCase() {
    const int r = below(100);
    if (r < 60) return stringMethod();
    if (r < 66) return stringStatic();
    if (r < 78) return uriCase();
    if (r < 87) return base64Case();
    return textCase();
  }

  std::string call(const std::string& recv, const std::string& method,
                   const std::vector<std::string>& args) {
    std::string a;
    for (const auto& x : args) a += (a.empty() ? "" : ",") + x;
    return recv + "." + method + "(" + a + ")";
  }

  std::string stringMethod() {
    std::u16string s;
    std::string recv = "(" + stringExpr(s) + ")";
    // Now and then the receiver is another value, through call.
    const bool viaCall = chance(6);
    std::string other;
    if (viaCall) {
      static const char* const kRecv[] = {"null",
                                          "undefined",
                                          "123",
                                          "true",
                                          "-0",
                                          "({toString() { return 'aBc' }})",
                                          "new String('x\\u00df')",
                                          "Symbol()",
                                          "[1,'b']"};
      other = pick(kRecv);
    }
    std::string method;
    std::vector<std::string> args;
    auto idx = [&] { return indexArg(s); };
    auto srch = [&] { return searchArg(s); };
    auto any = [&] { return anyArg(s); };
    auto optional = [&](std::vector<std::string> list) {
      const auto keep = static_cast<std::size_t>(below(static_cast<int>(list.size()) + 1));
      if (chance(70)) return list;
      list.resize(keep);
      return list;
    };
    switch (below(40)) {
      case 0:
        method = "at";
        args = optional({idx()});
        break;
      case 1:
        method = "charAt";
        args = optional({idx()});
        break;
      case 2:
        method = "charCodeAt";
        args = optional({idx()});
        break;
      case 3:
        method = "codePointAt";
        args = optional({idx()});
        break;
      case 4:
        method = "concat";
        for (int i = below(4); i > 0; i--) args.push_back(any());
        break;
      case 5:
        method = "endsWith";
        args = optional({srch(), idx()});
        break;
      case 6:
        method = "includes";
        args = optional({srch(), idx()});
        break;
      case 7:
      case 8:
        method = "indexOf";
        args = optional({srch(), idx()});
        break;
      case 9:
        method = "isWellFormed";
        break;
      case 10:
      case 11:
        method = "lastIndexOf";
        args = optional({srch(), idx()});
        break;
      case 12:
        method = "padEnd";
        args = optional({idx(), chance(50) ? srch() : any()});
        break;
      case 13:
        method = "padStart";
        args = optional({idx(), chance(50) ? srch() : any()});
        break;
      case 14:
        method = "repeat";
        args = optional({chance(80) ? std::to_string(below(6)) : number()});
        break;
      case 15:
      case 16:
        method = "replace";
        args = optional({srch(), replacement(s)});
        break;
      case 17:
      case 18:
        method = "replaceAll";
        args = optional({srch(), replacement(s)});
        break;
      case 19:
        method = "slice";
        args = optional({idx(), idx()});
        break;
      case 20:
      case 21: {
        method = "split";
        static const char* const kLimits[] = {"undefined", "0",   "1",   "2", "-1",
                                              "2**32+1",   "NaN", "'2'", "3"};
        args = optional({chance(90) ? srch() : any(), pick(kLimits)});
        break;
      }
      case 22:
        method = "startsWith";
        args = optional({srch(), idx()});
        break;
      case 23:
        method = "substr";
        args = optional({idx(), idx()});
        break;
      case 24:
        method = "substring";
        args = optional({idx(), idx()});
        break;
      case 25:
        method = "toLowerCase";
        break;
      case 26:
        method = "toUpperCase";
        break;
      case 27:
        method = chance(50) ? "toLocaleLowerCase" : "toLocaleUpperCase";
        break;
      case 28:
        method = chance(50) ? "toString" : "valueOf";
        break;
      case 29:
        method = "toWellFormed";
        break;
      case 30: {
        static const char* const kTrims[] = {"trim", "trimStart", "trimEnd", "trimLeft",
                                             "trimRight"};
        method = pick(kTrims);
        break;
      }
      case 31: {
        static const char* const kHtml[] = {"anchor",    "big",      "blink",   "bold", "fixed",
                                            "fontcolor", "fontsize", "italics", "link", "small",
                                            "strike",    "sub",      "sup"};
        method = pick(kHtml);
        args = optional({any()});
        break;
      }
      case 32:
        return "Array.from(" + recv + ")";
      case 33:
        return "[..." + recv + "].length";
      case 34: {
        // Plain-text patterns: what match, matchAll and search make of a string argument.
        static const char* const kPatterns[] = {"'a'",       "'b'",       "''",      "'.'",
                                                "undefined", "'\\u00e9'", "'[a-c]'", "'x*'"};
        const std::string pat = chance(60) ? pick(kPatterns) : literal(u"ab");
        static const char* const kMatchers[] = {"match", "search"};
        if (chance(30))
          return "[..." + recv + ".matchAll(" + pat +
                 ")].map(function (m) { return m.index + m[0] })";
        method = pick(kMatchers);
        args = {pat};
        break;
      }
      case 35: {
        // An object argument is offered to its symbol method with the receiver unconverted.
        static const char* const kSyms[] = {"split", "replace", "replaceAll", "match", "search"};
        method = pick(kSyms);
        std::string name = method == "replaceAll" ? "replace" : method;
        args = {"{[Symbol." + name + "](a, b) { return typeof a + ':' + __v(b) }}", any()};
        break;
      }
      case 36:
        method = "concat";
        args = {recv, recv};
        break;
      case 37:
        return recv + " + " + literal(text());
      case 38:
        method = "split";
        args = {literal(u"")};
        if (chance(50)) args.push_back(idx());
        break;
      default:
        method = "replaceAll";
        args = {literal(u""), replacement(s)};
        break;
    }
    if (viaCall) {
      std::string a = other;
      for (const auto& x : args) a += "," + x;
      return "String.prototype." + method + ".call(" + a + ")";
    }
    return call(recv, method, args);
  }

  std::string stringStatic() {
    std::vector<std::string> args;
    const int n = below(5);
    switch (below(3)) {
      case 0:
        for (int i = 0; i < n; i++)
          args.push_back(chance(70) ? std::to_string(below(0x11000)) : number());
        return call("String", "fromCharCode", args);
      case 1:
        for (int i = 0; i < n; i++)
          args.push_back(chance(70) ? std::to_string(below(0x110000)) : number());
        return call("String", "fromCodePoint", args);
      default: {
        std::u16string none;
        std::string raw = "{raw: [";
        for (int i = below(5); i > 0; i--) raw += literal(text(6)) + ",";
        raw += "]}";
        if (chance(15))
          raw =
              chance(50) ? "{raw: " + literal(text(6)) + "}" : "{raw: {length: 2, 0: 'a', 1: 'b'}}";
        args.push_back(raw);
        for (int i = 0; i < n; i++) args.push_back(anyArg(none));
        return call("String", "raw", args);
      }
    }
  }

  // A percent-encoded text: literal runs, single escapes in either digit case, the UTF-8 of
  // random code points (sometimes truncated, overlong, surrogates or past U+10FFFF), reserved
  // characters and broken escapes.
  std::string percentText() {
    std::u16string s;
    auto esc = [&](unsigned b) {
      static const char* const kUpper = "0123456789ABCDEF";
      static const char* const kLower = "0123456789abcdef";
      const char* d = chance(70) ? kUpper : kLower;
      s += u'%';
      s += static_cast<char16_t>(d[b >> 4]);
      s += static_cast<char16_t>(d[b & 15]);
    };
    for (int parts = below(8); parts >= 0; parts--) {
      const int r = below(100);
      if (r < 20) {
        s += text(5);
      } else if (r < 35) {
        esc(static_cast<unsigned>(below(256)));
      } else if (r < 45) {
        static const char kReserved[] = ";/?:@&=+$,#%AaZz";
        esc(static_cast<unsigned char>(pick(kReserved)));
      } else if (r < 80) {
        std::uint32_t cp =
            chance(10) ? 0xD800 + below(0x800) : static_cast<std::uint32_t>(below(0x110000));
        if (chance(10)) cp = static_cast<std::uint32_t>(below(0x80));
        unsigned b[4];
        int n;
        if (cp < 0x80) {
          b[0] = cp;
          n = 1;
        } else if (cp < 0x800) {
          b[0] = 0xC0 | (cp >> 6);
          b[1] = 0x80 | (cp & 63);
          n = 2;
        } else if (cp < 0x10000) {
          b[0] = 0xE0 | (cp >> 12);
          b[1] = 0x80 | ((cp >> 6) & 63);
          b[2] = 0x80 | (cp & 63);
          n = 3;
        } else {
          b[0] = 0xF0 | (cp >> 18);
          b[1] = 0x80 | ((cp >> 12) & 63);
          b[2] = 0x80 | ((cp >> 6) & 63);
          b[3] = 0x80 | (cp & 63);
          n = 4;
        }
        if (chance(10)) n = below(n) + 1;
        if (chance(5)) b[n > 1 ? 1 : 0] ^= 0x40;
        for (int i = 0; i < n; i++) esc(b[i]);
      } else if (r < 88) {
        static const char* const kOverlong[] = {"%C0%80",    "%C1%BF",       "%E0%80%80",
                                                "%E0%9F%BF", "%F0%8F%BF%BF", "%F4%90%80%80",
                                                "%ED%A0%80", "%ED%BF%BF",    "%F8%88%80%80%80",
                                                "%FF",       "%80"};
        for (const char* p = pick(kOverlong); *p != 0; p++) s += static_cast<char16_t>(*p);
      } else {
        static const char* const kBroken[] = {"%",      "%4",   "%zz",    "%u0041", "%u00e9",
                                              "%uD800", "%u12", "%uzzzz", "%%41",   "%4g"};
        for (const char* p = pick(kBroken); *p != 0; p++) s += static_cast<char16_t>(*p);
      }
    }
    return literal(s);
  }

  std::string uriCase() {
    static const char* const kEncode[] = {"encodeURIComponent", "encodeURI", "escape"};
    static const char* const kDecode[] = {"decodeURIComponent", "decodeURI", "unescape"};
    std::u16string s;
    switch (below(4)) {
      case 0:
        return std::string(pick(kEncode)) + "(" + stringExpr(s) + ")";
      case 1:
        return std::string(pick(kDecode)) + "(" + percentText() + ")";
      case 2: {
        const int k = below(3);
        return std::string(kDecode[k]) + "(" + kEncode[k] + "(" + stringExpr(s) + "))";
      }
      default: {
        std::u16string none;
        const std::string f = chance(50) ? pick(kEncode) : pick(kDecode);
        return f + "(" + (chance(20) ? "" : anyArg(none)) + ")";
      }
    }
  }

  std::string base64Case() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const int r = below(100);
    if (r < 55) {
      // Base64 of random bytes, its padding kept, dropped or doubled, with whitespace and the odd
      // wrong character put in.
      std::u16string s;
      const int n = below(20);
      std::uint32_t acc = 0;
      int bits = 0;
      for (int i = 0; i < n; i++) {
        acc = (acc << 8) | static_cast<std::uint32_t>(below(256));
        bits += 8;
        while (bits >= 6) {
          bits -= 6;
          s += static_cast<char16_t>(kAlphabet[(acc >> bits) & 63]);
        }
      }
      if (bits > 0)
        s += static_cast<char16_t>(kAlphabet[((acc << (6 - bits)) & 63) | (chance(20) ? 1 : 0)]);
      if (chance(60)) {
        while (s.size() % 4 != 0) s += u'=';
      } else if (chance(20)) {
        s += u'=';
      }
      if (chance(10) && !s.empty()) s.pop_back();
      for (int k = chance(50) ? 0 : below(4); k > 0; k--) {
        static const char16_t kNoise[] = {u' ', u'\t',     u'\n', u'\f',     u'\r',
                                          u'=', u'-',      u'_',  u'\u00e9', u'\u000b',
                                          u'.', u'\u00a0', u'A',  u' ',      u'\n'};
        s.insert(s.begin() + below(static_cast<int>(s.size()) + 1), pick(kNoise));
      }
      return "atob(" + literal(s) + ")";
    }
    if (r < 70) {
      std::u16string s;
      for (int i = below(20); i > 0; i--) {
        s += static_cast<char16_t>(chance(95) ? below(256) : 0x100 + below(0x1000));
      }
      return chance(50) ? "btoa(" + literal(s) + ")" : "atob(btoa(" + literal(s) + "))";
    }
    std::u16string s;
    if (r < 85) return "btoa(" + stringExpr(s) + ")";
    std::u16string none;
    return std::string(chance(50) ? "atob" : "btoa") + "(" + (chance(25) ? "" : anyArg(none)) + ")";
  }

  // UTF-8-shaped bytes: ASCII, whole sequences, byte order marks, cut or broken sequences,
  // overlong forms, encoded surrogates and bytes that never start a sequence.
  std::string bytes() {
    std::vector<unsigned> b;
    if (chance(25)) b.insert(b.end(), {0xEF, 0xBB, 0xBF});
    for (int parts = below(7); parts >= 0; parts--) {
      const int r = below(100);
      if (r < 25) {
        for (int i = below(4); i >= 0; i--) b.push_back(static_cast<unsigned>(below(128)));
      } else if (r < 60) {
        std::uint32_t cp =
            static_cast<std::uint32_t>(chance(50) ? 0x80 + below(0x780) : below(0x110000));
        if (chance(10)) cp = 0xFEFF;
        if (cp < 0x800) {
          b.insert(b.end(), {0xC0 | (cp >> 6), 0x80 | (cp & 63)});
        } else if (cp < 0x10000) {
          b.insert(b.end(), {0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63)});
        } else {
          b.insert(b.end(), {0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 63), 0x80 | ((cp >> 6) & 63),
                             0x80 | (cp & 63)});
        }
        if (chance(15)) b.pop_back();
      } else if (r < 75) {
        static const std::vector<unsigned> kBad[] = {{0xC0, 0x80},
                                                     {0xE0, 0x80, 0x80},
                                                     {0xED, 0xA0, 0x80},
                                                     {0xF4, 0x90, 0x80, 0x80},
                                                     {0xF5},
                                                     {0xFF},
                                                     {0x80},
                                                     {0xBF},
                                                     {0xC2},
                                                     {0xE1, 0x80},
                                                     {0xF0, 0x9F, 0x98},
                                                     {0xF0, 0x80},
                                                     {0xEF, 0xBB, 0xBF},
                                                     {0xEF, 0xBB}};
        const auto& x = pick(kBad);
        b.insert(b.end(), x.begin(), x.end());
      } else {
        b.push_back(static_cast<unsigned>(below(256)));
      }
    }
    std::string o = "[";
    for (std::size_t i = 0; i < b.size(); i++) o += (i ? "," : "") + std::to_string(b[i]);
    return o + "]";
  }

  std::string textCase() {
    std::u16string s;
    const int r = below(100);
    if (r < 50) {
      return std::string("__dec(") + bytes() + "," + (chance(50) ? "true" : "false") + "," +
             (chance(50) ? "true" : "false") + ")";
    }
    if (r < 70) return "new TextEncoder().encode(" + stringExpr(s) + ")";
    if (r < 90) {
      const std::string e = stringExpr(s);
      return "__into(" + e + "," + std::to_string(below(static_cast<int>(s.size()) * 3 + 3)) + "," +
             std::to_string(below(3)) + ")";
    }
    std::u16string none;
    if (chance(50)) return "new TextEncoder().encode(" + anyArg(none) + ")";
    return "new TextDecoder(" + anyArg(none) + ").encoding";
  }

  std::uint64_t state_;
};

// Runs one seed's batch in both engines; adds a failure per differing case (at most 20).
int diffOneSeed(std::uint64_t seed, int cases) {
  DiffGen gen(seed);
  std::vector<std::string> sources;
  const std::string script = gen.batch(cases, sources);
  return testing::CompareBatch(script, sources, "zolt-string-diff", seed, 20);
}

// Runs the cases of a file, one expression a line, in both engines and prints both results.
void diffFileCases(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> sources;
  std::string script = kDiffPrelude;
  for (std::string l; std::getline(in, l);) {
    if (l.empty()) continue;
    sources.push_back(l);
    script += "__out.push(__r(function () { return " + l + "; }));\n";
  }
  const std::vector<std::string> want = testing::NodeBatchLines(script, "zolt-string-diff", 0);
  const std::vector<std::string> got =
      testing::SplitLines(testing::runScriptText(script + "\n__out.join('\\n');\n"));
  for (std::size_t i = 0; i < sources.size(); i++) {
    const std::string& g = i < got.size() ? got[i] : "(none)";
    const std::string& w = i < want.size() ? want[i] : "(none)";
    std::printf("%s %s\n  zolt: %s\n  node: %s\n", g == w ? "same" : "DIFF", sources[i].c_str(),
                g.c_str(), w.c_str());
  }
}

TEST(StringDiff, AgreesWithNode) {
  if (const char* file = std::getenv("ZOLT_STRING_DIFF_CASES")) {
    diffFileCases(file);
    return;
  }
  if (!testing::NodeAvailable()) GTEST_SKIP() << "node is not available";
  // The fixed sample: a few batches, or one small one when every allocation collects.
  testing::RunSeeds({"string diff", "ZOLT_STRING_DIFF_SECONDS", "ZOLT_STRING_DIFF_SEED", 4, 400, 40,
                     1000, 100},
                    diffOneSeed);
}

}  // namespace
}  // namespace zolt::engine
