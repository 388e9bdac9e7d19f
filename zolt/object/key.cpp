// Property keys and the per-runtime name tables.
#include "zolt/object/key.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/utf16.h"
#include "zolt/object/number_text.h"
#include "zolt/object/symbol.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {

PropertyKey IndexKey(std::uint32_t i) {
  return PropertyKey(Value{nullptr, std::bit_cast<std::uint64_t>(static_cast<double>(i))});
}

PropertyKey StringKey(String* s) {
  if (s->atom == 0) {
    std::fprintf(stderr, "engine: StringKey requires an interned string\n");
    std::abort();
  }
  return PropertyKey(Value{s, Value::kTagString});
}

PropertyKey SymbolKey(void* symbol) { return PropertyKey(Value{symbol, Value::kTagSymbol}); }

std::string PropertyKey::HostString() const {
  if (IsIndex()) return std::to_string(Index());
  if (IsString()) return String()->HostString();
  if (IsSymbol()) return symbolDescriptiveText(static_cast<const object::Symbol*>(Symbol()));
  return "<root>";
}

ArrayIndex parseArrayIndex(std::string_view t) {
  if (t.empty()) return {0, false};
  if (t[0] == '0') return {0, t.size() == 1};
  if (t.size() > 10) return {0, false};
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return {0, false};
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v >= 4294967295u) return {0, false};
  return {static_cast<std::uint32_t>(v), true};
}

bool canonicalNumericName(std::string_view t) {
  if (t.empty()) return false;
  const char c = t[0];
  if (!(c == '-' || c == 'I' || c == 'N' || (c >= '0' && c <= '9'))) return false;
  if (t == "-0") return true;
  if (t == "NaN") return true;
  return syntax::NumberToHostString(parseNumericLiteral(t)) == t;
}

PropertyKey InternKey(std::string_view text) {
  if (ArrayIndex ai = parseArrayIndex(text); ai.ok) return IndexKey(ai.index);
  String* atom = lookupStaticAtom(text);
  if (atom == nullptr) {
    atom = isASCII(text) ? globalASCIIAtom(text) : globalUTF16Atom(base::utf16::FromUTF8(text));
  }
  return StringKey(atom);
}

NameTables::NameTables(gc::Heap& heap) : heap_(heap) {
  rootsId_ = heap_.AddRoots([this](gc::Visitor& v) { trace(v); });
}

NameTables::~NameTables() { heap_.RemoveRoots(rootsId_); }

void NameTables::trace(gc::Visitor& visitor) const {
  intern_.Trace(visitor);
  for (const auto& bucket : memo_) {
    for (const MemoEntry& e : bucket) {
      visitor.VisitCell(e.s);
      visitor.Visit(e.key.Value());
    }
  }
  for (String* s : smallIndex_) visitor.VisitCell(s);
}

std::size_t NameTables::bucketOf(const String* s) {
  const auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(s) >> 4);
  return (a * 0x9E3779B9u) >> 26;
}

PropertyKey NameTables::KeyFromString(String* s) {
  if (s->atom != 0) {
    if (s->kind == kindASCII && s->n > 0 && s->s[0] <= '9') {
      if (ArrayIndex ai = parseArrayIndex(s->Bytes()); ai.ok) return IndexKey(ai.index);
    }
    return StringKey(s);
  }
  if (memoOn_) {
    for (const MemoEntry& e : memo_[bucketOf(s)]) {
      if (e.s == s) return e.key;
    }
  }
  return keyFromString(s);
}

PropertyKey NameTables::keyFromString(String* s) {
  FlatView v = s->Flat();
  if (v.ascii()) {
    if (ArrayIndex ai = parseArrayIndex(v.ascii_bytes()); ai.ok) return IndexKey(ai.index);
  }
  String* atom = intern_.Intern(s);
  PropertyKey key = StringKey(atom);
  rememberKey(s, key);
  return key;
}

void NameTables::rememberKey(String* s, PropertyKey key) {
  if (!s->IsFlat() || s->n > 64 || s->right != nullptr ||
      (s->flags & (flagAppend | flagSlab | flagJSONSlice)) != 0) {
    return;
  }
  if (!memoOn_) {
    if (keyMisses_ < 1024) {
      keyMisses_++;
      return;
    }
    memoOn_ = true;
  }
  auto& bucket = memo_[bucketOf(s)];
  bucket[1] = bucket[0];
  bucket[0] = MemoEntry{s, key};
}

PropertyKey NameTables::KeyFromHostString(std::string_view text) {
  if (ArrayIndex ai = parseArrayIndex(text); ai.ok) return IndexKey(ai.index);
  return StringKey(intern_.InternHostString(text));
}

PropertyKey NameTables::ToPropertyKey(Value v) {
  if (IsNumber(v)) {
    const double d = AsNumber(v);
    if (d >= 0 && d < 4294967295.0 && d == std::trunc(d)) {
      return IndexKey(static_cast<std::uint32_t>(d));  // -0 becomes the index 0
    }
    char text[syntax::kNumberTextMax];
    char* end = syntax::FormatNumber(d, text);
    return StringKey(intern_.internASCII({text, static_cast<std::size_t>(end - text)}));
  }
  if (IsString(v)) return KeyFromString(AsString(v));
  if (IsSymbol(v)) return SymbolKey(v.ptr);
  if (IsBool(v)) return StringKey(intern_.internASCII(AsBool(v) ? "true" : "false"));
  if (IsUndefined(v)) return StringKey(intern_.internASCII("undefined"));
  if (IsNull(v)) return StringKey(intern_.internASCII("null"));
  std::fprintf(stderr, "engine: ToPropertyKey of a value that needs its realm\n");
  std::abort();
}

String* NameTables::indexString(std::uint32_t index) {
  char text[16];
  char* end = std::to_chars(text, text + sizeof text, index).ptr;
  std::string_view t(text, static_cast<std::size_t>(end - text));
  if (index >= 128) return asciiString(heap_, t);
  String*& slot = smallIndex_[index];
  if (slot == nullptr) slot = intern_.internASCII(t);
  return slot;
}

String* NameTables::ToJSString(PropertyKey key) {
  if (key.IsIndex()) return indexString(key.Index());
  if (key.IsString()) return key.String();
  std::fprintf(stderr, "engine: ToJSString of a symbol or private key needs its cell\n");
  std::abort();
}

}  // namespace zolt::object
