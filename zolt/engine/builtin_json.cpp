// JSON.parse (with the reviver walk) and JSON.stringify (replacer function or property list,
// indentation, toJSON, cycle detection). The parser reads the text's UTF-16 units; positions in
// messages are unit offsets.
#include "zolt/engine/builtin_json.h"

#include <charconv>
#include <cmath>
#include <string>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/number_text.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/string.h"
#include "zolt/syntax/numbers.h"

namespace zolt::engine {

// JSON's string quoting: the short escapes, \u escapes for control characters and lone
// surrogates, everything else as it is.
void AppendJSONQuoted(std::u16string& out, std::u16string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); i++) {
    const char16_t c = s[i];
    switch (c) {
      case '\b': out += u"\\b"; continue;
      case '\t': out += u"\\t"; continue;
      case '\n': out += u"\\n"; continue;
      case '\f': out += u"\\f"; continue;
      case '\r': out += u"\\r"; continue;
      case '"': out += u"\\\""; continue;
      case '\\': out += u"\\\\"; continue;
      default: break;
    }
    bool escape = c < 0x20;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out.push_back(c);
        out.push_back(s[++i]);
        continue;
      }
      escape = true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      escape = true;
    }
    if (!escape) {
      out.push_back(c);
      continue;
    }
    out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
  }
  out.push_back('"');
}

namespace {

using object::Object;

base::Error syntaxAt(RealmState& rs, const char* format, std::size_t pos) {
  return rs.obj->NewError(object::KindSyntaxError, format, {std::to_string(pos)});
}

base::Error tooDeep(RealmState& rs) {
  return rs.obj->NewError(object::KindRangeError, "JSON nesting is too deep (more than %s levels)",
                          {std::to_string(kMaxJSONDepth)});
}

// The key of a property name held in a rooted string value.
base::Result<PropertyKey> keyOf(RealmState& rs, Value s) { return object::ToPropertyKey(*rs.obj, s); }

class Parser {
 public:
  Parser(RealmState& rs, std::u16string text) : rs_(rs), t_(std::move(text)) {}

  base::Result<Value> parseText() {
    skipSpace();
    auto v = value(0);
    if (!v) return v;
    skipSpace();
    if (pos_ < t_.size()) return std::unexpected(unexpected());
    return v;
  }

 private:
  base::Error unexpected() {
    if (pos_ >= t_.size()) {
      return rs_.obj->NewError(object::KindSyntaxError, "Unexpected end of JSON input");
    }
    std::u16string token(1, t_[pos_]);
    return rs_.obj->NewError(object::KindSyntaxError, "Unexpected token %s in JSON at position %s",
                             {object::utf16ToHostString(token), std::to_string(pos_)});
  }

  void skipSpace() {
    while (pos_ < t_.size() &&
           (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) {
      pos_++;
    }
  }

  bool isDigit(std::size_t i) const { return i < t_.size() && t_[i] >= '0' && t_[i] <= '9'; }

  base::Result<Value> value(int depth) {
    if (pos_ >= t_.size()) return std::unexpected(unexpected());
    switch (t_[pos_]) {
      case '"': {
        auto s = string();
        if (!s) return std::unexpected(s.error());
        return object::StringValue(*s);
      }
      case '[':
      case '{':
        if (depth >= kMaxJSONDepth) return std::unexpected(tooDeep(rs_));
        if (!rs_.nativeStackOK()) return std::unexpected(rs_.takeError());
        if ((++steps_ & 4095) == 0 && rs_.interrupt.load(std::memory_order_relaxed) < 0) {
          rs_.interrupted();
          return std::unexpected(rs_.takeError());
        }
        return t_[pos_] == '[' ? array(depth + 1) : object(depth + 1);
      case 't':
        return literal(u"true", object::Bool(true));
      case 'f':
        return literal(u"false", object::Bool(false));
      case 'n':
        return literal(u"null", object::Null());
      default:
        if (t_[pos_] == '-' || isDigit(pos_)) return number();
        return std::unexpected(unexpected());
    }
  }

  base::Result<Value> literal(std::u16string_view word, Value v) {
    for (char16_t c : word) {
      if (pos_ >= t_.size() || t_[pos_] != c) return std::unexpected(unexpected());
      pos_++;
    }
    return v;
  }

  base::Result<Value> number() {
    const std::size_t start = pos_;
    if (t_[pos_] == '-') pos_++;
    if (!isDigit(pos_)) return std::unexpected(unexpected());
    if (t_[pos_] == '0') {
      pos_++;
    } else {
      while (isDigit(pos_)) pos_++;
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      pos_++;
      if (!isDigit(pos_)) return std::unexpected(unexpected());
      while (isDigit(pos_)) pos_++;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      pos_++;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) pos_++;
      if (!isDigit(pos_)) return std::unexpected(unexpected());
      while (isDigit(pos_)) pos_++;
    }
    std::string text(t_.begin() + static_cast<std::ptrdiff_t>(start),
                     t_.begin() + static_cast<std::ptrdiff_t>(pos_));
    return object::NumberValue(object::parseNumericLiteral(text));
  }

  static int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  base::Result<String*> string() {
    pos_++;  // the opening quote
    std::u16string out;
    for (;;) {
      if (pos_ >= t_.size()) {
        return std::unexpected(syntaxAt(rs_, "Unterminated string in JSON at position %s", t_.size()));
      }
      const char16_t c = t_[pos_];
      if (c == '"') {
        pos_++;
        return object::FromUTF16(rs_.heap, out);
      }
      if (c < 0x20) {
        return std::unexpected(
            syntaxAt(rs_, "Bad control character in string literal in JSON at position %s", pos_));
      }
      if (c != '\\') {
        out.push_back(c);
        pos_++;
        continue;
      }
      pos_++;
      if (pos_ >= t_.size()) return std::unexpected(unexpected());
      const char16_t e = t_[pos_];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (t_.size() - pos_ < 5) {
            pos_ = t_.size();
            return std::unexpected(unexpected());
          }
          int u = 0;
          for (std::size_t k = 1; k <= 4; k++) {
            const int h = hexValue(t_[pos_ + k]);
            if (h < 0) {
              return std::unexpected(
                  syntaxAt(rs_, "Bad Unicode escape in JSON at position %s", pos_ + k));
            }
            u = u * 16 + h;
          }
          out.push_back(static_cast<char16_t>(u));
          pos_ += 4;
          break;
        }
        default:
          return std::unexpected(syntaxAt(rs_, "Bad escaped character in JSON at position %s", pos_));
      }
      pos_++;
    }
  }

  // After an element or member: true when a comma follows, false at the closing byte.
  base::Result<bool> nextElement(char16_t close) {
    skipSpace();
    if (pos_ < t_.size() && (t_[pos_] == ',' || t_[pos_] == close)) return t_[pos_++] == ',';
    return std::unexpected(unexpected());
  }

  base::Result<Value> array(int depth) {
    pos_++;
    gc::Rooted<Value> arr(rs_.heap, object::ObjectValue(rs_.obj->NewArray()));
    skipSpace();
    if (pos_ < t_.size() && t_[pos_] == ']') {
      pos_++;
      return arr.Get();
    }
    for (;;) {
      skipSpace();
      auto v = value(depth);
      if (!v) return v;
      if (IsAbrupt(rs_.arrayAppend(arr.Get(), *v))) return std::unexpected(rs_.takeError());
      auto more = nextElement(']');
      if (!more) return std::unexpected(more.error());
      if (!*more) return arr.Get();
    }
  }

  base::Result<Value> object(int depth) {
    pos_++;
    gc::Rooted<Value> obj(rs_.heap, object::ObjectValue(rs_.obj->NewObject()));
    skipSpace();
    if (pos_ < t_.size() && t_[pos_] == '}') {
      pos_++;
      return obj.Get();
    }
    for (;;) {
      skipSpace();
      if (pos_ >= t_.size() || t_[pos_] != '"') return std::unexpected(unexpected());
      auto name = string();
      if (!name) return std::unexpected(name.error());
      gc::Rooted<Value> nameValue(rs_.heap, object::StringValue(*name));
      skipSpace();
      if (pos_ >= t_.size() || t_[pos_] != ':') return std::unexpected(unexpected());
      pos_++;
      skipSpace();
      auto v = value(depth);
      if (!v) return v;
      gc::Rooted<Value> keep(rs_.heap, *v);
      auto key = keyOf(rs_, nameValue.Get());
      if (!key) return std::unexpected(key.error());
      auto ok = asObject(obj.Get())->CreateDataProperty(*rs_.obj, *key, keep.Get());
      if (!ok) return std::unexpected(ok.error());
      auto more = nextElement('}');
      if (!more) return std::unexpected(more.error());
      if (!*more) return obj.Get();
    }
  }

  RealmState& rs_;
  std::u16string t_;
  std::size_t pos_ = 0;
  std::uint32_t steps_ = 0;
};

base::Result<Value> internalize(RealmState& rs, Value holder, PropertyKey key, Value reviver,
                                int depth);

base::Status reviveElement(RealmState& rs, Object* o, PropertyKey key, Value reviver, int depth) {
  auto e = internalize(rs, object::ObjectValue(o), key, reviver, depth + 1);
  if (!e) return std::unexpected(e.error());
  if (object::IsUndefined(*e)) {
    auto gone = object::deleteProperty(*rs.obj, o, key);
    if (!gone) return std::unexpected(gone.error());
    return {};
  }
  auto ok = o->CreateDataProperty(*rs.obj, key, *e);
  if (!ok) return std::unexpected(ok.error());
  return {};
}

base::Result<Value> internalize(RealmState& rs, Value holder, PropertyKey key, Value reviver,
                                int depth) {
  if (depth > kMaxJSONDepth) return std::unexpected(tooDeep(rs));
  if (!rs.nativeStackOK()) return std::unexpected(rs.takeError());
  gc::Rooted<Value> h(rs.heap, holder);
  gc::Rooted<Value> rev(rs.heap, reviver);
  auto got = object::GetV(*rs.obj, h.Get(), key);
  if (!got) return got;
  gc::Rooted<Value> val(rs.heap, *got);
  if (object::IsObject(val.Get())) {
    Object* o = asObject(val.Get());
    auto isArr = isArrayValue(rs, val.Get());
    if (!isArr) return std::unexpected(isArr.error());
    if (*isArr) {
      auto len = object::LengthOfArrayLike(*rs.obj, o);
      if (!len) return std::unexpected(len.error());
      for (std::int64_t i = 0; i < *len; i++) {
        auto k = object::ToPropertyKey(*rs.obj, object::NumberValue(static_cast<double>(i)));
        if (!k) return std::unexpected(k.error());
        if (auto st = reviveElement(rs, asObject(val.Get()), *k, rev.Get(), depth); !st) {
          return std::unexpected(st.error());
        }
        if ((i & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
          rs.interrupted();
          return std::unexpected(rs.takeError());
        }
      }
    } else {
      object::KeyList keys(rs.heap);
      if (auto st = object::EnumerableOwnKeys(*rs.obj, o, keys); !st) return std::unexpected(st.error());
      for (std::size_t i = 0; i < keys.size(); i++) {
        if (auto st = reviveElement(rs, asObject(val.Get()), keys[i], rev.Get(), depth); !st) {
          return std::unexpected(st.error());
        }
      }
    }
  }
  gc::Rooted<Value> keyValue(rs.heap, key.IsIndex() ? object::StringValue(object::NumberToString(
                                                          rs.heap, key.Index()))
                                                    : key.Value());
  const Value args[] = {keyValue.Get(), val.Get()};
  return rs.obj->Call(rev.Get(), h.Get(), args);
}

base::Result<Value> jsonParse(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto text = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!text) return std::unexpected(text.error());
  gc::Rooted<Value> reviver(rs.heap, object::Arg(args, 1));
  Parser p(rs, (*text)->UTF16());
  auto v = p.parseText();
  if (!v || !object::IsCallableValue(reviver.Get())) return v;
  gc::Rooted<Value> keep(rs.heap, *v);
  gc::Rooted<Value> root(rs.heap, object::ObjectValue(rs.obj->NewObject()));
  const PropertyKey empty = object::StringKey(object::EmptyString());
  asObject(root.Get())->DefineOwnDataFast(*rs.obj, empty, keep.Get(), object::AttrDefault);
  return internalize(rs, root.Get(), empty, reviver.Get(), 0);
}

// ---- stringify ----

class Stringifier {
 public:
  explicit Stringifier(RealmState& rs) : rs_(rs), stack_(rs.heap), props_(rs.heap) {}

  base::Status setup(Value replacer, Value space) {
    if (object::IsObject(replacer)) {
      if (object::IsCallableValue(replacer)) {
        replacerFn_.Set(replacer);
      } else {
        auto isArr = isArrayValue(rs_, replacer);
        if (!isArr) return std::unexpected(isArr.error());
        if (*isArr) {
          if (auto st = propertyList(asObject(replacer)); !st) return st;
        }
      }
    }
    if (object::IsObject(space)) {
      const Object* o = asObject(space);
      if (o->cls == object::ClassNumber) {
        auto n = object::ToNumber(*rs_.obj, space);
        if (!n) return std::unexpected(n.error());
        space = object::NumberValue(*n);
      } else if (o->cls == object::ClassString) {
        auto s = object::ToString(*rs_.obj, space);
        if (!s) return std::unexpected(s.error());
        space = object::StringValue(*s);
      }
    }
    if (object::IsNumber(space)) {
      const double n = std::min(10.0, std::trunc(object::AsNumber(space)));
      if (n >= 1) gap_.assign(static_cast<std::size_t>(n), u' ');
    } else if (object::IsString(space)) {
      gap_ = object::AsString(space)->UTF16().substr(0, 10);
    }
    return {};
  }

  // SerializeJSONProperty of holder[key]; false when nothing is written.
  base::Result<bool> property(Value holder, PropertyKey key, Value keyText) {
    gc::Rooted<Value> h(rs_.heap, holder);
    gc::Rooted<Value> kt(rs_.heap, keyText);
    auto got = object::GetV(*rs_.obj, h.Get(), key);
    if (!got) return std::unexpected(got.error());
    gc::Rooted<Value> v(rs_.heap, *got);
    if (object::IsObject(v.Get()) || object::IsBigInt(v.Get())) {
      auto toJSON = object::GetV(*rs_.obj, v.Get(), rs_.obj->Key("toJSON"));
      if (!toJSON) return std::unexpected(toJSON.error());
      if (object::IsCallableValue(*toJSON)) {
        const Value args[] = {kt.Get()};
        auto r = rs_.obj->Call(*toJSON, v.Get(), args);
        if (!r) return std::unexpected(r.error());
        v.Set(*r);
      }
    }
    if (!object::IsUndefined(replacerFn_.Get())) {
      const Value args[] = {kt.Get(), v.Get()};
      auto r = rs_.obj->Call(replacerFn_.Get(), h.Get(), args);
      if (!r) return std::unexpected(r.error());
      v.Set(*r);
    }
    if (object::IsObject(v.Get())) {
      const Object* o = asObject(v.Get());
      if (o->cls == object::ClassNumber) {
        auto n = object::ToNumber(*rs_.obj, v.Get());
        if (!n) return std::unexpected(n.error());
        v.Set(object::NumberValue(*n));
      } else if (o->cls == object::ClassString) {
        auto s = object::ToString(*rs_.obj, v.Get());
        if (!s) return std::unexpected(s.error());
        v.Set(object::StringValue(*s));
      } else if (o->cls == object::ClassBoolean || o->cls == object::ClassBigInt) {
        v.Set(object::PrimitiveValue(o));
      }
    }
    const Value x = v.Get();
    if (object::IsNull(x)) {
      out_ += u"null";
    } else if (object::IsBool(x)) {
      out_ += object::AsBool(x) ? u"true" : u"false";
    } else if (object::IsString(x)) {
      quote(object::AsString(x)->UTF16());
    } else if (object::IsNumber(x)) {
      const double d = object::AsNumber(x);
      if (std::isfinite(d)) {
        // Number text straight into the output, without a string cell per number.
        char text[syntax::kNumberTextMax];
        const char* end = syntax::FormatNumber(d, text);
        out_.append(static_cast<const char*>(text), end);
      } else {
        out_ += u"null";
      }
    } else if (object::IsBigInt(x)) {
      return std::unexpected(
          rs_.obj->NewError(object::KindTypeError, "Do not know how to serialize a BigInt"));
    } else if (object::IsObject(x) && !object::IsCallableValue(x)) {
      auto isArr = isArrayValue(rs_, x);
      if (!isArr) return std::unexpected(isArr.error());
      auto st = *isArr ? array(x) : objectValue(x);
      if (!st) return std::unexpected(st.error());
    } else {
      return false;
    }
    if (out_.size() > 1073741800) {
      return std::unexpected(rs_.obj->NewError(object::KindRangeError, "Invalid string length"));
    }
    return true;
  }

  std::u16string& out() { return out_; }

 private:
  base::Status propertyList(Object* list) {
    auto len = object::LengthOfArrayLike(*rs_.obj, list);
    if (!len) return std::unexpected(len.error());
    gc::Rooted<Value> keep(rs_.heap, object::ObjectValue(list));
    hasList_ = true;
    for (std::int64_t i = 0; i < *len; i++) {
      auto v = asObject(keep.Get())->GetIndex(*rs_.obj, static_cast<std::uint32_t>(i));
      if (!v) return std::unexpected(v.error());
      Value item = object::Undefined();
      if (object::IsString(*v) || object::IsNumber(*v)) {
        item = *v;
      } else if (object::IsObject(*v) && (asObject(*v)->cls == object::ClassString ||
                                          asObject(*v)->cls == object::ClassNumber)) {
        item = *v;
      }
      if (object::IsUndefined(item)) continue;
      auto s = object::ToString(*rs_.obj, item);
      if (!s) return std::unexpected(s.error());
      bool seen = false;
      for (std::size_t k = 0; k < props_.size() && !seen; k++) {
        seen = object::AsString(props_[k])->UTF16() == (*s)->UTF16();
      }
      if (!seen) props_.push_back(object::StringValue(*s));
    }
    return {};
  }

  void quote(std::u16string_view s) { AppendJSONQuoted(out_, s); }

  base::Status enter(Value v) {
    for (std::size_t i = 0; i < stack_.size(); i++) {
      if (object::SameEncoding(stack_[i], v)) {
        return std::unexpected(
            rs_.obj->NewError(object::KindTypeError, "Converting circular structure to JSON"));
      }
    }
    if (stack_.size() >= static_cast<std::size_t>(kMaxJSONDepth)) {
      return std::unexpected(tooDeep(rs_));
    }
    if (!rs_.nativeStackOK()) return std::unexpected(rs_.takeError());
    stack_.push_back(v);
    return {};
  }

  void newline() {
    out_.push_back('\n');
    for (std::size_t i = 0; i < stack_.size(); i++) out_ += gap_;
  }

  base::Status objectValue(Value v) {
    if (auto st = enter(v); !st) return st;
    gc::Rooted<Value> o(rs_.heap, v);
    object::KeyList keys(rs_.heap);
    if (hasList_) {
      for (std::size_t i = 0; i < props_.size(); i++) {
        auto k = keyOf(rs_, props_[i]);
        if (!k) return std::unexpected(k.error());
        keys.push_back(*k);
      }
    } else {
      if (auto st = object::EnumerableOwnKeys(*rs_.obj, asObject(o.Get()), keys); !st) return st;
    }
    out_.push_back('{');
    bool any = false;
    for (std::size_t i = 0; i < keys.size(); i++) {
      const std::size_t mark = out_.size();
      if (any) out_.push_back(',');
      if (!gap_.empty()) newline();
      gc::Rooted<Value> keyText(rs_.heap, keyString(keys[i]));
      quote(object::AsString(keyText.Get())->UTF16());
      out_.push_back(':');
      if (!gap_.empty()) out_.push_back(' ');
      auto wrote = property(o.Get(), keys[i], keyText.Get());
      if (!wrote) return std::unexpected(wrote.error());
      if (*wrote) {
        any = true;
      } else {
        out_.resize(mark);
      }
    }
    stack_.pop_back();
    if (any && !gap_.empty()) newline();
    out_.push_back('}');
    return {};
  }

  base::Status array(Value v) {
    if (auto st = enter(v); !st) return st;
    gc::Rooted<Value> a(rs_.heap, v);
    auto len = object::LengthOfArrayLike(*rs_.obj, asObject(v));
    if (!len) return std::unexpected(len.error());
    out_.push_back('[');
    for (std::int64_t i = 0; i < *len; i++) {
      if (i > 0) out_.push_back(',');
      if (!gap_.empty()) newline();
      auto k = object::ToPropertyKey(*rs_.obj, object::NumberValue(static_cast<double>(i)));
      if (!k) return std::unexpected(k.error());
      gc::Rooted<Value> keyText(rs_.heap, keyString(*k));
      auto wrote = property(a.Get(), *k, keyText.Get());
      if (!wrote) return std::unexpected(wrote.error());
      if (!*wrote) out_ += u"null";
      if ((i & 4095) == 4095 && rs_.interrupt.load(std::memory_order_relaxed) < 0) {
        rs_.interrupted();
        return std::unexpected(rs_.takeError());
      }
    }
    stack_.pop_back();
    if (*len > 0 && !gap_.empty()) newline();
    out_.push_back(']');
    return {};
  }

  Value keyString(PropertyKey k) {
    if (k.IsIndex()) return object::StringValue(object::NumberToString(rs_.heap, k.Index()));
    return k.Value();
  }

  RealmState& rs_;
  gc::RootedVector<Value> stack_;
  gc::RootedVector<Value> props_;
  gc::Rooted<Value> replacerFn_{rs_.heap, object::Undefined()};
  bool hasList_ = false;
  std::u16string gap_;
  std::u16string out_;
};

base::Result<Value> jsonStringify(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  Stringifier s(rs);
  if (auto st = s.setup(object::Arg(args, 1), object::Arg(args, 2)); !st) {
    return std::unexpected(st.error());
  }
  gc::Rooted<Value> wrapper(rs.heap, object::ObjectValue(rs.obj->NewObject()));
  const PropertyKey empty = object::StringKey(object::EmptyString());
  asObject(wrapper.Get())->DefineOwnDataFast(*rs.obj, empty, object::Arg(args, 0), object::AttrDefault);
  auto wrote = s.property(wrapper.Get(), empty, object::StringValue(object::EmptyString()));
  if (!wrote) return std::unexpected(wrote.error());
  if (!*wrote) return object::Undefined();
  return object::StringValue(object::FromUTF16(rs.heap, s.out()));
}

}  // namespace

base::Result<Value> ParseJSONHostText(RealmState& rs, std::string_view text) {
  auto s = object::FromHostUTF8(rs.heap, text);
  if (!s) return std::unexpected(rs.obj->NewError(object::KindRangeError, s.error().message()));
  Parser p(rs, (*s)->UTF16());
  return p.parseText();
}

void installJSON(RealmState& rs) {
  object::Object* json = asObject(rs.intrinsics.JSON);
  static constexpr BuiltinDef kFunctions[] = {
      {"parse", &jsonParse, 2},
      {"stringify", &jsonStringify, 3},
  };
  installBuiltinsAttrs(rs, json, kFunctions, kAttrMethod);
  installToStringTag(rs, json, "JSON");
}

}  // namespace zolt::engine
