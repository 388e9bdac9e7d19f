// The Symbol-keyed methods of RegExp.prototype (match, matchAll, replace, search, split), the
// RegExp String Iterator and GetSubstitution. Each method runs the standard's protocol over
// RegExpExec; an unchanged RegExp (its shape the fresh one, the prototype's methods and getters
// the built-in ones) is matched directly, without exec result arrays.
#include <algorithm>
#include <cmath>

#include "zolt/engine/builtin_regexp.h"

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/operators.h"
#include "zolt/object/species.h"

namespace zolt::engine {

using object::Object;

namespace {

base::Result<Value> regexpSymbolMatch(Realm& realm, Value self, std::span<const Value> args);

base::Error notObject(RealmState& rs, const char* method) {
  return rs.obj->NewError(object::KindTypeError,
                          "RegExp.prototype.%s called on incompatible receiver %s",
                          {method, DisplayString(object::Undefined())});
}

base::Result<Value> getNamed(RealmState& rs, Value o, const char* name) {
  return asObject(o)->Get(*rs.obj, builtinKey(name), o);
}

// The flags text of rx read through its "flags" property.
base::Result<std::string> flagsText(RealmState& rs, Value rx) {
  auto f = getNamed(rs, rx, "flags");
  if (!f) return std::unexpected(f.error());
  auto s = object::ToString(*rs.obj, *f);
  if (!s) return std::unexpected(s.error());
  return (*s)->HostString();
}

std::int64_t advanceStringIndex(String* s, std::int64_t i, bool unicode) {
  if (!unicode || i + 1 >= s->Len()) return i + 1;
  const char16_t a = s->At(std::int32_t(i)), b = s->At(std::int32_t(i + 1));
  if (a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) return i + 2;
  return i + 1;
}

// After an empty match of the generic protocol: lastIndex moves one character on.
base::Status stepPastEmpty(RealmState& rs, Value rx, String* s, bool unicode) {
  auto li = getLastIndex(rs, rx);
  if (!li) return std::unexpected(li.error());
  return setLastIndex(rs, rx, double(advanceStringIndex(s, *li, unicode)));
}

// ToString of result[key].
base::Result<String*> resultString(RealmState& rs, Value result, PropertyKey key) {
  auto v = asObject(result)->Get(*rs.obj, key, result);
  if (!v) return std::unexpected(v.error());
  return object::ToString(*rs.obj, *v);
}

PropertyKey indexKey(std::uint32_t i) { return object::IndexKey(i); }

// Every match of a global pristine RegExp from 0, their slot lists one after the other in
// `out`, 2 × ngroups positions each (lastIndex ends at 0).
base::Status allMatches(RealmState& rs, Value rx, RegExpData* d, String* s,
                        std::vector<std::int32_t>& out) {
  const CompiledRegExp& c = d->c;
  reSubject subj;
  initSubject(subj, s, *c);
  const bool sticky = c->flags.sticky, unicode = c->flags.unicode;
  const auto stride = std::size_t(2 * c->ngroups());
  std::int32_t pos = 0;
  std::size_t count = 0;
  std::vector<std::int32_t>& slots = regexpState(rs).scratch;
  auto whole = findAllLinear(rs, *c, subj, out);
  if (whole && !*whole) whole = findAllNat(rs, *c, subj, out);
  if (!whole) return std::unexpected(whole.error());
  if (*whole) {
    if (!out.empty()) noteMatch(rs, d, s, -out[out.size() - stride] - 2);
    return setLastIndex(rs, rx, 0);
  }
  while (pos <= s->Len()) {
    auto m = matchAt(rs, *c, subj, pos, sticky, slots);
    if (!m) return std::unexpected(m.error());
    if (!*m) break;
    slots.resize(stride, -1);
    out.insert(out.end(), slots.begin(), slots.end());
    count++;
    pos = slots[1] == slots[0] ? advanceIndex(subj, slots[1], unicode) : slots[1];
    if ((count & 1023) == 0 && interruptPending(rs)) return std::unexpected(interruptError(rs));
  }
  if (count > 0) noteMatch(rs, d, s, -out[out.size() - stride] - 2);
  return setLastIndex(rs, rx, 0);
}

// ---- match ----

base::Result<Value> regexpSymbolMatch(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) return std::unexpected(notObject(rs, "[Symbol.match]"));
  auto str = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  if (RegExpData* d = pristineRegExp(rs, self)) {
    if (!d->c->flags.global) return regexpExec(rs, self, s.Get());
    if (auto st = setLastIndex(rs, self, 0); !st) return std::unexpected(st.error());
    std::vector<std::int32_t> ms;
    if (auto st = allMatches(rs, self, d, s.Get(), ms); !st) return std::unexpected(st.error());
    if (ms.empty()) return object::Null();
    const auto stride = std::size_t(2 * d->c->ngroups());
    gc::RootedVector<Value> pieces(rs.heap);
    pieces.reserve(ms.size() / stride);
    for (std::size_t i = 0; i < ms.size(); i += stride) {
      pieces.push_back(object::StringValue(s.Get()->Substring(rs.heap, ms[i], ms[i + 1])));
    }
    return object::ObjectValue(newArrayCopy(rs, {pieces.data(), pieces.size()}));
  }
  auto flags = flagsText(rs, self);
  if (!flags) return std::unexpected(flags.error());
  if (flags->find('g') == std::string::npos) return regexpExec(rs, self, s.Get());
  const bool unicode = flags->find_first_of("uv") != std::string::npos;
  if (auto st = setLastIndex(rs, self, 0); !st) return std::unexpected(st.error());
  gc::Rooted<Value> a(rs.heap, object::ObjectValue(rs.obj->NewArray()));
  std::uint32_t n = 0;
  for (;;) {
    auto result = regexpExec(rs, self, s.Get());
    if (!result) return result;
    if (object::IsNull(*result)) return n == 0 ? object::Null() : a.Get();
    auto m = resultString(rs, *result, indexKey(0));
    if (!m) return std::unexpected(m.error());
    auto ok = asObject(a.Get())->CreateDataProperty(*rs.obj, indexKey(n), object::StringValue(*m));
    if (!ok) return std::unexpected(ok.error());
    n++;
    if ((*m)->Len() == 0) {
      if (auto st = stepPastEmpty(rs, self, s.Get(), unicode); !st) {
        return std::unexpected(st.error());
      }
    }
  }
}

// ---- search ----

base::Result<Value> regexpSymbolSearch(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) return std::unexpected(notObject(rs, "[Symbol.search]"));
  auto str = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  auto prev = getNamed(rs, self, "lastIndex");
  if (!prev) return std::unexpected(prev.error());
  gc::Rooted<Value> previous(rs.heap, *prev);
  if (!object::SameValue(previous.Get(), object::NumberValue(0))) {
    if (auto st = setLastIndex(rs, self, 0); !st) return std::unexpected(st.error());
  }
  auto result = regexpExec(rs, self, s.Get());
  if (!result) return result;
  gc::Rooted<Value> res(rs.heap, *result);
  auto cur = getNamed(rs, self, "lastIndex");
  if (!cur) return std::unexpected(cur.error());
  if (!object::SameValue(*cur, previous.Get())) {
    auto ok = asObject(self)->Set(*rs.obj, builtinKey("lastIndex"), previous.Get(), self);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) {
      return std::unexpected(rs.obj->NewError(object::KindTypeError,
                                              "Cannot assign to read only property 'lastIndex'"));
    }
  }
  if (object::IsNull(res.Get())) return object::NumberValue(-1);
  return getNamed(rs, res.Get(), "index");
}

// ---- replace ----

// One match of the protocol: the matched text, its position, its captures and groups.
base::Result<Value> callReplacer(RealmState& rs, Value fn, String* matched,
                                 std::span<const Value> captures, std::int64_t position, String* s,
                                 Value groups) {
  gc::RootedVector<Value> args(rs.heap);
  args.push_back(object::StringValue(matched));
  for (const Value& v : captures) args.push_back(v);
  args.push_back(object::NumberValue(double(position)));
  args.push_back(object::StringValue(s));
  if (!object::IsUndefined(groups)) args.push_back(groups);
  auto r = rs.obj->Call(fn, object::Undefined(), std::span<const Value>(args.data(), args.size()));
  if (!r) return r;
  auto t = object::ToString(*rs.obj, *r);
  if (!t) return std::unexpected(t.error());
  return object::StringValue(*t);
}

}  // namespace

// A replacement template in the linear-time matcher's rewrite syntax (\\0 to \\9 for a group,
// \\\\ for a backslash), for a pattern with m capture groups; none when the template needs
// what that syntax lacks: the text before or after the match, a group above 9, or a name that
// two groups share.
std::optional<std::string> jsTemplateToHost(std::string_view t, const compiledRegExp& c) {
  const auto m = std::size_t(c.ngroups() - 1);
  const auto& names = c.tr.names;
  std::string out;
  out.reserve(t.size() + 8);
  auto group = [&](std::size_t n) {
    if (n > 9) return false;
    out.push_back('\\');
    out.push_back(char('0' + n));
    return true;
  };
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (std::size_t i = 0; i < t.size(); i++) {
    const char ch = t[i];
    if (ch == '\\') {
      out += "\\\\";
      continue;
    }
    if (ch != '$' || i + 1 == t.size()) {
      out.push_back(ch);
      continue;
    }
    const char nx = t[i + 1];
    if (nx == '$') {
      out.push_back('$');
      i++;
    } else if (nx == '&') {
      group(0);
      i++;
    } else if (nx == '`' || nx == '\'') {
      return std::nullopt;
    } else if (digit(nx)) {
      const std::size_t one = std::size_t(nx - '0');
      if (i + 2 < t.size() && digit(t[i + 2])) {
        const std::size_t two = one * 10 + std::size_t(t[i + 2] - '0');
        if (two >= 1 && two <= m) {
          if (!group(two)) return std::nullopt;
          i += 2;
          continue;
        }
      }
      if (one == 0 || one > m) {
        out.push_back('$');  // the digit is copied as it stands on the next step
        continue;
      }
      if (!group(one)) return std::nullopt;
      i++;
    } else if (nx == '<' && c.tr.hasNames) {
      if (c.tr.dupNames) return std::nullopt;
      const std::size_t close = t.find('>', i + 2);
      if (close == std::string_view::npos) {
        out.push_back('$');
        continue;
      }
      const std::string_view name = t.substr(i + 2, close - i - 2);
      for (std::size_t k = 1; k < names.size(); k++) {
        if (names[k] == name) {
          if (!group(k)) return std::nullopt;
          break;
        }
      }
      i = close;
    } else {
      out.push_back('$');
    }
  }
  return out;
}

namespace {

// The longest result the linear-time replace-all builds (outside the heap's account); a longer
// one is left to the general path, which charges it and reports the string length limit.
constexpr std::size_t kLinearReplaceMax = std::size_t(1) << 24;

// A global replace with a template over an ASCII subject, done whole by the linear-time
// matcher; none when it does not apply (the general path then runs).
base::Result<std::optional<Value>> replaceLinear(RealmState& rs, RegExpData* d, String* s,
                                                 String* tmpl) {
  const compiledRegExp& c = *d->c;
  if (c.tr.minLen0 || c.flags.sticky || !c.exact || c.simple || !tmpl->IsASCII() ||
      !s->IsASCII()) {
    return std::nullopt;
  }
  const reFast& fp = fastPathsFor(rs, c);
  reSubject subj;
  initSubject(subj, s, c);
  if (fp.nat && fp.nat->fits(subj.in.n)) return std::nullopt;
  const reLinear& lp = linearPathsFor(rs, c);
  if (!lp.re2) return std::nullopt;
  if (interruptPending(rs)) return std::unexpected(interruptError(rs));
  if (fp.lit && !fp.lit->start(subj.in, 0, false).second) return object::StringValue(s);
  const regexp::re2Subject* conv = linearSubject(rs, c, lp, subj);
  if (conv == nullptr) return std::nullopt;
  auto rewrite = jsTemplateToHost(tmpl->Flat().ascii_bytes(), c);
  if (!rewrite) return std::nullopt;
  std::string out;
  const regexp::re2Replaced r =
      regexp::replaceAllRE2(*lp.re2, *conv, *rewrite, kLinearReplaceMax, out);
  if (!r.ok) return std::nullopt;
  if (r.count == 0) return object::StringValue(s);
  noteMatch(rs, d, s, -r.lastStart - 2);
  return object::StringValue(object::asciiString(rs.heap, out));
}

// A replace by a single-class pattern with a replacement string: each match is found and
// replaced in turn, with no list of matches, since nothing between two finds can run script. The
// caller has set lastIndex to 0 for a global pattern; a pattern that is not global reads it only
// when it is not a number. s and tmpl stay alive as locals of this frame.
base::Result<Value> simpleReplace(RealmState& rs, RegExpData* d, String* s, String* tmpl) {
  const compiledRegExp& c = *d->c;
  const bool global = c.flags.global;
  reSubject subj;
  initSubject(subj, s, c);
  auto f = c.simple->find(subj.in, 0);
  if (!f.ok) return object::StringValue(s);
  const bool literal =
      tmpl->IsASCII() && tmpl->Flat().ascii_bytes().find('$') == std::string_view::npos;
  object::StringBuilder b(&rs.heap);
  std::int32_t next = 0, last = 0;
  std::size_t count = 0;
  for (;;) {
    writeSlice(b, s, next, f.start);
    if (!literal) {
      auto st = appendSubstitution(rs, b, s->Substring(rs.heap, f.start, f.end), s, f.start, {},
                                   object::Undefined(), tmpl);
      if (!st) return std::unexpected(st.error());
    } else if (tmpl->Len() > 0) {
      b.WriteString(tmpl);
    }
    if (!b.Check()) return std::unexpected(invalidStringLength(rs));
    next = f.end;
    last = f.start;
    if (!global) break;
    if ((++count & 1023) == 0 && interruptPending(rs)) return std::unexpected(interruptError(rs));
    f = c.simple->find(subj.in, f.end);
    if (!f.ok) break;
  }
  if (next < s->Len()) writeSlice(b, s, next, s->Len());
  noteMatch(rs, d, s, global ? -last - 2 : 0);
  return builtString(rs, b);
}

// s, fn and tmpl stay alive as locals of this frame (the collector scans the native stack).
base::Result<Value> replaceFast(RealmState& rs, Value rx, RegExpData* d, String* s, Value fn,
                                String* tmpl) {
  CompiledRegExp c = d->c;
  const std::int32_t n = c->ngroups();
  const auto stride = std::size_t(2 * n);
  std::vector<std::int32_t> ms;
  // A non-global pattern ignores lastIndex, whose reading can run script only when it is not a
  // number (rx has the fresh shape: lastIndex is its first slot).
  const bool simple = c->simple && !c->flags.sticky && object::IsUndefined(fn);
  if (simple && !c->flags.global && object::IsNumber(asObject(rx)->slots[0])) {
    return simpleReplace(rs, d, s, tmpl);
  }
  if (c->flags.global) {
    if (auto st = setLastIndex(rs, rx, 0); !st) return std::unexpected(st.error());
    if (simple) return simpleReplace(rs, d, s, tmpl);
    if (object::IsUndefined(fn)) {
      auto done = replaceLinear(rs, d, s, tmpl);
      if (!done) return std::unexpected(done.error());
      if (*done) return **done;
    }
    if (auto st = allMatches(rs, rx, d, s, ms); !st) return std::unexpected(st.error());
  } else {
    auto m = regexpBuiltinExec(rs, rx, d, s, ms);
    if (!m) return std::unexpected(m.error());
    if (!*m) ms.clear();
    ms.resize(*m ? stride : 0, -1);
  }
  if (ms.empty()) return object::StringValue(s);
  const bool functional = !object::IsUndefined(fn);
  // Without captures, a template with no "$" is the replacement itself.
  const bool plain = !functional && n == 1 && !c->tr.hasNames;
  const bool literal = plain && tmpl->IsASCII() &&
                       tmpl->Flat().ascii_bytes().find('$') == std::string_view::npos;
  object::StringBuilder b(&rs.heap);
  std::int32_t next = 0;
  gc::RootedVector<Value> caps(rs.heap);
  for (std::size_t at = 0; at < ms.size(); at += stride) {
    const std::span<const std::int32_t> m(ms.data() + at, stride);
    const std::int32_t pos = m[0], end = m[1];
    caps.clear();
    Value groups = object::Undefined();
    String* matched = nullptr;
    if (!plain) {
      matched = s->Substring(rs.heap, pos, end);
      for (std::int32_t i = 1; i < n; i++) {
        const auto k = std::size_t(2 * i);
        caps.push_back(m[k] >= 0 ? object::StringValue(s->Substring(rs.heap, m[k], m[k + 1]))
                                 : object::Undefined());
      }
      if (c->tr.hasNames) {
        auto g = regexpGroups(rs, c, {caps.data(), caps.size()});
        if (!g) return g;
        groups = *g;
      }
    }
    if (functional) {
      auto r = callReplacer(rs, fn, matched, std::span<const Value>(caps.data(), caps.size()), pos,
                            s, groups);
      if (!r) return r;
      if (pos >= next) {
        writeSlice(b, s, next, pos);
        b.WriteString(object::AsString(*r));
        next = end;
      }
    } else if (pos >= next) {
      writeSlice(b, s, next, pos);
      if (literal) {
        b.WriteString(tmpl);
      } else {
        if (matched == nullptr) matched = s->Substring(rs.heap, pos, end);
        auto st = appendSubstitution(rs, b, matched, s, pos,
                                     std::span<const Value>(caps.data(), caps.size()), groups,
                                     tmpl);
        if (!st) return std::unexpected(st.error());
      }
      next = end;
    }
    if (!b.Check()) return std::unexpected(invalidStringLength(rs));
  }
  if (next < s->Len()) writeSlice(b, s, next, s->Len());
  return builtString(rs, b);
}

base::Result<Value> regexpSymbolReplace(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) return std::unexpected(notObject(rs, "[Symbol.replace]"));
  auto str = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  gc::Rooted<Value> replaceValue(rs.heap, object::Arg(args, 1));
  const bool functional = object::IsCallableValue(replaceValue.Get());
  gc::Rooted<String*> tmpl(rs.heap, nullptr);
  if (!functional) {
    auto t = object::ToString(*rs.obj, replaceValue.Get());
    if (!t) return std::unexpected(t.error());
    tmpl.Set(*t);
  }
  if (RegExpData* d = pristineRegExp(rs, self)) {
    return replaceFast(rs, self, d, s.Get(), functional ? replaceValue.Get() : object::Undefined(),
                       tmpl.Get());
  }
  auto flags = flagsText(rs, self);
  if (!flags) return std::unexpected(flags.error());
  const bool global = flags->find('g') != std::string::npos;
  const bool unicode = flags->find_first_of("uv") != std::string::npos;
  if (global) {
    if (auto st = setLastIndex(rs, self, 0); !st) return std::unexpected(st.error());
  }
  gc::RootedVector<Value> results(rs.heap);
  for (;;) {
    auto result = regexpExec(rs, self, s.Get());
    if (!result) return result;
    if (object::IsNull(*result)) break;
    results.push_back(*result);
    if (!global) break;
    auto m = resultString(rs, *result, indexKey(0));
    if (!m) return std::unexpected(m.error());
    if ((*m)->Len() == 0) {
      if (auto st = stepPastEmpty(rs, self, s.Get(), unicode); !st) {
        return std::unexpected(st.error());
      }
    }
  }
  const std::int64_t lengthS = s.Get()->Len();
  object::StringBuilder b(&rs.heap);
  std::int64_t next = 0;
  gc::RootedVector<Value> caps(rs.heap);
  for (std::size_t ri = 0; ri < results.size(); ri++) {
    const Value result = results[ri];
    const std::int64_t len = lengthOf(rs, asObject(result));
    if (len < 0) return std::unexpected(rs.takeError());
    const std::int64_t nCaptures = std::max<std::int64_t>(len - 1, 0);
    auto matched = resultString(rs, result, indexKey(0));
    if (!matched) return std::unexpected(matched.error());
    gc::Rooted<String*> m(rs.heap, *matched);
    auto idx = getNamed(rs, result, "index");
    if (!idx) return std::unexpected(idx.error());
    auto posD = object::ToIntegerOrInfinity(*rs.obj, *idx);
    if (!posD) return std::unexpected(posD.error());
    const std::int64_t position = std::int64_t(std::clamp(*posD, 0.0, double(lengthS)));
    caps.clear();
    for (std::int64_t i = 1; i <= nCaptures; i++) {
      auto v = asObject(result)->Get(*rs.obj, indexKey(std::uint32_t(i)), result);
      if (!v) return std::unexpected(v.error());
      if (object::IsUndefined(*v)) {
        caps.push_back(*v);
      } else {
        auto cs = object::ToString(*rs.obj, *v);
        if (!cs) return std::unexpected(cs.error());
        caps.push_back(object::StringValue(*cs));
      }
    }
    auto g = getNamed(rs, result, "groups");
    if (!g) return std::unexpected(g.error());
    gc::Rooted<Value> groups(rs.heap, *g);
    gc::Rooted<String*> replacement(rs.heap, nullptr);
    if (functional) {
      auto r = callReplacer(rs, replaceValue.Get(), m.Get(),
                            std::span<const Value>(caps.data(), caps.size()), position, s.Get(),
                            groups.Get());
      if (!r) return r;
      replacement.Set(object::AsString(*r));
    } else {
      if (!object::IsUndefined(groups.Get())) {
        auto o = object::ToObject(*rs.obj, groups.Get());
        if (!o) return std::unexpected(o.error());
        groups.Set(object::ObjectValue(*o));
      }
      object::StringBuilder rb(&rs.heap);
      auto st = appendSubstitution(rs, rb, m.Get(), s.Get(), std::int32_t(position),
                                   std::span<const Value>(caps.data(), caps.size()),
                                   groups.Get(), tmpl.Get());
      if (!st) return std::unexpected(st.error());
      auto built = builtString(rs, rb);
      if (!built) return built;
      replacement.Set(object::AsString(*built));
    }
    if (position >= next) {
      writeSlice(b, s.Get(), std::int32_t(next), std::int32_t(position));
      b.WriteString(replacement.Get());
      next = position + m.Get()->Len();
    }
    if (!b.Check()) return std::unexpected(invalidStringLength(rs));
  }
  if (next < lengthS) writeSlice(b, s.Get(), std::int32_t(next), std::int32_t(lengthS));
  return builtString(rs, b);
}

// ---- split ----

base::Result<Value> splitFast(RealmState& rs, RegExpData* d, String* s, std::uint32_t lim) {
  gc::Rooted<String*> keepS(rs.heap, s);
  gc::Rooted<Value> a(rs.heap, object::ObjectValue(rs.obj->NewArray()));
  if (lim == 0) return a.Get();
  CompiledRegExp c = d->c;
  reSubject subj;
  initSubject(subj, s, *c);
  std::vector<std::int32_t> slots;
  const std::int32_t size = s->Len();
  auto push = [&](Value v) -> bool { return !IsAbrupt(pushFresh(rs, a.Get(), v)); };
  if (size == 0) {
    auto m = matchAt(rs, *c, subj, 0, true, slots);
    if (!m) return std::unexpected(m.error());
    if (*m) {
      noteMatchOf(rs, c, s, -2);
      return a.Get();
    }
    if (!push(object::StringValue(s))) return std::unexpected(rs.takeError());
    return a.Get();
  }
  std::uint32_t count = 0;
  std::int32_t p = 0, q = 0;
  const bool unicode = c->flags.unicode;
  while (q < size) {
    auto m = matchAt(rs, *c, subj, q, false, slots);
    if (!m) return std::unexpected(m.error());
    if (!*m || slots[0] >= size) break;
    const std::int32_t e = std::min(slots[1], size);
    if (e == p) {
      q = advanceIndex(subj, slots[0], unicode);
      continue;
    }
    noteMatchOf(rs, c, s, -slots[0] - 2);
    if (!push(object::StringValue(keepS.Get()->Substring(rs.heap, p, slots[0])))) {
      return std::unexpected(rs.takeError());
    }
    if (++count == lim) return a.Get();
    for (std::size_t i = 2; i + 1 < slots.size(); i += 2) {
      const Value v = slots[i] < 0 ? object::Undefined()
                                   : object::StringValue(
                                         keepS.Get()->Substring(rs.heap, slots[i], slots[i + 1]));
      if (!push(v)) return std::unexpected(rs.takeError());
      if (++count == lim) return a.Get();
    }
    p = e;
    q = p;
    if ((count & 1023) == 0 && interruptPending(rs)) return std::unexpected(interruptError(rs));
  }
  if (!push(object::StringValue(keepS.Get()->Substring(rs.heap, p, size)))) {
    return std::unexpected(rs.takeError());
  }
  return a.Get();
}

// Whether RegExp.prototype[Symbol.match] is still the built-in method (a new RegExp over a
// pristine one then reads nothing script could see).
bool protoMatchIntact(RealmState& rs) {
  Object* proto = asObject(rs.intrinsics.RegExpPrototype);
  auto cell = proto->lookupNamed(*rs.obj, symbolKey(object::WellKnown::Match));
  if (!cell.found) return false;
  FunctionCell* f = asFunction(*cell.value);
  return f != nullptr && f->data.kind == FuncKind::Native && f->data.native == &regexpSymbolMatch;
}

base::Result<Value> regexpSymbolSplit(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) return std::unexpected(notObject(rs, "[Symbol.split]"));
  auto str = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  const Value limit = object::Arg(args, 1);
  auto ctor = object::speciesConstructor(*rs.obj, asObject(self), asObject(rs.intrinsics.RegExpCtor));
  if (!ctor) return std::unexpected(ctor.error());
  gc::Rooted<Value> c(rs.heap, object::ObjectValue(*ctor));
  if (RegExpData* d = pristineRegExp(rs, self);
      d != nullptr && *ctor == asObject(rs.intrinsics.RegExpCtor) &&
      (object::IsUndefined(limit) || object::IsNumber(limit)) && protoMatchIntact(rs)) {
    std::uint32_t lim = 0xFFFFFFFFu;
    if (!object::IsUndefined(limit)) lim = object::ToUint32Float(object::AsNumber(limit));
    return splitFast(rs, d, s.Get(), lim);
  }
  auto flags = flagsText(rs, self);
  if (!flags) return std::unexpected(flags.error());
  const bool unicode = flags->find_first_of("uv") != std::string::npos;
  std::string newFlags = *flags;
  if (newFlags.find('y') == std::string::npos) newFlags.push_back('y');
  auto nf = object::FromHostUTF8(rs.heap, newFlags);
  if (!nf) return std::unexpected(nf.error());
  const Value cargs[] = {self, object::StringValue(*nf)};
  const Value made = rs.construct(c.Get(), cargs, c.Get());
  if (IsAbrupt(made)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> splitter(rs.heap, made);
  gc::Rooted<Value> a(rs.heap, object::ObjectValue(rs.obj->NewArray()));
  std::uint32_t lim = 0xFFFFFFFFu;
  if (!object::IsUndefined(limit)) {
    auto l = object::ToUint32(*rs.obj, limit);
    if (!l) return std::unexpected(l.error());
    lim = *l;
  }
  if (lim == 0) return a.Get();
  const std::int64_t size = s.Get()->Len();
  std::uint32_t count = 0;
  auto push = [&](Value v) -> base::Status {
    auto ok = asObject(a.Get())->CreateDataProperty(*rs.obj, indexKey(count), v);
    if (!ok) return std::unexpected(ok.error());
    count++;
    return {};
  };
  if (size == 0) {
    auto z = regexpExec(rs, splitter.Get(), s.Get());
    if (!z) return z;
    if (!object::IsNull(*z)) return a.Get();
    if (auto st = push(object::StringValue(s.Get())); !st) return std::unexpected(st.error());
    return a.Get();
  }
  std::int64_t p = 0, q = 0;
  while (q < size) {
    if (auto st = setLastIndex(rs, splitter.Get(), double(q)); !st) {
      return std::unexpected(st.error());
    }
    auto z = regexpExec(rs, splitter.Get(), s.Get());
    if (!z) return z;
    if (object::IsNull(*z)) {
      q = advanceStringIndex(s.Get(), q, unicode);
      continue;
    }
    gc::Rooted<Value> zr(rs.heap, *z);
    auto li = getLastIndex(rs, splitter.Get());
    if (!li) return std::unexpected(li.error());
    const std::int64_t e = std::min<std::int64_t>(*li, size);
    if (e == p) {
      q = advanceStringIndex(s.Get(), q, unicode);
      continue;
    }
    const Value t =
        object::StringValue(s.Get()->Substring(rs.heap, std::int32_t(p), std::int32_t(q)));
    if (auto st = push(t); !st) return std::unexpected(st.error());
    if (count == lim) return a.Get();
    p = e;
    const std::int64_t len = lengthOf(rs, asObject(zr.Get()));
    if (len < 0) return std::unexpected(rs.takeError());
    for (std::int64_t i = 1; i < len; i++) {
      auto v = asObject(zr.Get())->Get(*rs.obj, indexKey(std::uint32_t(i)), zr.Get());
      if (!v) return std::unexpected(v.error());
      if (auto st = push(*v); !st) return std::unexpected(st.error());
      if (count == lim) return a.Get();
    }
    q = p;
  }
  const Value t =
      object::StringValue(s.Get()->Substring(rs.heap, std::int32_t(p), std::int32_t(size)));
  if (auto st = push(t); !st) return std::unexpected(st.error());
  return a.Get();
}

// ---- matchAll and its iterator ----

inline constexpr std::uint8_t kPayloadRegExpIterator = 46;

struct RegExpIterData : gc::Cell {
  static const gc::CellKind kKind;
  Value matcher;
  String* s = nullptr;
  bool global = false;
  bool unicode = false;
  bool done = false;
};

void traceIterData(void* cell, gc::Visitor& v) {
  auto* d = static_cast<RegExpIterData*>(cell);
  v.Visit(d->matcher);
  v.VisitCell(d->s);
}

base::Result<Value> regexpIterNext(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  Object* o = asObject(self);
  if (o == nullptr || o->pkind != kPayloadRegExpIterator) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError,
        "Method %RegExpStringIteratorPrototype%.next called on incompatible receiver %s",
        {DisplayString(self)}));
  }
  auto* d = static_cast<RegExpIterData*>(object::PayloadOf(o));
  gc::Rooted<Value> keep(rs.heap, self);
  if (d->done) return iterResult(rs, object::Undefined(), true);
  auto m = regexpExec(rs, d->matcher, d->s);
  if (!m) return m;
  if (object::IsNull(*m)) {
    d->done = true;
    return iterResult(rs, object::Undefined(), true);
  }
  gc::Rooted<Value> match(rs.heap, *m);
  if (!d->global) {
    d->done = true;
    return iterResult(rs, match.Get(), false);
  }
  auto ms = resultString(rs, match.Get(), indexKey(0));
  if (!ms) return std::unexpected(ms.error());
  if ((*ms)->Len() == 0) {
    if (auto st = stepPastEmpty(rs, d->matcher, d->s, d->unicode); !st) {
      return std::unexpected(st.error());
    }
  }
  return iterResult(rs, match.Get(), false);
}

Object* regexpIterProto(RealmState& rs) {
  RegExpState& st = regexpState(rs);
  if (Object* p = asObject(st.iterProto)) return p;
  Object* p = rs.obj->NewObjectWithProto(asObject(rs.intrinsics.IteratorPrototype));
  st.iterProto = object::ObjectValue(p);
  static constexpr BuiltinDef kNext[] = {{"next", &regexpIterNext, 0}};
  for (const BuiltinDef& def : kNext) {
    Object* f = newNativeFunctionObject(rs, builtinAtom(def.name), def.length, def.fn);
    p->addNamed(*rs.obj, builtinKey(def.name), object::ObjectValue(f), kAttrMethod);
  }
  p->addNamed(*rs.obj, symbolKey(object::WellKnown::ToStringTag),
              object::StringValue(builtinAtom("RegExp String Iterator")), kAttrConfigurable);
  return p;
}

base::Result<Value> regexpSymbolMatchAll(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) return std::unexpected(notObject(rs, "[Symbol.matchAll]"));
  auto str = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  auto ctor = object::speciesConstructor(*rs.obj, asObject(self), asObject(rs.intrinsics.RegExpCtor));
  if (!ctor) return std::unexpected(ctor.error());
  gc::Rooted<Value> c(rs.heap, object::ObjectValue(*ctor));
  auto flags = getNamed(rs, self, "flags");
  if (!flags) return std::unexpected(flags.error());
  auto fs = object::ToString(*rs.obj, *flags);
  if (!fs) return std::unexpected(fs.error());
  gc::Rooted<String*> flagStr(rs.heap, *fs);
  const Value cargs[] = {self, object::StringValue(flagStr.Get())};
  const Value made = rs.construct(c.Get(), cargs, c.Get());
  if (IsAbrupt(made)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> matcher(rs.heap, made);
  auto li = getLastIndex(rs, self);
  if (!li) return std::unexpected(li.error());
  if (!object::IsObject(matcher.Get())) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError, "matcher is not an object"));
  }
  if (auto st = setLastIndex(rs, matcher.Get(), double(*li)); !st) {
    return std::unexpected(st.error());
  }
  const std::string text = flagStr.Get()->HostString();
  Object* proto = regexpIterProto(rs);
  auto mem = rs.heap.Allocate(RegExpIterData::kKind);
  if (!mem) return std::unexpected(mem.error());
  RegExpIterData* d = gc::ConstructCell<RegExpIterData>(*mem);
  d->matcher = matcher.Get();
  d->s = s.Get();
  d->global = text.find('g') != std::string::npos;
  d->unicode = text.find_first_of("uv") != std::string::npos;
  Object* it = rs.obj->newObject(object::ClassObject, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(it, kPayloadRegExpIterator, d);
  return object::ObjectValue(it);
}

}  // namespace

const gc::CellKind RegExpIterData::kKind = {"regexp string iterator", traceIterData, nullptr,
                                            sizeof(RegExpIterData), gc::Category::kObject};

// ---- GetSubstitution ----

base::Status appendSubstitution(RealmState& rs, object::StringBuilder& b, String* matched,
                                String* s, std::int32_t position, std::span<const Value> captures,
                                Value namedCaptures, String* replacement) {
  gc::Rooted<String*> keepS(rs.heap, s), keepM(rs.heap, matched), keepR(rs.heap, replacement);
  gc::Rooted<Value> keepN(rs.heap, namedCaptures);
  const std::int32_t m = std::int32_t(captures.size());
  const std::int32_t n = replacement->Len();
  auto unit = [&](std::int32_t i) { return keepR.Get()->At(i); };
  auto digit = [&](std::int32_t i) -> int {
    if (i >= n) return -1;
    const char16_t u = unit(i);
    return u >= u'0' && u <= u'9' ? int(u - u'0') : -1;
  };
  std::int32_t copied = 0;
  for (std::int32_t i = 0; i < n; i++) {
    if (unit(i) != u'$' || i + 1 >= n) continue;
    const char16_t c = unit(i + 1);
    const std::int32_t slen = keepS.Get()->Len();
    const std::int32_t tail = std::min(slen, position + keepM.Get()->Len());
    auto flush = [&] { writeSlice(b, keepR.Get(), copied, i); };
    if (c == u'$') {
      flush();
      b.WriteUnit(u'$');
      copied = i + 2;
      i++;
    } else if (c == u'&') {
      flush();
      b.WriteString(keepM.Get());
      copied = i + 2;
      i++;
    } else if (c == u'`') {
      flush();
      writeSlice(b, keepS.Get(), 0, std::min(position, slen));
      copied = i + 2;
      i++;
    } else if (c == u'\'') {
      flush();
      if (tail < slen) writeSlice(b, keepS.Get(), tail, slen);
      copied = i + 2;
      i++;
    } else if (digit(i + 1) >= 0) {
      const int d1 = digit(i + 1), d2 = digit(i + 2);
      int index = d1;
      int count = 1;
      if (d2 >= 0 && d1 * 10 + d2 >= 1 && d1 * 10 + d2 <= m) {
        index = d1 * 10 + d2;
        count = 2;
      } else if (d2 >= 0 && !(d1 * 10 + d2 > m)) {
        // "$00" and the like: two digits naming no group stay as they are.
        index = d1 * 10 + d2;
        count = 2;
      }
      if (index >= 1 && index <= m) {
        flush();
        const Value v = captures[std::size_t(index - 1)];
        if (!object::IsUndefined(v)) b.WriteString(object::AsString(v));
        copied = i + 1 + count;
        i += count;
      } else {
        i += count;  // the reference stays as literal text
      }
    } else if (c == u'<' && !object::IsUndefined(keepN.Get())) {
      std::int32_t gt = -1;
      for (std::int32_t k = i + 2; k < n; k++) {
        if (unit(k) == u'>') {
          gt = k;
          break;
        }
      }
      if (gt < 0) continue;
      flush();
      PropertyKey key;
      if (IsAbrupt(rs.elemKey(object::StringValue(keepR.Get()->Substring(rs.heap, i + 2, gt)),
                              key))) {
        return std::unexpected(rs.takeError());
      }
      auto v = asObject(keepN.Get())->Get(*rs.obj, key, keepN.Get());
      if (!v) return std::unexpected(v.error());
      if (!object::IsUndefined(*v)) {
        auto t = object::ToString(*rs.obj, *v);
        if (!t) return std::unexpected(t.error());
        b.WriteString(*t);
      }
      copied = gt + 1;
      i = gt;
    }
  }
  writeSlice(b, keepR.Get(), copied, n);
  return {};
}

NativeFunc regexpSymbolFast(RealmState& rs, Value pattern, object::WellKnown w) {
  if (!object::IsObject(pattern) || !rs.regexps || asObject(pattern)->shape != rs.regexps->shape) {
    return nullptr;
  }
  NativeFunc want = nullptr;
  if (w == object::WellKnown::Match) want = &regexpSymbolMatch;
  if (w == object::WellKnown::Replace) want = &regexpSymbolReplace;
  if (w == object::WellKnown::Split) want = &regexpSymbolSplit;
  if (want == nullptr) return nullptr;
  auto cell = asObject(rs.intrinsics.RegExpPrototype)->lookupNamed(*rs.obj, symbolKey(w));
  if (!cell.found || object::IsAccessorPair(*cell.value)) return nullptr;
  FunctionCell* f = asFunction(*cell.value);
  return f != nullptr && f->data.kind == FuncKind::Native && f->data.native == want ? want : nullptr;
}

void installRegExpProtocol(RealmState& rs) {
  static constexpr SymbolMethodDef kMethods[] = {
      {object::WellKnown::Match, "[Symbol.match]", &regexpSymbolMatch, 1},
      {object::WellKnown::MatchAll, "[Symbol.matchAll]", &regexpSymbolMatchAll, 1},
      {object::WellKnown::Replace, "[Symbol.replace]", &regexpSymbolReplace, 2},
      {object::WellKnown::Search, "[Symbol.search]", &regexpSymbolSearch, 1},
      {object::WellKnown::Split, "[Symbol.split]", &regexpSymbolSplit, 2},
  };
  installSymbolMethods(rs, asObject(rs.intrinsics.RegExpPrototype), kMethods, kAttrMethod);
}

}  // namespace zolt::engine
