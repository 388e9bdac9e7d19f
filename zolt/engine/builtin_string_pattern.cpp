// String.prototype methods that take a pattern (match, matchAll, search, split, replace,
// replaceAll) and the legacy HTML methods. An object pattern is offered to its well-known-symbol
// method first; split and replace then work on a plain search string, while match, matchAll and
// search make a RegExp of the pattern and invoke its method.
#include <algorithm>

#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

namespace {

// The pattern method of an object argument: found (the call's result is the answer) or not.
struct SymbolCall {
  bool found;
  Value result;
};

base::Result<SymbolCall> callSymbolMethod(RealmState& rs, Value pattern, object::WellKnown w,
                                          std::span<const Value> callArgs) {
  if (!object::IsObject(pattern)) return SymbolCall{false, object::Undefined()};
  // A RegExp nobody changed: its method is the built-in one, called without the lookup.
  if (NativeFunc fast = regexpSymbolFast(rs, pattern, w)) {
    auto r = fast(*rs.realm, pattern, callArgs);
    if (!r) return std::unexpected(r.error());
    return SymbolCall{true, *r};
  }
  auto m = object::GetMethod(*rs.obj, pattern, symbolKey(w));
  if (!m) return std::unexpected(m.error());
  if (object::IsUndefined(*m)) return SymbolCall{false, object::Undefined()};
  auto r = rs.obj->Call(*m, pattern, callArgs);
  if (!r) return std::unexpected(r.error());
  return SymbolCall{true, *r};
}

base::Error nullishReceiver(RealmState& rs, const char* method) {
  return rs.obj->NewError(object::KindTypeError, "String.prototype.%s called on null or undefined",
                          {method});
}

// matchAll and replaceAll refuse a regular expression without the global flag.
base::Status requireGlobalRegExp(RealmState& rs, Value pattern, const char* method) {
  auto re = isRegExp(rs, pattern);
  if (!re) return std::unexpected(re.error());
  if (!*re) return {};
  auto flags = asObject(pattern)->Get(*rs.obj, rs.obj->Key("flags"), pattern);
  if (!flags) return std::unexpected(flags.error());
  if (object::IsNullish(*flags)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError,
        "String.prototype.%s called with a RegExp whose flags are null or undefined", {method}));
  }
  auto text = object::ToString(*rs.obj, *flags);
  if (!text) return std::unexpected(text.error());
  if ((*text)->HostString().find('g') == std::string::npos) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError,
                                            "%s must be called with a global RegExp", {method}));
  }
  return {};
}

// match, matchAll and search: the pattern's own method, else a RegExp made from it.
base::Result<Value> regexpMethod(RealmState& rs, Value self, std::span<const Value> args,
                                 const char* method, object::WellKnown w) {
  if (object::IsNullish(self)) return std::unexpected(nullishReceiver(rs, method));
  const Value pattern = object::Arg(args, 0);
  if (w == object::WellKnown::MatchAll) {
    if (auto st = requireGlobalRegExp(rs, pattern, method); !st) return std::unexpected(st.error());
  }
  const Value callArgs[] = {self};
  auto c = callSymbolMethod(rs, pattern, w, callArgs);
  if (!c) return std::unexpected(c.error());
  if (c->found) return c->result;
  auto s = object::ToString(*rs.obj, self);
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> str(rs.heap, *s);
  const Value flags = w == object::WellKnown::MatchAll
                          ? object::StringValue(builtinAtom("g"))
                          : object::Undefined();
  auto rx = regexpCreate(rs, pattern, flags);
  if (!rx) return rx;
  gc::Rooted<Value> keep(rs.heap, *rx);
  auto m = asObject(*rx)->Get(*rs.obj, symbolKey(w), *rx);
  if (!m) return std::unexpected(m.error());
  const Value invokeArgs[] = {object::StringValue(str.Get())};
  return rs.obj->Call(*m, keep.Get(), invokeArgs);
}

}  // namespace

base::Result<Value> stringProtoMatch(Realm& realm, Value self, std::span<const Value> args) {
  return regexpMethod(realm.state(), self, args, "match", object::WellKnown::Match);
}

base::Result<Value> stringProtoMatchAll(Realm& realm, Value self, std::span<const Value> args) {
  return regexpMethod(realm.state(), self, args, "matchAll", object::WellKnown::MatchAll);
}

base::Result<Value> stringProtoSearch(Realm& realm, Value self, std::span<const Value> args) {
  return regexpMethod(realm.state(), self, args, "search", object::WellKnown::Search);
}

// ---- split ----

namespace {

base::Result<Value> arrayOf(RealmState& rs, std::span<const Value> items) {
  gc::Rooted<Value> out(rs.heap, object::ObjectValue(rs.obj->NewArray()));
  for (const Value& v : items) {
    if (IsAbrupt(rs.arrayAppend(out.Get(), v))) return std::unexpected(rs.takeError());
  }
  return out.Get();
}

// A piece of an ASCII split: the shared one-unit and empty strings where they fit, otherwise a
// string over the receiver's bytes.
String* asciiPiece(RealmState& rs, String* s, std::string_view text, std::size_t from, std::size_t to) {
  if (to - from == 1) return unitString(rs.heap, static_cast<unsigned char>(text[from]));
  return s->Substring(rs.heap, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
}

// A split result too large for the realm's memory budget is refused with a RangeError before
// anything is allocated. Its size per element: a slot of the element store and one string record
// (the pieces share the receiver's storage).
constexpr std::int64_t kSplitPieceBytes = 64;
// The same for a split into single units, which are mostly the shared one-unit strings.
constexpr std::int64_t kSplitUnitBytes = 16;

base::Error invalidArrayLength(RealmState& rs) {
  return rs.obj->NewError(object::KindRangeError, "Invalid array length");
}

// Stores piece i of an array made at its final length; stored one by one, so that a collection
// while the next piece is made sees the stored ones.
void storePiece(Value array, std::uint32_t i, Value piece) {
  object::Object* a = object::AsObjectPtr(array);
  object::ElemStore* es = a->elements();
  es->p[i] = piece;
  es->n = a->aux = i + 1;
}

// Both strings ASCII: the occurrences are counted first, so that the array is made at its final
// length and filled in place; no piece copies bytes.
base::Result<Value> splitASCII(RealmState& rs, String* s, String* r, std::uint32_t lim) {
  gc::Rooted<String*> keepS(rs.heap, s);
  const std::string_view text = s->Flat().ascii_bytes();
  const std::string sep(r->Flat().ascii_bytes());
  std::uint32_t count = 1;
  for (std::size_t p = text.find(sep); p != std::string_view::npos && count < lim;
       p = text.find(sep, p + sep.size())) {
    count++;
  }
  if (largeOverBudget(rs, count * kSplitPieceBytes)) return std::unexpected(invalidArrayLength(rs));
  gc::Rooted<Value> out(rs.heap, object::ObjectValue(rs.obj->NewArray(count)));
  std::size_t from = 0;
  for (std::uint32_t i = 0; i < count; i++) {
    if ((i & 0xFFF) == 0xFFF && interruptPending(rs)) return std::unexpected(interruptError(rs));
    const std::size_t q = text.find(sep, from);
    const std::size_t to = q == std::string_view::npos ? text.size() : q;
    storePiece(out.Get(), i, object::StringValue(asciiPiece(rs, keepS.Get(), text, from, to)));
    from = to + sep.size();
  }
  return out.Get();
}

// Either string in UTF-16 form: counted first as well, with the rope-aware search.
base::Result<Value> splitByString(RealmState& rs, String* s, String* r, std::uint32_t lim) {
  if (s->IsASCII() && r->IsASCII()) return splitASCII(rs, s, r, lim);
  gc::Rooted<String*> keepS(rs.heap, s), keepR(rs.heap, r);
  const std::int32_t rlen = r->Len();
  std::uint32_t count = 1;
  for (std::int32_t q = s->IndexOf(r, 0); q >= 0 && count < lim; q = s->IndexOf(r, q + rlen)) {
    if ((count & 0xFFF) == 0xFFF && interruptPending(rs)) {
      return std::unexpected(interruptError(rs));
    }
    count++;
  }
  if (largeOverBudget(rs, count * kSplitPieceBytes)) return std::unexpected(invalidArrayLength(rs));
  gc::Rooted<Value> out(rs.heap, object::ObjectValue(rs.obj->NewArray(count)));
  std::int32_t p = 0;
  for (std::uint32_t i = 0; i < count; i++) {
    if ((i & 0xFFF) == 0xFFF && interruptPending(rs)) return std::unexpected(interruptError(rs));
    const std::int32_t q = keepS.Get()->IndexOf(keepR.Get(), p);
    const std::int32_t end = q < 0 ? keepS.Get()->Len() : q;
    storePiece(out.Get(), i, object::StringValue(keepS.Get()->Substring(rs.heap, p, end)));
    p = end + rlen;
  }
  return out.Get();
}

}  // namespace

base::Result<Value> stringProtoSplit(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (object::IsNullish(self)) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError,
                                            "String.prototype.split called on null or undefined"));
  }
  const Value separator = object::Arg(args, 0), limit = object::Arg(args, 1);
  const Value callArgs[] = {self, limit};
  auto c = callSymbolMethod(rs, separator, object::WellKnown::Split, callArgs);
  if (!c) return std::unexpected(c.error());
  if (c->found) return c->result;
  auto str = object::ToString(*rs.obj, self);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  std::uint32_t lim = 0xFFFFFFFFu;
  if (!object::IsUndefined(limit)) {
    auto l = object::ToUint32(*rs.obj, limit);
    if (!l) return std::unexpected(l.error());
    lim = *l;
  }
  auto sep = object::ToString(*rs.obj, separator);
  if (!sep) return std::unexpected(sep.error());
  gc::Rooted<String*> r(rs.heap, *sep);
  if (lim == 0) return arrayOf(rs, {});
  const Value whole[] = {object::StringValue(s.Get())};
  if (object::IsUndefined(separator)) return arrayOf(rs, whole);
  const std::int32_t len = s.Get()->Len();
  if (len == 0) return r.Get()->Len() == 0 ? arrayOf(rs, {}) : arrayOf(rs, whole);
  if (r.Get()->Len() > 0) return splitByString(rs, s.Get(), r.Get(), lim);
  const std::uint32_t count = std::min<std::uint32_t>(lim, static_cast<std::uint32_t>(len));
  if (largeOverBudget(rs, count * kSplitUnitBytes)) return std::unexpected(invalidArrayLength(rs));
  gc::Rooted<Value> out(rs.heap, object::ObjectValue(rs.obj->NewArray(count)));
  for (std::uint32_t i = 0; i < count; i++) {
    if ((i & 0xFFF) == 0xFFF && interruptPending(rs)) return std::unexpected(interruptError(rs));
    const char16_t u = s.Get()->At(static_cast<std::int32_t>(i));
    storePiece(out.Get(), i, object::StringValue(unitString(rs.heap, u)));
  }
  return out.Get();
}

// ---- replace and replaceAll ----

namespace {

// GetSubstitution for a plain match (no captures): $$, $&, $` and $' expand; any other "$" is
// copied as it stands.
void appendPlainSubstitution(object::StringBuilder& b, String* s, std::int32_t pos,
                             std::int32_t end, String* tmpl) {
  const object::FlatView t = tmpl->Flat();
  std::int32_t copied = 0;
  for (std::int32_t i = 0; i + 1 < t.n; i++) {
    if (t.at(i) != u'$') continue;
    const char16_t c = t.at(i + 1);
    if (c != u'$' && c != u'&' && c != u'`' && c != u'\'') continue;
    writeSlice(b, tmpl, copied, i);
    switch (c) {
      case u'$':
        b.WriteUnit(u'$');
        break;
      case u'&':
        writeSlice(b, s, pos, end);
        break;
      case u'`':
        writeSlice(b, s, 0, pos);
        break;
      default:
        writeSlice(b, s, end, s->Len());
        break;
    }
    i++;
    copied = i + 1;
  }
  writeSlice(b, tmpl, copied, t.n);
}

base::Result<Value> stringReplace(RealmState& rs, Value self, std::span<const Value> args,
                                  bool all) {
  const char* method = all ? "replaceAll" : "replace";
  if (object::IsNullish(self)) return std::unexpected(nullishReceiver(rs, method));
  const Value searchValue = object::Arg(args, 0), replaceValue = object::Arg(args, 1);
  if (all) {
    if (auto st = requireGlobalRegExp(rs, searchValue, method); !st) {
      return std::unexpected(st.error());
    }
  }
  const Value callArgs[] = {self, replaceValue};
  auto c = callSymbolMethod(rs, searchValue, object::WellKnown::Replace, callArgs);
  if (!c) return std::unexpected(c.error());
  if (c->found) return c->result;
  auto str = object::ToString(*rs.obj, self);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  auto srch = object::ToString(*rs.obj, searchValue);
  if (!srch) return std::unexpected(srch.error());
  gc::Rooted<String*> search(rs.heap, *srch);
  const bool functional = object::IsCallableValue(replaceValue);
  gc::Rooted<String*> tmpl(rs.heap, nullptr);
  if (!functional) {
    auto t = object::ToString(*rs.obj, replaceValue);
    if (!t) return std::unexpected(t.error());
    tmpl.Set(*t);
  }
  std::int32_t pos = s.Get()->IndexOf(search.Get(), 0);
  if (pos < 0) return object::StringValue(s.Get());
  const std::int32_t slen = search.Get()->Len(), len = s.Get()->Len();
  object::StringBuilder b(&rs.heap);
  b.growFor(s.Get(), len + 16);
  std::int32_t endOfLast = 0;
  for (;;) {
    writeSlice(b, s.Get(), endOfLast, pos);
    endOfLast = pos + slen;
    if (functional) {
      const Value fnArgs[] = {object::StringValue(search.Get()), object::NumberValue(pos),
                              object::StringValue(s.Get())};
      auto r = rs.obj->Call(replaceValue, object::Undefined(), fnArgs);
      if (!r) return std::unexpected(r.error());
      auto rstr = object::ToString(*rs.obj, *r);
      if (!rstr) return std::unexpected(rstr.error());
      b.WriteString(*rstr);
    } else {
      appendPlainSubstitution(b, s.Get(), pos, endOfLast, tmpl.Get());
    }
    if (!b.Check()) return std::unexpected(invalidStringLength(rs));
    if (!all) break;
    pos += std::max<std::int32_t>(1, slen);
    if (pos > len) break;
    pos = s.Get()->IndexOf(search.Get(), pos);
    if (pos < 0) break;
  }
  writeSlice(b, s.Get(), endOfLast, len);
  return builtString(rs, b);
}

}  // namespace

base::Result<Value> stringProtoReplace(Realm& realm, Value self, std::span<const Value> args) {
  return stringReplace(realm.state(), self, args, false);
}

base::Result<Value> stringProtoReplaceAll(Realm& realm, Value self, std::span<const Value> args) {
  return stringReplace(realm.state(), self, args, true);
}

// ---- HTML methods ----

namespace {

base::Result<Value> createHTML(RealmState& rs, Value self, std::span<const Value> args,
                               const char* method, std::string_view tag, std::string_view attr) {
  auto str = thisStringValue(rs, self, method);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  object::StringBuilder b(&rs.heap);
  b.WriteUnit(u'<');
  b.writeASCIIBytes(tag);
  if (!attr.empty()) {
    auto v = object::ToString(*rs.obj, object::Arg(args, 0));
    if (!v) return std::unexpected(v.error());
    b.WriteUnit(u' ');
    b.writeASCIIBytes(attr);
    b.writeASCIIBytes("=\"");
    const object::FlatView f = (*v)->Flat();
    std::int32_t copied = 0;
    for (std::int32_t i = 0; i < f.n; i++) {
      if (f.at(i) != u'"') continue;
      writeSlice(b, *v, copied, i);
      b.writeASCIIBytes("&quot;");
      copied = i + 1;
    }
    writeSlice(b, *v, copied, f.n);
    b.WriteUnit(u'"');
  }
  b.WriteUnit(u'>');
  b.WriteString(s.Get());
  b.writeASCIIBytes("</");
  b.writeASCIIBytes(tag);
  b.WriteUnit(u'>');
  return builtString(rs, b);
}

}  // namespace

#define ZOLT_HTML_METHOD(fn, method, tag, attr)                                   \
  base::Result<Value> fn(Realm& realm, Value self, std::span<const Value> args) { \
    return createHTML(realm.state(), self, args, method, tag, attr);              \
  }
ZOLT_HTML_METHOD(stringProtoAnchor, "anchor", "a", "name")
ZOLT_HTML_METHOD(stringProtoBig, "big", "big", "")
ZOLT_HTML_METHOD(stringProtoBlink, "blink", "blink", "")
ZOLT_HTML_METHOD(stringProtoBold, "bold", "b", "")
ZOLT_HTML_METHOD(stringProtoFixed, "fixed", "tt", "")
ZOLT_HTML_METHOD(stringProtoFontcolor, "fontcolor", "font", "color")
ZOLT_HTML_METHOD(stringProtoFontsize, "fontsize", "font", "size")
ZOLT_HTML_METHOD(stringProtoItalics, "italics", "i", "")
ZOLT_HTML_METHOD(stringProtoLink, "link", "a", "href")
ZOLT_HTML_METHOD(stringProtoSmall, "small", "small", "")
ZOLT_HTML_METHOD(stringProtoStrike, "strike", "strike", "")
ZOLT_HTML_METHOD(stringProtoSub, "sub", "sub", "")
ZOLT_HTML_METHOD(stringProtoSup, "sup", "sup", "")
#undef ZOLT_HTML_METHOD

}  // namespace zolt::engine
