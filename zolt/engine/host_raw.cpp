// Raw JSON text from the host: a non-empty object or array is checked once by a fast syntax pass
// and wrapped as a lazy host-backed object or array over a copy of the text; the parser runs only
// when a script first looks inside. Until then the host gets the text back, byte for byte.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/engine/builtin_json.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/json_host.h"
#include "zolt/engine/json_quote.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/string.h"

namespace zolt::engine {

using object::Object;

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && space(s[i])) i++;
  return i;
}

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The position after the string whose opening quote is at i, or npos when it is malformed.
// Bytes of 0x80 and above pass unchecked (the parser replaces invalid UTF-8).
std::size_t checkString(std::string_view s, std::size_t i) {
  i++;
  for (;;) {
    i = jsonScan(s, i);
    if (i >= s.size()) return std::string_view::npos;
    const char c = s[i];
    if (c == '"') return i + 1;
    if (c != '\\' || i + 1 >= s.size()) return std::string_view::npos;  // a control byte
    const char e = s[i + 1];
    if (e == 'u') {
      if (i + 6 > s.size()) return std::string_view::npos;
      for (std::size_t k = i + 2; k < i + 6; k++) {
        if (!hexDigit(s[k])) return std::string_view::npos;
      }
      i += 6;
      continue;
    }
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        i += 2;
        continue;
      default:
        return std::string_view::npos;
    }
  }
}

std::size_t checkNumber(std::string_view s, std::size_t i) {
  constexpr std::size_t bad = std::string_view::npos;
  if (i < s.size() && s[i] == '-') i++;
  if (i >= s.size()) return bad;
  if (s[i] == '0') {
    i++;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < s.size() && digit(s[i])) i++;
  } else {
    return bad;
  }
  if (i < s.size() && s[i] == '.') {
    i++;
    if (i >= s.size() || !digit(s[i])) return bad;
    while (i < s.size() && digit(s[i])) i++;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (i >= s.size() || !digit(s[i])) return bad;
    while (i < s.size() && digit(s[i])) i++;
  }
  return i;
}

// A key with its colon at i; the position after the colon, or npos.
std::size_t checkKey(std::string_view s, std::size_t i) {
  if (i >= s.size() || s[i] != '"') return std::string_view::npos;
  i = checkString(s, i);
  if (i == std::string_view::npos) return i;
  i = skipSpace(s, i);
  if (i >= s.size() || s[i] != ':') return std::string_view::npos;
  return i + 1;
}

bool literal(std::string_view s, std::size_t i, std::string_view word) {
  return s.substr(i, word.size()) == word;
}

}  // namespace

RawCheck jsonCheck(std::string_view s, std::size_t i) {
  constexpr std::size_t bad = std::string_view::npos;
  // One bit per open container: set for an object.
  std::vector<bool> open;
  RawCheck out;
  for (;;) {
    // A value at i.
    i = skipSpace(s, i);
    if (i >= s.size()) return {};
    const char c = s[i];
    bool complete = true;
    if (c == '"') {
      i = checkString(s, i);
    } else if (c == '[' || c == '{') {
      if (open.size() >= static_cast<std::size_t>(kMaxJSONDepth)) return {};
      const bool obj = c == '{';
      i = skipSpace(s, i + 1);
      if (i < s.size() && s[i] == (obj ? '}' : ']')) {
        i++;
      } else {
        open.push_back(obj);
        if (obj) i = checkKey(s, i);
        complete = false;
      }
    } else if (c == 'f') {
      i = literal(s, i, "false") ? i + 5 : bad;
    } else if (c == 't') {
      i = literal(s, i, "true") ? i + 4 : bad;
    } else if (c == 'n') {
      i = literal(s, i, "null") ? i + 4 : bad;
    } else {
      i = checkNumber(s, i);
    }
    if (i == bad) return {};
    // After each complete value: the separators and closers that follow it.
    while (complete) {
      if (open.empty()) {
        if (skipSpace(s, i) != s.size()) return {};
        out.valid = true;
        return out;
      }
      i = skipSpace(s, i);
      if (i >= s.size()) return {};
      if (open.size() == 1) out.count++;
      const char sep = s[i++];
      const bool obj = open.back();
      if (sep == ',') {
        if (obj) {
          i = checkKey(s, skipSpace(s, i));
          if (i == bad) return {};
        }
        complete = false;
      } else if (sep == (obj ? '}' : ']')) {
        open.pop_back();
      } else {
        return {};
      }
    }
  }
}

base::Result<Value> fromRawJSON(RealmState& rs, std::string_view text) {
  const std::size_t start = skipSpace(text, 0);
  if (rs.lazyHost && start < text.size() && (text[start] == '{' || text[start] == '[') &&
      text.size() <= static_cast<std::size_t>(object::kMaxStringLength)) {
    const RawCheck check = jsonCheck(text, start);
    if (check.valid) {
      const bool array = text[start] == '[';
      if (check.count == 0) {
        return array ? object::ObjectValue(rs.obj->NewArray()) : object::ObjectValue(rs.obj->NewObject());
      }
      if (!array || check.count <= 0xFFFFFFFEu) {
        // The host may reuse its bytes: the wrapper keeps a copy.
        auto copy = std::make_shared<const std::string>(text);
        return hostWrapLazy(rs, array ? kHostRawArray : kHostRawObject, std::move(copy), check.count);
      }
    }
  }
  return JSONParseHostString(rs, text);
}

void materializeRaw(RealmState& rs, Object* o) {
  object::Realm& r = *rs.obj;
  gc::Rooted<Value> self(rs.heap, object::ObjectValue(o));
  const auto text = std::static_pointer_cast<const std::string>(hostSourceOf(o)->src);
  // From here on an ordinary object: the text is no longer its source.
  o->flags = static_cast<std::uint8_t>(o->flags & ~object::FlagHost);
  Object* proto = o->shape->proto;
  if (o->cls == object::ClassArray) {
    o->shape = proto == asObject(rs.intrinsics.ArrayPrototype) && r.arrayRoot != nullptr ? r.arrayRoot
                                                                                           : r.rootShapeFor(proto);
    o->aux = 0;
  } else {
    o->shape = r.rootShapeFor(proto);
  }
  rs.hostConverted++;
  auto parsed = JSONParseHostString(rs, *text);
  // The text passed the check, which accepts no more than the parser does, and its strings fit
  // in a string; only an exhausted heap (which interrupts the realm) can get here, and the wrapper
  // then stays empty.
  if (!parsed || !object::IsObject(*parsed)) return;
  gc::Rooted<Value> keep(rs.heap, *parsed);
  Object* p = asObject(keep.Get());
  object::KeyList keys(rs.heap);
  p->OwnPropertyKeys(r, keys);
  for (std::size_t i = 0; i < keys.size(); i++) {
    const object::OwnCell cell = p->getOwnCell(r, keys[i]);
    if (!cell.found || (cell.attrs & object::AttrEnumerable) == 0) continue;  // an array's length
    (void)o->CreateDataProperty(r, keys[i], cell.value);
  }
}

const std::string* unreadRawText(Value v) {
  if (!object::IsObject(v)) return nullptr;
  Object* o = asObject(v);
  if (!isLazyHost(o) || !hostKindIsRaw(o->pkind)) return nullptr;
  return static_cast<const std::string*>(hostSourceOf(o)->src.get());
}

}  // namespace zolt::engine
