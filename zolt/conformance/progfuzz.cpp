#include "zolt/conformance/progfuzz.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt::conformance::progfuzz {

Choices::Choices(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {
  // FNV-1a of the input seeds what follows its bytes.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; i++) h = (h ^ data[i]) * 0x100000001b3ull;
  state_ = h | 1;
}

std::uint64_t Choices::next() {
  // xorshift64*
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

std::uint32_t Choices::Below(std::uint32_t n) {
  if (n <= 1) return 0;
  if (p_ < end_) return *p_++ % n;
  return static_cast<std::uint32_t>((next() >> 16) % n);
}

namespace {

// The printer and the guarded runner every program starts with. `show` writes a value the same
// way on any engine: numbers through String (with -0 apart), strings quoted, arrays and own
// enumerable keys of objects to depth 2, functions by name, errors by constructor name.
constexpr std::string_view kPrelude = R"JS(var print_ = typeof print === 'function' ? print : console.log;
function show(v, d) {
  d = d || 0;
  switch (typeof v) {
    case 'number': return Object.is(v, -0) ? '-0' : String(v);
    case 'string': return JSON.stringify(v.length > 60 ? v.slice(0, 60) + '..' : v);
    case 'bigint': return v + 'n';
    case 'symbol': return 'Symbol(' + (v.description === undefined ? '' : v.description) + ')';
    case 'function': return 'fn ' + v.name;
    case 'object': {
      if (v === null) return 'null';
      if (d > 2) return Array.isArray(v) ? '[..]' : '{..}';
      var parts = [];
      if (Array.isArray(v)) {
        for (var i = 0; i < v.length && i < 24; i++) parts.push(i in v ? show(v[i], d + 1) : '_');
        if (v.length > 24) parts.push('..' + v.length);
        return '[' + parts.join(',') + ']';
      }
      var ks = Object.keys(v);
      for (var j = 0; j < ks.length && j < 24; j++) parts.push(ks[j] + ':' + show(v[ks[j]], d + 1));
      return '{' + parts.join(',') + '}';
    }
    default: return String(v);
  }
}
function errName(e) {
  if (e !== null && (typeof e === 'object' || typeof e === 'function')) {
    try {
      var c = e.constructor, n = typeof c === 'function' ? c.name : 'object';
      // An engine's own fault shows in the trace, apart from any error the program makes.
      if (e instanceof Error && String(e.message).slice(0, 10) === 'internal: ') n += ' ' + e.message;
      return n;
    } catch (x) { return 'object?'; }
  }
  try { return 'value ' + show(e, 2); } catch (x) { return 'value?'; }
}
function T(label, v) {
  var s;
  try { s = show(v, 0); } catch (e) { s = '!show ' + errName(e); }
  print_(label + ' ' + s);
}
function run(label, f) {
  try { T(label, f()); } catch (e) { print_(label + ' threw ' + errName(e)); }
}
function safe(f) {
  try { return f(); } catch (e) { return 'threw ' + errName(e); }
}
// The array blocks' log of traps, callbacks and accessors; OP prints an operation's result with
// what it logged.
var TL = [];
function kn(k) { return typeof k === 'symbol' ? '@' + k.description : k; }
function OP(label, f) {
  TL = [];
  var s;
  try { s = show(f(), 0); } catch (e) { s = 'threw ' + errName(e); }
  print_(label + ' ' + s + ' |' + (TL.length > 40 ? ' ' + TL.slice(0, 40).join(' ') + ' ..' + TL.length : (TL.length ? ' ' + TL.join(' ') : '')));
}
// Whether every own property of o is a writable data property and o can grow, so that a sort in
// place writes every value back.
function plainWritable(o) {
  if (!Object.isExtensible(o)) return false;
  var ks = Object.getOwnPropertyNames(o);
  for (var i = 0; i < ks.length; i++) if (!Object.getOwnPropertyDescriptor(o, ks[i]).writable) return false;
  return true;
}
// A sort's result put into an order of no engine's choosing: by printed form.
function canon(x) {
  return Array.prototype.sort.call(x, function (a, b) { var p = show(a), q = show(b); return p < q ? -1 : p > q ? 1 : 0; });
}
function cut(x) {
  if (typeof x === 'string' && x.length > 200) return x.slice(0, 200);
  if (Array.isArray(x) && x.length > 64) return x.slice(0, 64);
  return x;
}
)JS";

// Builds one program. Names made by a block carry its number, so blocks never collide.
class Gen {
 public:
  explicit Gen(Choices& c) : c_(c) {}

  std::string Program(int blocks) {
    out_ = kPrelude;
    for (int b = 0; b < blocks; b++) {
      block_ = b;
      sub_ = 0;
      vars_.clear();
      fns_.clear();
      fixed_.clear();
      switch (c_.Below(16)) {
        case 0: shapes(); break;
        case 1: globals(); break;
        case 2: evals(); break;
        case 3: iteration(); break;
        case 4: destructuring(); break;
        case 5: classes(); break;
        case 6: generators(); break;
        case 7: proxies(); break;
        case 8: arguments(); break;
        case 9: elements(); break;
        case 10: control(); break;
        case 11: keyed(); break;
        case 12:
        case 13: arrays(); break;
        default: statements(); break;
      }
    }
    out_ += "print_('end');\n";
    return out_;
  }

 private:
  // ---- helpers ----
  std::uint32_t below(std::uint32_t n) { return c_.Below(n); }
  bool chance(std::uint32_t p) { return c_.Chance(p); }
  std::string pick(std::initializer_list<const char*> xs) {
    const auto i = below(static_cast<std::uint32_t>(xs.size()));
    return std::string(*(xs.begin() + i));
  }
  std::string pick(std::initializer_list<std::string> xs) {
    const auto i = below(static_cast<std::uint32_t>(xs.size()));
    return *(xs.begin() + i);
  }
  std::string num(std::uint32_t lo, std::uint32_t hi) { return std::to_string(lo + below(hi - lo + 1)); }
  // A label for the trace: block number, then a running count.
  std::string label() { return "'b" + std::to_string(block_) + "." + std::to_string(sub_++) + "'"; }
  std::string blockLabel() { return "'b" + std::to_string(block_) + "'"; }
  std::string sfx() { return "_" + std::to_string(block_); }
  void line(const std::string& s) {
    out_.append(static_cast<std::size_t>(indent_) * 2, ' ');
    out_ += s;
    out_ += '\n';
  }
  void open(const std::string& s) {
    line(s);
    indent_++;
  }
  void close(const std::string& s = "}") {
    indent_--;
    line(s);
  }
  // Quotes source text as a string literal for eval.
  static std::string quote(const std::string& s) {
    std::string q = "\"";
    for (char ch : s) {
      if (ch == '"' || ch == '\\') q += '\\';
      if (ch == '\n') {
        q += "\\n";
        continue;
      }
      q += ch;
    }
    return q + "\"";
  }
  std::string prop() { return pick({"a", "b", "c", "d", "x", "length", "0", "1"}); }
  std::string key() { return pick({"a", "b", "c", "d", "x"}); }

  // ---- random expressions ----
  std::string literal() {
    return pick({"0", "1", "-1", "2", "3", "7", "-0", "0.5", "1e21", "NaN", "Infinity", "2147483647",
                 "-2147483648", "4294967296", "'a'", "'b'", "''", "'10'", "'x1'", "true", "false", "null",
                 "undefined", "[]", "({})", "[1, 2]", "({ a: 1 })", "2n", "[, 1]", "'\\u00e9'"});
  }
  std::string atom() {
    const auto n = static_cast<std::uint32_t>(vars_.size() + fixed_.size());
    if (n > 0 && chance(55)) {
      const auto i = below(n);
      return i < vars_.size() ? vars_[i] : fixed_[i - vars_.size()];
    }
    return literal();
  }
  std::string binop() {
    return pick({"+", "-", "*", "/", "%", "|", "&", "^", "<<", ">>", ">>>", "<", "<=", ">", ">=", "==", "!=",
                 "===", "!==", "&&", "||", "??", "**"});
  }
  std::string expr(int d) {
    if (d <= 0) return atom();
    switch (below(18)) {
      case 0:
      case 1: return "(" + expr(d - 1) + " " + binop() + " " + expr(d - 1) + ")";
      case 2: return "(" + pick({"-", "+", "!", "~", "typeof", "void"}) + " " + expr(d - 1) + ")";
      case 3: return "(" + expr(d - 1) + ")." + key();
      case 4: return "(" + expr(d - 1) + ")[" + expr(d - 1) + "]";
      case 5: return "(" + expr(d - 1) + ")?." + key();
      case 6: return "(" + expr(d - 1) + " ? " + expr(d - 1) + " : " + expr(d - 1) + ")";
      case 7: {
        std::string s = "[";
        const auto n = below(4);
        for (std::uint32_t i = 0; i < n; i++) {
          if (i > 0) s += ", ";
          if (chance(15)) continue;  // a hole
          s += chance(15) ? "...cut(" + expr(d - 1) + ")" : expr(d - 1);
        }
        return s + "]";
      }
      case 8: return objectLiteral(d - 1);
      case 9: return "`" + pick({"", "x", "a-"}) + "${" + expr(d - 1) + "}-${" + expr(d - 1) + "}`";
      case 10:
        if (!fns_.empty()) {
          return fns_[below(static_cast<std::uint32_t>(fns_.size()))] + "(" + expr(d - 1) + ", " + expr(d - 1) + ")";
        }
        return atom();
      case 11: {
        fixed_.push_back("q" + std::to_string(d));
        std::string body = expr(d - 1);
        fixed_.pop_back();
        return "((q" + std::to_string(d) + ") => " + body + ")(" + expr(d - 1) + ")";
      }
      case 12: return "(" + expr(d - 1) + pick({" in ", " instanceof "}) + expr(d - 1) + ")";
      case 13:
        if (!vars_.empty()) {
          return "(" + vars_[below(static_cast<std::uint32_t>(vars_.size()))] + " = cut(" + expr(d - 1) + "))";
        }
        return atom();
      case 14:
        return pick({"String(", "Number(", "Boolean(", "Object.keys(", "Array.isArray(", "Math.max(1, ",
                     "Object(", "[0, 1, 2].indexOf(", "JSON.stringify("}) +
               expr(d - 1) + ")";
      case 15: return "(" + expr(d - 1) + ", " + expr(d - 1) + ")";
      default: return atom();
    }
  }
  // An expression for global code, where an exception would end the program.
  std::string safeExpr() { return "safe(() => " + expr(1) + ")"; }
  std::string objectLiteral(int d) {
    std::string s = "({";
    const auto n = below(5);
    bool proto = false;
    bool spread = false;
    std::vector<std::string> afterSpread;
    for (std::uint32_t i = 0; i < n; i++) {
      if (i > 0) s += ", ";
      auto kind = below(7);
      if (kind == 4 && proto) kind = 6;
      // node orders accessors and methods defined after a spread apart from the data
      // properties, against the literal's order: plain properties only after a spread.
      if ((kind == 2 || kind == 3 || kind == 5) && spread) kind = 6;
      // node also moves a key defined after a spread to the end when it is defined again: after a
      // spread, keys are written out and never repeat.
      if (kind == 0 && spread) kind = 6;
      if (kind == 6 && spread) {
        std::string k = key();
        if (std::find(afterSpread.begin(), afterSpread.end(), k) != afterSpread.end()) k = "z" + std::to_string(i);
        afterSpread.push_back(k);
        s += k + ": " + expr(d);
        continue;
      }
      proto = proto || kind == 4;
      spread = spread || kind == 1;
      switch (kind) {
        case 0: s += "[" + expr(d) + "]: " + expr(d); break;
        case 1: s += "...cut(" + expr(d) + ")"; break;
        case 2: s += "get " + key() + "() { return " + expr(d) + "; }"; break;
        case 3: s += key() + "() { return this." + key() + "; }"; break;
        case 4: s += "__proto__: " + expr(d); break;
        case 5: s += "valueOf() { return " + expr(d) + "; }"; break;
        default: s += key() + ": " + expr(d); break;
      }
    }
    return s + "})";
  }

  // ---- random statements ----
  void stmts(int n, int d) {
    for (int i = 0; i < n; i++) stmt(d);
  }
  void stmt(int d) {
    switch (d <= 0 ? below(4) : below(12)) {
      case 0:
      case 1: line("T(" + label() + ", " + expr(2) + ");"); break;
      case 2: {
        const std::string v = "v" + std::to_string(vars_.size()) + sfx();
        line("var " + v + " = cut(" + expr(2) + ");");
        vars_.push_back(v);
        break;
      }
      case 3:
        if (!vars_.empty()) {
          line(vars_[below(static_cast<std::uint32_t>(vars_.size()))] + " = cut(" + expr(2) + ");");
        }
        break;
      case 4:
        open("if (" + expr(1) + ") {");
        stmts(1 + below(2), d - 1);
        close();
        if (chance(50)) {
          open("else {");
          stmts(1, d - 1);
          close();
        }
        break;
      case 5: {
        const std::string i = "i" + std::to_string(d);
        open("for (let " + i + " = 0; " + i + " < " + num(1, 5) + "; " + i + "++) {");
        fixed_.push_back(i);
        if (chance(30)) line("if (" + expr(1) + ") " + pick({"break;", "continue;"}));
        stmts(1 + below(2), d - 1);
        fixed_.pop_back();
        close();
        break;
      }
      case 6: {
        const std::string x = "e" + std::to_string(d);
        open("for (const " + x + " of " +
             pick({"[1, 'a', null]", "'ab\\ud83d\\ude00'", "new Set([1, 2, 1])", "new Map([[1, 2]])"}) + ") {");
        fixed_.push_back(x);
        stmts(1 + below(2), d - 1);
        fixed_.pop_back();
        close();
        break;
      }
      case 7: {
        const std::string k = "k" + std::to_string(d);
        open("for (var " + k + " in " + expr(1) + ") {");
        fixed_.push_back(k);
        stmts(1, d - 1);
        fixed_.pop_back();
        close();
        break;
      }
      case 8:
        open("try {");
        stmts(1 + below(2), d - 1);
        if (chance(40)) line("throw " + expr(1) + ";");
        close();
        open("catch (err) {");
        line("T(" + label() + ", errName(err));");
        close();
        if (chance(40)) {
          open("finally {");
          stmts(1, d - 1);
          close();
        }
        break;
      case 9: {
        const std::string f = "f" + std::to_string(fns_.size()) + sfx();
        open("function " + f + "(p, r) {");
        const auto saved = vars_;
        const auto savedFns = fns_;
        const auto savedFixed = fixed_;
        vars_ = {"p", "r"};
        fixed_.clear();
        if (chance(30)) line(pick({"'use strict';", "p = r;", "r = arguments.length;"}));
        stmts(1 + below(2), d - 1);
        line("return " + expr(2) + ";");
        vars_ = saved;
        fns_ = savedFns;
        fixed_ = savedFixed;
        close();
        fns_.push_back(f);
        break;
      }
      case 10:
        if (!vars_.empty()) {
          const std::string& v = vars_[below(static_cast<std::uint32_t>(vars_.size()))];
          line(pick({"delete ", "typeof "}) + "(" + v + ")." + key() + ";");
        }
        break;
      default: {
        // A labelled pair of loops left through the outer label.
        line("outer" + std::to_string(d) + ":");
        open("for (let a" + std::to_string(d) + " = 0; a" + std::to_string(d) + " < 3; a" + std::to_string(d) + "++) {");
        open("for (let b" + std::to_string(d) + " = 0; b" + std::to_string(d) + " < 3; b" + std::to_string(d) + "++) {");
        line("if (b" + std::to_string(d) + " === " + num(0, 2) + ") " + pick({"continue", "break"}) + " outer" +
             std::to_string(d) + ";");
        line("T(" + label() + ", a" + std::to_string(d) + " * 3 + b" + std::to_string(d) + ");");
        close();
        close();
        break;
      }
    }
  }

  // ---- blocks ----
  void statements() {
    open("run(" + blockLabel() + ", function () {");
    if (chance(20)) line("'use strict';");
    stmts(2 + static_cast<int>(below(5)), 2);
    line("return " + expr(2) + ";");
    close("});");
  }

  // Objects of several shapes (literal orders, prototype-held, accessor, deleted, dictionary) and
  // strings (read through String.prototype) read and written by one function each inside a loop, so the caches go through monomorphic,
  // polymorphic and megamorphic states, with a change to a prototype or an object midway.
  void shapes() {
    open("run(" + blockLabel() + ", function () {");
    if (chance(25)) line("'use strict';");
    const std::string k = key();
    const std::string k2 = key();
    line("var proto = " + pick({"{ " + k + ": 'p' }", "{}", "Object.create(null)",
                                "{ get " + k + "() { return 'g' + this.b; } }",
                                "{ set " + k + "(v) { this.b = v; } }"}) + ";");
    line("var objs = [];");
    const auto n = 1 + below(8);
    for (std::uint32_t i = 0; i < n; i++) {
      switch (below(10)) {
        case 9: line("objs.push('s" + num(0, 9) + "');"); break;
        case 0: line("objs.push({ a: 1, b: 2 });"); break;
        case 1: line("objs.push({ b: 3, a: 4, c: 5 });"); break;
        case 2: line("objs.push(Object.create(proto));"); break;
        case 3: line("objs.push({ a: 1, get b() { return 'gb'; }, set b(v) {} });"); break;
        case 4: line("var t = { a: 1, b: 2, c: 3 }; delete t." + key() + "; objs.push(t);"); break;
        case 5: line("var t = Object.create(proto); t." + key() + " = " + num(0, 9) + "; objs.push(t);"); break;
        case 6: line("objs.push([1, 2, 3]);"); break;
        case 7: line("objs.push(Object.freeze({ a: 'f', " + k + ": 'fk' }));"); break;
        default: {
          line("var t = {};");
          for (std::uint32_t j = 0; j < 3; j++) line("t['" + key() + "'] = " + num(0, 9) + ";");
          line("objs.push(t);");
          break;
        }
      }
    }
    line("function rd(o) { return o." + k + "; }");
    line(pick({"function wr(o, v) { o." + k2 + " = v; }", "function wr(o, v) { o[" + quote(k2) + "] = v; }",
               "function wr(o, v) { o." + k2 + " += v; }", "function wr(o, v) { if ('" + k2 + "' in o) o." + k2 +
               " = v; else o.z = v; }"}));
    line("var acc = [];");
    const std::string mid = num(0, 12);
    open("for (var i = 0; i < " + num(4, 16) + "; i++) {");
    line("var o = objs[i % objs.length];");
    open("if (i === " + mid + ") {");
    line(pick({"proto." + k + " = 'changed';", "delete proto." + k + ";", "Object.setPrototypeOf(objs[0], proto);",
               "Object.defineProperty(proto, '" + k + "', { get: function () { return 'acc'; }, configurable: true });",
               "Object.freeze(objs[objs.length - 1]);", "objs[0]." + k + " = 'own';", "delete objs[0]." + k + ";",
               "Object.defineProperty(proto, '" + k2 + "', { value: 'ro', writable: false });",
               "Object.setPrototypeOf(proto, { " + k + ": 'up', " + k2 + ": 'up2' });",
               "objs.push(Object.create(objs[0]));",
               "Object.defineProperty(String.prototype, '" + k + "', { get: function () { return 'sp' + typeof this; }, configurable: true });"}));
    close();
    line("acc.push(rd(o));");
    line("if (i % " + num(1, 3) + " === 0) wr(o, i);");
    close();
    line("T(" + label() + ", objs.map(function (o) { return Object.keys(o).join(); }));");
    line("T(" + label() + ", objs.map(function (o) { return '" + k2 + "' in Object(o); }));");
    line("return acc;");
    close("});");
  }

  // Global code: var and function declarations, sloppy stores, global object properties, lexical
  // globals with their dead zone, `with`, and reads through functions that cache them.
  void globals() {
    const std::string s = sfx();
    line("var g" + s + " = " + safeExpr() + ";");
    line("function gr" + s + "() { return typeof g" + s + " + ':' + show(g" + s + "); }");
    line("T(" + label() + ", gr" + s + "());");
    switch (below(8)) {
      case 0:
        line("g" + s + " = " + safeExpr() + ";");
        line("T(" + label() + ", gr" + s + "());");
        break;
      case 1:
        line("T(" + label() + ", delete globalThis.g" + s + ");");
        line("globalThis.g" + s + " = 'viaGlobal';");
        line("T(" + label() + ", gr" + s + "());");
        break;
      case 2:
        line("run(" + label() + ", function () { u" + s + " = 1; return typeof u" + s + "; });");
        line("T(" + label() + ", delete globalThis.u" + s + ");");
        line("run(" + label() + ", function () { return u" + s + "; });");
        break;
      case 3:
        line("run(" + label() + ", function () { return typeof l" + s + " + (function () { return l" + s + "; })(); });");
        line("let l" + s + " = " + safeExpr() + ";");
        line("function lr" + s + "() { return l" + s + "; }");
        line("T(" + label() + ", lr" + s + "());");
        line("l" + s + " = 'set';");
        line("T(" + label() + ", lr" + s + "());");
        break;
      case 4:
        line("Object.defineProperty(globalThis, 'a" + s + "', { get: function () { return 'getter'; }, configurable: true });");
        line("T(" + label() + ", a" + s + ");");
        line("run(" + label() + ", function () { 'use strict'; a" + s + " = 1; return a" + s + "; });");
        line("run(" + label() + ", function () { a" + s + " = 1; return a" + s + "; });");
        line("delete globalThis.a" + s + ";");
        line("run(" + label() + ", function () { return a" + s + "; });");
        break;
      case 5:
        open("with ({ g" + s + ": 'shadow', x: 1 }) {");
        line("T(" + label() + ", g" + s + ");");
        line("g" + s + " = 'inWith';");
        line("T(" + label() + ", typeof x);");
        close();
        line("T(" + label() + ", gr" + s + "());");
        break;
      case 6:
        line("run(" + label() + ", function () { 'use strict'; undeclared" + s + " = 1; });");
        line("T(" + label() + ", typeof undeclared" + s + ");");
        line("const c" + s + " = 1;");
        line("run(" + label() + ", function () { c" + s + " = 2; });");
        line("T(" + label() + ", c" + s + ");");
        break;
      default:
        line("T(" + label() + ", Object.getOwnPropertyDescriptor(globalThis, 'g" + s + "'));");
        line("T(" + label() + ", Object.getOwnPropertyDescriptor(globalThis, 'gr" + s + "').enumerable);");
        line("for (var gi" + s + " = 0; gi" + s + " < 3; gi" + s + "++) g" + s + " = gi" + s + ";");
        line("T(" + label() + ", gr" + s + "());");
        break;
    }
  }

  // Direct eval (var leaking into the function, strict isolation, completion values, random
  // expressions evaluated both directly and through eval), indirect eval and Function.
  void evals() {
    const std::string s = sfx();
    open("run(" + blockLabel() + ", function () {");
    line("var out = [];");
    line("var v0 = " + expr(1) + ", v1 = " + expr(1) + ";");
    vars_ = {"v0", "v1"};
    for (std::uint32_t i = 0, n = 2 + below(4); i < n; i++) {
      switch (below(12)) {
        case 9:
          line("try { (function () { let lx = 1; { eval('var lx = 2'); } })(); out.push('ok'); } catch (e) { out.push(errName(e)); }");
          break;
        case 10:
          line("out.push((function (a) { var r = (() => eval('arguments.length + this.t + a'))(); return r; }).call({ t: 1 }, 5, 6));");
          break;
        case 11:
          line("out.push((function () { try { throw 1; } catch (ce) { eval('var ce = 2; var cv = 3'); return [ce, cv]; } })());");
          break;
        case 0: {
          const std::string e = expr(2);
          line("try { out.push(show(" + e + ")); } catch (e) { out.push(errName(e)); }");
          line("try { out.push(show(eval(" + quote(e) + "))); } catch (e) { out.push(errName(e)); }");
          break;
        }
        case 1:
          line("eval('var ev" + std::to_string(i) + " = v0'); out.push(typeof ev" + std::to_string(i) + ");");
          break;
        case 2:
          line("out.push(eval(" + pick({"'1; if (true) { 2; }'", "'3; do { 4; break; } while (false)'",
                                        "'var z = 5'", "'let w = 6; w'", "'5; try { 6 } finally { 7 }'",
                                        "'8; switch (1) { case 1: }'", "'function q() {} 9'", "'\"s\"; ;'"}) +
               "));");
          break;
        case 3:
          line("out.push((0, eval)('typeof v0'), (0, eval)('this === globalThis'));");
          break;
        case 4:
          line("try { eval('" + pick({"a b", "let let = 1", "return 1", "break", "super.x", "new.target"}) +
               "'); out.push('ok'); } catch (e) { out.push(errName(e)); }");
          break;
        case 5:
          line("out.push(new Function('a', 'b', 'return a ' + '" + binop() + "' + ' b')(" + expr(1) + ", " +
               expr(1) + "));");
          break;
        case 6:
          line("out.push((function () { 'use strict'; eval('var sv = 1'); return typeof sv; })());");
          break;
        case 7:
          line("out.push(eval('(function (a) { arguments[0] = 2; return a; })(1)'));");
          break;
        default:
          line("(0, eval)('var ge" + s + std::to_string(i) + " = " + std::to_string(i) + "');");
          line("out.push(typeof ge" + s + std::to_string(i) + ", delete globalThis.ge" + s + std::to_string(i) +
               ");");
          break;
      }
    }
    line("return out;");
    close("});");
  }

  // ---- array built-ins ----
  // A literal list of mixed values, with holes when asked.
  std::string arrayItems(bool holes) {
    std::string s = "[";
    const auto n = below(7);
    for (std::uint32_t i = 0; i < n; i++) {
      if (i > 0) s += ", ";
      if (holes && chance(25)) continue;
      s += pick({"0", "1", "2", "3", "10", "-1", "-0", "NaN", "0.5", "'a'", "'b'", "'B'", "'10'", "undefined", "null",
                 "true", "[1, [2, [3]]]", "{ k: 1 }", "'\\u00e9'"});
    }
    // A hole at the end needs a comma of its own.
    if (n > 0 && s.back() == ' ') s += ",";
    return s + "]";
  }
  // The object an array block works on, as `raw`; `r` is what the methods see (a proxy over
  // `raw` whose traps log, or `raw` itself).
  void arrayReceiver() {
    switch (below(13)) {
      case 0: line("var raw = " + arrayItems(false) + ";"); break;
      case 1: line("var raw = " + arrayItems(true) + ";"); break;
      case 2:
        line("var raw = " + arrayItems(true) + "; raw[" + pick({"40", "5000", "70000"}) + "] = 'far';");
        break;
      case 3: line("var raw = " + arrayItems(true) + "; raw.length = " + pick({"30", "5000"}) + ";"); break;
      case 4: line("var raw = Object.freeze(" + arrayItems(true) + ");"); break;
      case 5: line("var raw = Object.seal(" + arrayItems(true) + ");"); break;
      case 6: line("var raw = Object.preventExtensions(" + arrayItems(true) + ");"); break;
      case 7:
        line("var raw = { length: " + pick({"3", "4", "'3'", "2.7", "-1", "0", "40"}) +
             ", 0: 'c', 1: 'a', 3: 'b' };");
        break;
      case 8:
        line("var raw = { get length() { TL.push('len'); return " + num(0, 4) + "; }, 0: 2, 1: 1, 2: 'x' };");
        break;
      case 9: line("var raw = Sub.from(" + arrayItems(true) + ");"); break;
      case 10: line("var raw = (function () { return arguments; })(3, 1, 'a');"); break;
      case 11:
        line("var raw = " + arrayItems(true) + "; Object.defineProperty(raw, " + num(0, 2) +
             ", { get() { TL.push('g'); return 'acc'; }, set(v) { TL.push('s'); }, configurable: " +
             pick({"true", "false"}) + " });");
        break;
      default:
        // An indexed element on a prototype shows through every hole below it.
        line(pick({"A[1] = 'P';", "Object.prototype[2] = 'Q';"}));
        line("var raw = " + arrayItems(true) + ";");
        break;
    }
    if (chance(30)) {
      line("var r = new Proxy(raw, { get(t, k, rc) { TL.push('get ' + kn(k)); return Reflect.get(t, k, rc); }, "
           "set(t, k, v, rc) { TL.push('set ' + kn(k)); return Reflect.set(t, k, v, rc); }, "
           "has(t, k) { TL.push('has ' + kn(k)); return Reflect.has(t, k); }, "
           "deleteProperty(t, k) { TL.push('del ' + kn(k)); return Reflect.deleteProperty(t, k); }, "
           "defineProperty(t, k, d) { TL.push('def ' + kn(k)); return Reflect.defineProperty(t, k, d); }, "
           "getOwnPropertyDescriptor(t, k) { TL.push('gopd ' + kn(k)); return Reflect.getOwnPropertyDescriptor(t, k); } });");
    } else {
      line("var r = raw;");
    }
  }
  std::string arrayIndex() { return pick({"0", "1", "-1", "2", "-2", "7", "1.5", "'1'", "NaN", "undefined", "-Infinity"}); }
  std::string arrayValue() { return pick({"1", "'a'", "undefined", "NaN", "-0", "'far'", "'P'", "null", "'c'"}); }
  // A callback that logs its calls and may change the receiver it is given while it runs.
  std::string arrayCallback(bool reducer) {
    const std::string mut =
        pick({"", "", "", "o[i + 1] = 'm';", "delete o[i + 1];", "o.length = 1;", "if (i === 0) A.push.call(o, 'p');",
              "if (i === 0) A.shift.call(o);", "A.pop.call(o);", "if (i === 1) Object.freeze(o);",
              "if (i === 1) throw new RangeError('cb');", "if (i === 0) A.unshift.call(o, 'u');"});
    if (reducer) {
      return "function (acc, v, i, o) { TL.push('r' + i); " + mut + " return " +
             pick({"acc + ',' + show(v)", "[acc, v]", "i"}) + "; }";
    }
    return "function (v, i, o) { TL.push('c' + i); " + mut + " return " +
           pick({"v", "i % 2", "v > 1", "show(v)", "[v, i]", "undefined", "v === 'a'"}) + "; }";
  }
  // A comparator and whether it is consistent for every pair of values it can meet. The order an
  // inconsistent comparator leaves is the engine's own choice, so its result is only compared
  // once put back into a fixed order.
  std::pair<std::string, bool> arrayComparator() {
    switch (below(10)) {
      case 0: return {"undefined", true};
      case 1: return {"function (a, b) { return show(a) < show(b) ? -1 : show(a) > show(b) ? 1 : 0; }", true};
      // Equal lengths keep their order: the sort is stable.
      case 2: return {"function (a, b) { return show(a).length - show(b).length; }", true};
      // Changes the list while it sorts, the same way on every call and out of sight of the logs
      // (how often a comparator is called is the engine's choice).
      case 3:
        return {"function (a, b) { raw.length = " + num(0, 3) + "; raw[50] = 'w'; return show(b).length - show(a).length; }", true};
      case 4: return {"function () { throw new EvalError('cmp'); }", true};
      case 5: return {pick({"function () { return 1; }", "function () { return -1; }", "function () { return NaN; }"}), false};
      case 6: return {"function (a, b) { return a < b; }", false};
      case 7: return {"function (a, b) { return a - b; }", false};
      case 8: return {"function (a, b) { return { valueOf() { return show(a) < show(b) ? 1 : -1; } }; }", false};
      default: return {"1", true};
    }
  }
  std::string arrayOp() {
    const std::string cb = arrayCallback(false);
    switch (below(40)) {
      case 0: return "A.at.call(r, " + arrayIndex() + ")";
      case 1: return "A.concat.call(r, [9, , 8], 'x', { length: 2, 0: 's', [Symbol.isConcatSpreadable]: true }, r)";
      case 2: return "A.copyWithin.call(r, " + arrayIndex() + ", " + arrayIndex() + ", " + arrayIndex() + ")";
      case 3: return "[...A.entries.call(r)]";
      case 4: return "[A.keys.call(r).next(), [...A.keys.call(r)]]";
      case 5: return "[...A.values.call(r)]";
      case 6: return "A." + pick({"every", "some", "filter", "forEach", "map", "flatMap"}) + ".call(r, " + cb + ")";
      case 7: return "A." + pick({"find", "findIndex", "findLast", "findLastIndex"}) + ".call(r, " + cb + ")";
      case 8: return "A.fill.call(r, 'f', " + arrayIndex() + ", " + arrayIndex() + ")";
      case 9: return "A.flat.call(r, " + pick({"undefined", "0", "1", "Infinity", "-1", "'2'"}) + ")";
      case 10:
        return "A." + pick({"includes", "indexOf", "lastIndexOf"}) + ".call(r, " + arrayValue() +
               (chance(40) ? ", " + arrayIndex() : "") + ")";
      case 11:
        return "A.join.call(r, " +
               pick({"undefined", "'-'", "''", "null", "{ toString() { TL.push('sep'); return '+'; } }"}) + ")";
      case 12: return "[A.pop.call(r), A.pop.call(r)]";
      case 13: return "A.push.call(r, 'p', 'q')";
      case 14: return "[A.shift.call(r), A.shift.call(r)]";
      case 15: return "A.unshift.call(r, 'u', 'v')";
      case 16: return "A.reverse.call(r)";
      case 17:
        return "A." + pick({"reduce", "reduceRight"}) + ".call(r, " + arrayCallback(true) + (chance(50) ? ", 'i'" : "") +
               ")";
      case 18: return "A.slice.call(r, " + arrayIndex() + ", " + arrayIndex() + ")";
      case 19:
      case 20: {
        const auto [cmp, consistent] = arrayComparator();
        const std::string m = pick({"sort", "toSorted"});
        std::string call = "A." + m + ".call(r, " + cmp + ")";
        // The engine's own order, put back into a fixed one (a sort in place returns the receiver,
        // so the operations that follow see the fixed order too).
        if (!consistent) call = "canon(" + call + ")";
        if (m != "sort") return call;
        // A write-back that fails midway (a frozen or sealed receiver, a setter that drops the
        // value) leaves the receiver in a state that shows the engine's order.
        if (!consistent) call = "(plainWritable(raw) ? " + call + " : 'not writable')";
        return shortSortGuard(call);
      }
      case 21: return "A.splice.call(r, " + arrayIndex() + ", " + pick({"0", "1", "2", "undefined", "-1"}) + ", 'i1', 'i2')";
      case 22: return "A.splice.call(r, " + arrayIndex() + ")";
      case 23: return "A.toLocaleString.call(r)";
      case 24: return "A.toReversed.call(r)";
      case 25: return "A.toSpliced.call(r, " + arrayIndex() + ", " + pick({"0", "1", "5"}) + ", 'n')";
      case 26: return "A.with.call(r, " + arrayIndex() + ", 'w')";
      case 27: return "A.toString.call(r)";
      case 28: return "Array.from(r" + (chance(50) ? ", " + cb : std::string()) + ")";
      case 29: return "[Sub.from(r) instanceof Sub, Sub.of(1, 2) instanceof Sub, Array.of(...A.slice.call(r, 0, 3))]";
      case 30: return "[...r]";
      case 31:
        return "(function () { var out = []; for (var x of r) { out.push(x); " +
               pick({"", "A.push.call(raw, 'it');", "raw.length = 1;", "A.shift.call(raw);"}) +
               " if (out.length > 20) break; } return out; })()";
      case 32: {
        // Methods that make a new array through the receiver's constructor.
        const std::string m = pick({"map", "filter", "slice", "splice", "concat", "flat", "flatMap"});
        const std::string args = m == "map" || m == "filter" || m == "flatMap" ? cb : "0";
        return "(function () { var x = A." + m + ".call(r, " + args +
               "); return [Array.isArray(x), x instanceof Sub, x.constructor === Array]; })()";
      }
      case 33: return "[Array.isArray(r), A.indexOf.call(r, 'far'), A.lastIndexOf.call(r, undefined)]";
      case 34: return "A.includes.call(r, undefined)";
      case 35:
        // Stops at the first done: node reads the length again on each later call, where a
        // finished iterator has let go of its target.
        return "(function () { var it = A." + pick({"values", "keys", "entries"}) +
               ".call(r); var out = []; for (var k = 0; k < 3; k++) { var x = it.next(); out.push(x); if (x.done) break; " +
               pick({"A.push.call(raw, k);", "raw.length = 0;", "A.unshift.call(raw, 'h');", ""}) + " } return out; })()";
      case 37: return "Array.from({ length: " + num(0, 4) + " }, function (v, i) { TL.push('a' + i); return i * i; })";
      case 38: return "A.fill.call(r, " + arrayValue() + ")";
      default: return shortSortGuard("A.sort.call(r)");
    }
  }
  // node returns from a sort in place of fewer than two elements without reading or writing them
  // back (so a frozen one-element array does not throw); such receivers are left out of the run.
  static std::string shortSortGuard(const std::string& call) { return "(raw.length >= 2 ? " + call + " : 'short')"; }
  // Array built-ins over one receiver: holey, sparse with a large index, frozen, sealed, not
  // extensible, array-like, an arguments object, a subclass's instance, with an accessor element or
  // an indexed prototype element, alone or behind a proxy whose traps log; each operation prints its
  // result and the log of what it touched.
  void arrays() {
    open("run(" + blockLabel() + ", function () {");
    line("var A = Array.prototype;");
    line("class Sub extends Array {}");
    open("try {");
    arrayReceiver();
    for (std::uint32_t i = 0, m = 3 + below(6); i < m; i++) line("OP(" + label() + ", function () { return " + arrayOp() + "; });");
    line("OP(" + label() + ", function () { var ks = Object.keys(raw); return [r, ks.length, ks.slice(-3)]; });");
    close();
    line("finally { delete A[1]; delete Object.prototype[2]; }");
    line("return 'done';");
    close("});");
  }

  // An iterable that logs next and return; loops that leave early, spread, Array.from, and the
  // array iterator replaced and restored.
  void iteration() {
    open("run(" + blockLabel() + ", function () {");
    line("var log = [];");
    const std::string n = num(0, 4);
    open("var it = { [Symbol.iterator]() {");
    line("var i = 0;");
    open("return {");
    line("next: function () { log.push('n' + i); " +
         pick({"return { value: i, done: i++ >= " + n + " };", "return { value: i, done: i++ >= " + n + " };",
               "if (i > " + n + ") return 1; return { value: i++, done: false };",
               "return { get value() { log.push('v'); return i; }, get done() { log.push('d'); return i++ >= " + n +
                   "; } };"}) +
         " },");
    line(pick({"return: function (v) { log.push('r'); return {}; },", "return: function (v) { log.push('r'); return 1; },",
               "return: function () { log.push('r'); throw new RangeError('r'); },", "",
               "return: null,"}));
    close("};");
    close("} };");
    for (std::uint32_t i = 0, m = 2 + below(4); i < m; i++) {
      std::string op;
      switch (below(10)) {
        case 0: op = "for (var x of it) { log.push(x); if (x === " + num(0, 3) + ") break; }"; break;
        case 1: op = "for (var x of it) { log.push(x); if (x === " + num(0, 3) + ") throw new TypeError('b'); }"; break;
        case 2: op = "log.push([...it]);"; break;
        case 3: op = "log.push(Math.max(...it, -1));"; break;
        case 4: op = "log.push(Array.from(it, function (x) { return x * 2; }));"; break;
        case 5: op = "var [a, b] = it; log.push(a, b);"; break;
        case 6: op = "var [, ...r] = it; log.push(r);"; break;
        case 7: op = "log.push((function () { for (var x of it) return x; })());"; break;
        case 8: op = "var m = new Map([[1, 'a'], [2, 'b']]); for (var [k, v] of m) { log.push(k + v); m.delete(2); }"; break;
        default:
          op = "var saved = Array.prototype[Symbol.iterator]; try { Array.prototype[Symbol.iterator] = function* () "
               "{ yield 'patched'; }; log.push([...[1, 2]]); } finally { Array.prototype[Symbol.iterator] = saved; } "
               "log.push([...[1, 2]]);";
          break;
      }
      line("try { " + op + " } catch (e) { log.push(errName(e)); }");
    }
    line("return log;");
    close("});");
  }

  // Array and object patterns with defaults, holes, rest, nesting and computed keys, in
  // declarations, assignments and parameters; object spread and rest.
  void destructuring() {
    open("run(" + blockLabel() + ", function () {");
    line("var out = [];");
    for (std::uint32_t i = 0, m = 2 + below(5); i < m; i++) {
      const std::string src = pick({"[1, , 3]", "[]", "'xy'", "[[1, 2], { a: 3 }]", "{ a: 1, b: { c: 2 } }", "null",
                                    "undefined", "{ a: undefined, length: 2 }", "[undefined, null]",
                                    "{ 0: 'z', 1: 'w', length: 2 }", "new Set([5, 6])"});
      std::string op;
      switch (below(9)) {
        case 0: op = "var [a = 'da', b = out.length, ...c] = " + src + "; out.push(a, b, c);"; break;
        case 1: op = "var { a, b: { c } = { c: 'dc' }, ...r } = " + src + "; out.push(a, c, r);"; break;
        case 2: op = "var { length: n, [0]: z = 'd0' } = " + src + "; out.push(n, z);"; break;
        case 3: op = "var a, b; [a, [b] = ['db']] = " + src + "; out.push(a, b);"; break;
        case 4: op = "var a, r; ({ a = 'd', ...r } = " + src + "); out.push(a, r);"; break;
        case 5: op = "out.push((function ({ a } = {}, [b] = [], ...rest) { return [a, b, rest.length]; })(" + src + "));"; break;
        case 6: op = "var o = { ...(" + src + "), x: 1 }; out.push(o);"; break;
        case 7: op = "var [[x] = [1]] = [" + src + "]; out.push(x);"; break;
        default: op = "var s = {}; [s.a, s['b']] = " + src + "; out.push(s);"; break;
      }
      line("try { " + op + " } catch (e) { out.push(errName(e)); }");
    }
    line("return out;");
    close("});");
  }

  // A base class and a derived one with fields, private fields, methods, accessors and statics,
  // super calls and property reads, new.target, brand checks and the construction errors.
  void classes() {
    open("run(" + blockLabel() + ", function () {");
    line("var log = [];");
    open("class A {");
    line("#p = " + expr(1) + ";");
    if (chance(50)) line("f = this.#p;");
    if (chance(40)) line("static #s = 's';");
    if (chance(40)) line("static sf = 'sf';");
    line("#m() { return 'm' + this.#p; }");
    if (chance(50)) line("get #g() { return 'g'; } set #g(v) { log.push('set#g'); }");
    open("constructor(x) {");
    line("log.push('A', typeof new.target, new.target === A);");
    line("this.x = x;");
    close();
    line("get v() { return this.#p; }");
    line("set v(w) { this.#p = w; }");
    line("m() { return this.#m(); }");
    line("static has(o) { return #p in o; }");
    line("static read(o) { return o.#p; }");
    line("static sm() { return 'As' + this.name; }");
    if (chance(40)) line("static { log.push('static block', this.name); }");
    if (chance(30)) line("[" + pick({"'comp'", "Symbol.iterator", "1 + 1"}) + "]() { return 'computed'; }");
    close();
    open("class B extends " + pick({"A", "A", "A", "(function () { return A; })()", "null", "Object"}) + " {");
    line("#q = 'q';");
    line("y = " + pick({"this.x", "1", "super.v"}) + ";");
    open("constructor(" + pick({"", "a", "...args"}) + ") {");
    line(pick({"super(1);", "super(1);", "super(...arguments);", "", "super(1); super(2);",
               "log.push('before'); super();", "return { own: 1 };", "super(1); return 5;"}));
    line("log.push('B', new.target === B);");
    close();
    line("m() { return super.m ? 'B' + super.m() : 'Bnone'; }");
    line("static sm() { return super.sm() + 'B'; }");
    line("get q() { return this.#q; }");
    close();
    for (std::uint32_t i = 0, m = 3 + below(4); i < m; i++) {
      line("try { log.push(show(" +
           pick({"new B()", "new B().m()", "B.sm()", "A.has(new B())", "A.has({})", "A.read(new A(2))",
                 "A.read({})", "new A(3).v", "(function () { var a = new A(1); a.v = 9; return a.v; })()",
                 "new A(1).m.call({})", "B()", "new B().q", "Object.getOwnPropertyDescriptor(A.prototype, 'v').set.call({}, 1)",
                 "Object.keys(new B())", "Object.getOwnPropertyNames(A.prototype)", "A.sf", "typeof A",
                 "Reflect.construct(A, [5], B).x", "new (class extends B {})().m()",
                 "(function () { class C { static #sm() { return 'sm'; } static call() { return C.#sm(); } } return C.call(); })()",
                 "(function () { class O { #x = 1; static make() { return class I { read(o) { return o.#x; } }; } } "
                 "return new (O.make())().read(new O()); })()",
                 "(function () { var o = { __proto__: { set p(v) { log.push('protoset'); } }, m() { super.p = 3; "
                 "return Object.keys(this); } }; return o.m(); })()",
                 "(function () { class S { static get g() { return this.name; } } class U extends S {} return U.g; })()",
                 "(class { static #p = 1; static has(o) { return #p in o; } }).has(class {})",
                 "(function () { class P { #v = 0; inc() { return ++this.#v + this.#v++; } } return new P().inc(); })()"}) +
           ")); } catch (e) { log.push(errName(e)); }");
    }
    line("return log;");
    close("});");
  }

  // Generators driven by next, return and throw in a random order, with try/finally, yield*
  // over another generator, and re-entry.
  void generators() {
    open("run(" + blockLabel() + ", function () {");
    line("var log = [];");
    line("function* inner() { try { var r = yield 'i1'; log.push('inner got ' + r); yield 'i2'; } finally { log.push('inner fin'); } return 'iret'; }");
    open("function* g(a) {");
    line("log.push('start', a);");
    open("try {");
    line("var x = yield a;");
    line("log.push('x', x);");
    line(pick({"var y = yield* inner();", "var y = yield* [1, 2];", "var y = yield yield 'twice';",
               "for (var i = 0; i < 2; i++) yield i;", "var y = yield* 'ab';"}));
    line("log.push('y', typeof y === 'undefined' ? 'u' : y);");
    line(pick({"return 'done';", "throw new SyntaxError('g');", "yield 'last';", "it.next();"}));
    close();
    open(pick({"catch (e) {", "finally {"}));
    line("log.push('fin');");
    if (chance(30)) line("yield 'in finally';");
    close();
    close();
    line("var it = g(" + num(0, 9) + ");");
    for (std::uint32_t i = 0, m = 3 + below(6); i < m; i++) {
      line("try { log.push(show(" +
           pick({"it.next()", "it.next()", "it.next('s')", "it.return('r')", "it.throw(new EvalError('t'))",
                 "[...g(1)]", "it[Symbol.iterator]() === it", "Object.prototype.toString.call(it)",
                 "Object.getPrototypeOf(g) === Object.getPrototypeOf(function* () {})", "g.prototype === Object.getPrototypeOf(it)",
                 "new g()", "({ *gm() { yield* [7, 8]; } }).gm().next()",
                 "(function () { class K { *[Symbol.iterator]() { yield 1; yield 2; } } return [...new K()]; })()",
                 "(function () { var r = []; var gi = g(2); for (var v of gi) { r.push(v); if (r.length > 3) break; } "
                 "return r.concat(show(gi.next())); })()",
                 "(function* () { var [a = yield 'dflt'] = []; return a; })().next()",
                 "(function () { var d = (function* () { yield* { [Symbol.iterator]() { return { next() { return { done: "
                 "false, value: 1 }; }, return() { log.push('dret'); return {}; } }; } }; })(); d.next(); "
                 "return d.throw(1); })()",
                 "(function () { var d = (function* () { try { yield 1; } finally { return 'fr'; } })(); d.next(); "
                 "return [show(d.return(2)), show(d.next())]; })()"}) +
           ")); } catch (e) { log.push(errName(e)); }");
    }
    line("return log;");
    close("});");
  }

  // A proxy whose traps log their calls and either forward through Reflect or answer fixed
  // values (some breaking the invariants), put through the object operations.
  void proxies() {
    open("run(" + blockLabel() + ", function () {");
    line("var log = [];");
    line(pick({"var target = { a: 1, b: 2 };", "var target = [1, 2];", "var target = function f(a) { 'use strict'; return a; };",
               "var target = Object.freeze({ a: 1 });"}));
    if (chance(40)) line("Object.defineProperty(target, 'c', { value: 3, configurable: false });");
    open("var handler = {");
    const char* traps[] = {"get", "set", "has", "deleteProperty", "ownKeys", "getOwnPropertyDescriptor",
                           "defineProperty", "getPrototypeOf", "setPrototypeOf", "isExtensible",
                           "preventExtensions", "apply", "construct"};
    for (const char* t : traps) {
      if (!chance(60)) continue;
      const std::string name = t;
      std::string fixed;
      if (name == "get") fixed = pick({"'fixed'", "undefined", "4"});
      else if (name == "set" || name == "has" || name == "deleteProperty" || name == "defineProperty" ||
               name == "setPrototypeOf" || name == "isExtensible" || name == "preventExtensions")
        fixed = pick({"true", "false", "0"});
      else if (name == "ownKeys") fixed = pick({"['a', 'z']", "['a', 'a']", "[1]", "[]", "['c']"});
      else if (name == "getOwnPropertyDescriptor")
        fixed = pick({"undefined", "({ value: 'd', configurable: true })", "({ value: 'd', configurable: false })", "5"});
      else if (name == "getPrototypeOf") fixed = pick({"null", "Array.prototype", "1"});
      else if (name == "apply") fixed = pick({"'applied'", "args.length"});
      else fixed = pick({"({ constructed: true })", "1"});
      const bool forward = chance(50);
      std::string params = "t, k, v, r";
      if (name == "apply") params = "t, th, args";
      if (name == "construct") params = "t, args, nt";
      line(name + "(" + params + ") { log.push('" + name + "' + (typeof k === 'string' ? ' ' + k : '')); return " +
           (forward ? "Reflect." + name + "(...arguments)" : fixed) + "; },");
    }
    close("};");
    line(pick({"var p = new Proxy(target, handler);", "var p = new Proxy(target, handler);",
               "var rp = Proxy.revocable(target, handler); var p = rp.proxy; rp.revoke();",
               "var p = new Proxy(new Proxy(target, handler), {});"}));
    for (std::uint32_t i = 0, m = 3 + below(6); i < m; i++) {
      line("try { log.push(show(" +
           pick({"p.a", "p.c", "p[0]", "'a' in p", "'c' in p", "delete p.a", "delete p.c", "Object.keys(p)",
                 "Object.getOwnPropertyNames(p)",
                 "({ ...p })", "(p.z = 1)", "Reflect.set(p, 'c', 9)", "Object.defineProperty(p, 'q', { value: 1 }) === p",
                 "Object.getPrototypeOf(p) === Object.prototype", "Object.isExtensible(p)",
                 "Object.preventExtensions(p) === p", "p(7)", "new p(8)", "Object.getOwnPropertyDescriptor(p, 'c')",
                 "Reflect.ownKeys(p)", "Array.isArray(p)", "typeof p", "Object.setPrototypeOf(p, null) === p",
                 "Object.assign({}, p)", "JSON.stringify(p)", "p.hasOwnProperty('a')",
                 "Object.create(p).a", "'a' in Object.create(p)", "(Object.create(p).z = 5)",
                 "Reflect.get(p, 'a', { r: 1 })",
                 "(function () { class X extends p {} return typeof new X(); })()", "Function.prototype.call.call(p, 1, 2)",
                 "Object.entries(p)", "[...Object.keys(p), ...'ab']"}) +
           ")); } catch (e) { log.push(errName(e)); }");
    }
    line("return log;");
    close("});");
  }

  // Arguments objects: mapped and unmapped, aliasing through stores, delete, defineProperty and
  // freeze, forwarding, spreading, and arrows that see the outer arguments.
  void arguments() {
    open("run(" + blockLabel() + ", function () {");
    const std::string extra = pick({"", "", ", c = 'dc'", ", ...rest"});
    open("function f(a, b" + extra + ") {");
    if (extra.empty() && chance(30)) line("'use strict';");
    for (std::uint32_t i = 0, m = 1 + below(4); i < m; i++) {
      line(pick({"arguments[0] = 'A0';", "a = 'a';", "b = 'b';", "delete arguments[1];", "delete arguments[0];",
                 "Object.defineProperty(arguments, '0', { value: 'D0' });",
                 "Object.defineProperty(arguments, '1', { writable: false });",
                 "Object.defineProperty(arguments, '0', { get: function () { return 'G'; } });",
                 "Object.freeze(arguments);", "arguments.length = 1;", "arguments[5] = 'x';",
                 "var copy = Array.prototype.slice.call(arguments);", "arguments[1] = 'A1';"}));
    }
    line("return [a, b, arguments[0], arguments[1], arguments.length, Object.keys(arguments), " +
         pick({"[...arguments]", "(() => arguments.length)()", "typeof arguments.callee", "g.apply(null, arguments)",
               "Object.prototype.toString.call(arguments)", "JSON.stringify(arguments)"}) +
         "];");
    close();
    line("function g() { return arguments.length + ':' + Array.prototype.join.call(arguments); }");
    line("var out = [];");
    for (std::uint32_t i = 0, m = 2 + below(3); i < m; i++) {
      line("try { out.push(" + pick({"f()", "f(1)", "f(1, 2)", "f(1, 2, 3)", "f.call(null, 'c')", "f.apply(null, [1, , 3])",
                                      "f(...'xyz')"}) +
           "); } catch (e) { out.push(errName(e)); }");
    }
    line("return out;");
    close("});");
  }

  // Elements: holes, out-of-range and negative indexes, length writes, array-likes, strings.
  void elements() {
    open("run(" + blockLabel() + ", function () {");
    line("var a = " + pick({"[1, 2, 3]", "[1, , 3]", "[]", "new Array(3)", "[1.5, 'x', {}]", "Array(2).fill(0)"}) + ";");
    line("var out = [];");
    open("for (var i = -1; i < " + num(2, 6) + "; i++) {");
    line(pick({"out.push(a[i]);", "a[i] = i;", "out.push(i in a);", "if (i % 2) delete a[i];", "a.length = i < 0 ? 0 : i;",
               "out.push('xyz'[i]);", "a.push(i);", "out.push(a.indexOf(i));"}));
    line(pick({"out.push(a.length);", "out.push(a[i + 1]);", "", "Object.defineProperty(a, 1, { value: 'ro', writable: false, configurable: true });"}));
    close();
    line("out.push(a, Object.keys(a));");
    line("return out;");
    close("});");
  }

  // Control flow that crosses finally blocks, labels and switch cases; closures made in loops;
  // tagged templates (one object per site); optional calls; numbers printed through String.
  void control() {
    open("run(" + blockLabel() + ", function () {");
    line("var out = [];");
    for (std::uint32_t i = 0, m = 2 + below(5); i < m; i++) {
      std::string op;
      switch (below(11)) {
        case 0:
          op = "out.push((function () { for (var i = 0; i < 3; i++) { try { " +
               pick({"return i;", "break;", "continue;", "throw i;"}) + " } finally { " +
               pick({"out.push('f' + i);", "if (i === 1) return 'fin';", "break;", "continue;"}) +
               " } } return 'end'; })());";
          break;
        case 1:
          op = "var fs = []; for (let i = 0; i < 3; i++) { fs.push(function () { return i; }); " +
               pick({"i++;", "", "continue;"}) + " } out.push(fs.map(function (f) { return f(); }));";
          break;
        case 2:
          op = "var fs = []; for (var i = 0; i < 3; i++) { let j = i; fs.push(() => j + i); } "
               "out.push(fs.map(function (f) { return f(); }));";
          break;
        case 3:
          op = "function tag(s) { return s; } var seen = []; for (var i = 0; i < 2; i++) seen.push(tag`a${i}b`); "
               "out.push(seen[0] === seen[1], seen[0].raw, Object.isFrozen(seen[0]), tag`x` === tag`x`);";
          break;
        case 4:
          op = "switch (" + num(0, 3) + ") { case 0: out.push(0); case 1: { let z = 1; out.push(z); } case 2: out.push(2); "
               "break; default: out.push('d'); }";
          break;
        case 5:
          op = "var o = " + pick({"{ m() { return 'm'; } }", "{}", "null", "{ m: 1 }"}) +
               "; out.push(o?.m?.(), o?.m, delete o?.m);";
          break;
        case 6:
          op = "out.push([" + pick({"0.1 + 0.2", "1 / 3", "123e-20", "-1e-7", "2 ** 53 + 1", "1e21 - 1", "0.000001",
                                   "5e-324", "-0 + ''", "(255).toString(16)", "(0.5).toFixed(0)", "1.5e300 * 1e10",
                                   "(-1.5).toFixed(1)", "Number('0x1f')", "parseFloat('1e1000')",
                                   "(123.456).toPrecision(4)", "(1e-7).toString()", "Math.round(-0.5)"}) +
               "].map(show));";
          break;
        case 7:
          op = "outer: for (var x of [1, 2, 3]) { for (var y of { [Symbol.iterator]() { var n = 0; return { next() { "
               "return { value: n, done: n++ > 2 }; }, return() { out.push('ret'); return {}; } }; } }) { "
               "if (y === 1) " + pick({"continue outer;", "break outer;", "break;", "continue;"}) + " out.push(x * 10 + y); } }";
          break;
        case 8:
          op = "var k = 0; do { k++; if (k === 2) continue; out.push(k); } while (k < " + num(1, 4) + ");";
          break;
        case 9:
          op = "out.push((function () { try { throw new Error('x'); } catch ({ message }) { return message; } })());";
          break;
        default:
          op = "var s = ''; for (var ch of 'a\\ud83d\\ude00b') s += ch.length; out.push(s, 'a\\ud83d\\ude00b'.length, "
               "[...'\\ud800x'].length, '\\u00e9'.charCodeAt(0), String.fromCharCode(0xd83d, 0xde00).codePointAt(0));";
          break;
      }
      line("try { " + op + " } catch (e) { out.push(errName(e)); }");
    }
    line("return out;");
    close("});");
  }

  // Keyed reads and writes through one site with keys of every kind (names, indexes, numbers,
  // symbols, strings that look like numbers), on objects, arrays and strings.
  void keyed() {
    open("run(" + blockLabel() + ", function () {");
    line("var sym = Symbol('s');");
    line("var keys = ['a', 'b', 0, '0', 1.5, '1.5', -0, sym, 'length', '01', 4294967295, " +
         pick({"'x'", "2", "NaN", "'__proto__'"}) + "];");
    line("var objs = [{ a: 1, [sym]: 's' }, [1, 2, 3], 'str', { 0: 'z', b: 2 }, Object.create({ a: 'inh' }), " +
         pick({"new Map()", "function f() {}", "Object.freeze([9])", "{ get a() { return 'acc'; } }"}) + "];");
    line("var out = [];");
    open("for (var i = 0; i < " + num(8, 30) + "; i++) {");
    line("var o = objs[i % objs.length], k = keys[(i * " + num(1, 7) + ") % keys.length];");
    line(pick({"try { out.push(o[k]); } catch (e) { out.push(errName(e)); }",
               "try { o[k] = i; out.push(o[k]); } catch (e) { out.push(errName(e)); }",
               "try { out.push(k in Object(o)); } catch (e) { out.push(errName(e)); }",
               "try { out.push(delete o[k], o[k]); } catch (e) { out.push(errName(e)); }",
               "try { out.push(Object.prototype.hasOwnProperty.call(o, k)); } catch (e) { out.push(errName(e)); }"}));
    close();
    line("out.push(objs.map(function (o) { return typeof o === 'string' ? o : Object.keys(o); }));");
    line("return out;");
    close("});");
  }

  Choices& c_;
  std::string out_;
  int indent_ = 0;
  int block_ = 0;
  int sub_ = 0;
  std::vector<std::string> vars_;
  std::vector<std::string> fns_;
  // Loop counters and bindings: read by expressions, never assigned (a loop stays bounded).
  std::vector<std::string> fixed_;
};

}  // namespace

std::string Generate(Choices& c, int blocks) { return Gen(c).Program(blocks); }

}  // namespace zolt::conformance::progfuzz
