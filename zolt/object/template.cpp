// Template objects and WTF-8 constant text.
#include "zolt/object/template.h"

#include <string>

#include "base/utf8.h"
#include "zolt/object/realm.h"

namespace zolt::object {

namespace {

// Decodes WTF-8 into UTF-16 units: a surrogate written as its own three-byte sequence becomes
// that unit; any other ill-formed byte becomes U+FFFD.
std::u16string wtf8Units(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  while (!text.empty()) {
    if (text.size() >= 3 && b[0] == 0xED && b[1] >= 0xA0 && b[1] <= 0xBF && (b[2] & 0xC0) == 0x80) {
      out.push_back(static_cast<char16_t>(0xD000 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F)));
      text.remove_prefix(3);
    } else {
      const auto [r, w] = base::utf8::DecodeRune(text);
      if (r > 0xFFFF) {
        out.push_back(static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(r));
      }
      text.remove_prefix(w);
    }
    b = reinterpret_cast<const unsigned char*>(text.data());
  }
  return out;
}

// A frozen Array of the values.
Object* frozenArray(Realm& realm, gc::RootedVector<Value>& values) {
  Object* a = realm.NewArray(static_cast<std::uint32_t>(values.size()));
  gc::Rooted<Value> keep(realm.heap(), ObjectValue(a));
  for (std::size_t i = 0; i < values.size(); i++) {
    (void)a->CreateDataProperty(realm, IndexKey(static_cast<std::uint32_t>(i)), values[i]);
  }
  a->Freeze(realm);
  return a;
}

}  // namespace

base::Result<String*> fromWTF8(gc::Heap& heap, std::string_view text) {
  if (isASCII(text)) return FromHostUTF8(heap, text);
  return FromUTF16(heap, wtf8Units(text));
}

base::Result<String*> fromWTF8Text(gc::Heap& heap, std::string_view text) {
  if (base::utf8::Valid(text)) return FromHostUTF8(heap, text);
  return FromUTF16(heap, wtf8Units(text));
}

base::Result<Object*> templateObject(Realm& realm, const bytecode::Const& constant,
                                     ICEntry& entry) {
  if (entry.loc != 0 && entry.loc <= realm.templates.size()) return realm.templates[entry.loc - 1];
  gc::Heap& heap = realm.heap();
  gc::RootedVector<Value> cooked(heap), raw(heap);
  const std::size_t n = constant.Cooked.size();
  for (std::size_t i = 0; i < n; i++) {
    if (constant.Cooked[i] == "\xFF") {
      cooked.push_back(Undefined());
    } else {
      auto s = fromWTF8(heap, constant.Cooked[i]);
      if (!s) return std::unexpected(s.error());
      cooked.push_back(StringValue(*s));
    }
    auto r = fromWTF8Text(heap, i < constant.Raw.size() ? constant.Raw[i] : std::string_view());
    if (!r) return std::unexpected(r.error());
    raw.push_back(StringValue(*r));
  }
  Object* rawArray = frozenArray(realm, raw);
  gc::Rooted<Value> keepRaw(heap, ObjectValue(rawArray));
  Object* site = realm.NewArray(static_cast<std::uint32_t>(n));
  gc::Rooted<Value> keepSite(heap, ObjectValue(site));
  for (std::size_t i = 0; i < n; i++) {
    (void)site->CreateDataProperty(realm, IndexKey(static_cast<std::uint32_t>(i)), cooked[i]);
  }
  site->addNamed(realm, realm.Key("raw"), ObjectValue(rawArray), 0);
  site->Freeze(realm);
  realm.templates.push_back(site);
  entry.loc = static_cast<std::uint32_t>(realm.templates.size());
  return site;
}

}  // namespace zolt::object
