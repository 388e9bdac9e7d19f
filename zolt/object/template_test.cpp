// Template objects: one frozen object per site and realm, undefined for invalid cooked parts,
// a frozen raw array behind a fixed "raw" property, and WTF-8 text with lone surrogates.
#include "zolt/object/template.h"

#include <gtest/gtest.h>

#include "zolt/object/convert_testing.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

bytecode::Const templateConst(std::vector<std::string> cooked, std::vector<std::string> raw) {
  bytecode::Const c;
  c.Kind = bytecode::ConstKind::Template;
  c.Cooked = std::move(cooked);
  c.Raw = std::move(raw);
  return c;
}

TEST(TemplateObject, OncePerSiteFrozenWithRaw) {
  ConvRealm t;
  const bytecode::Const k = templateConst({"a", "\xFF", "\xC3\xA9"}, {"a", "\\unicode", "\\xe9"});
  ICEntry site, other;
  Object* first = *templateObject(t.realm, k, site);
  EXPECT_EQ(site.loc, 1u);
  EXPECT_EQ(*templateObject(t.realm, k, site), first);
  Object* second = *templateObject(t.realm, k, other);
  EXPECT_NE(second, first);
  EXPECT_EQ(t.realm.templates.size(), 2u);

  EXPECT_TRUE(first->IsArray());
  EXPECT_EQ(first->aux, 3u);
  EXPECT_EQ(ValueString(*first->GetIndex(t.realm, 0)), "a");
  EXPECT_TRUE(IsUndefined(*first->GetIndex(t.realm, 1)));
  EXPECT_EQ(AsString(*first->GetIndex(t.realm, 2))->UTF16(), u"\u00e9");
  EXPECT_TRUE(first->IsFrozen(t.realm));

  PropertyDescriptor d;
  ASSERT_TRUE(first->GetOwnProperty(t.realm, t.key("raw"), d));
  EXPECT_FALSE(d.Writable() || d.Enumerable() || d.Configurable());
  Object* raw = AsObjectPtr(d.Value);
  EXPECT_TRUE(raw->IsArray());
  EXPECT_TRUE(raw->IsFrozen(t.realm));
  EXPECT_EQ(ValueString(*raw->GetIndex(t.realm, 1)), "\\unicode");

  // Two realms never share a site's object.
  ConvRealm t2;
  ICEntry fresh;
  EXPECT_NE(*templateObject(t2.realm, k, fresh), first);
}

TEST(TemplateObject, WTF8Text) {
  gc::Heap heap;
  struct Case {
    std::string text;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9\xF0\x9F\x98\x80", u"\u00e9\U0001F600"},
      {"a\xED\xA0\x80z", std::u16string(u"a") + char16_t(0xD800) + u"z"},
      {"\xED\xBF\xBF", std::u16string(1, char16_t(0xDFFF))},
      {"\xFF"
       "a",
       u"\uFFFDa"},
      {"\xED\xA0", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ((*fromWTF8(heap, c.text))->UTF16(), c.units);
    EXPECT_EQ((*fromWTF8Text(heap, c.text))->UTF16(), c.units);
  }
}

}  // namespace
}  // namespace zolt::object
