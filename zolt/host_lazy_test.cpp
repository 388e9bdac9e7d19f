// Lazy host values through the runtime: a hook that only skims its input hands the host's own
// map back, and reading the length of a large host list converts nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zolt/zolt.h"

namespace zolt {
namespace {

TEST(HostLazyRuntime, HookHandsTheSameMapBack) {
  auto rt = NewRuntime({});
  ASSERT_TRUE(rt);
  auto m = CompileWith("hooks.js",
                       "export function skim(x) { return x.items.length + x.items[0].name.length; }\n"
                       "export function pass(x) { x.title; return x; }\n"
                       "export function wrap(x) { return {x, n: x.items.length}; }\n"
                       "export function edit(x) { x.title = 'other'; return x; }\n");
  ASSERT_TRUE(m);
  ASSERT_TRUE((*rt)->Load(*m));
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP() << "a million values under GC stress";
  HostMapList items;
  items.push_back(std::make_shared<const HostAnyMap>(HostAnyMap{{"name", base::Dynamic("first")}}));
  for (int i = 1; i < 1000000; i++) items.push_back(nullptr);
  HostAnyMap root{{"title", base::Dynamic("metrics")},
                  {"items", base::Dynamic::Box(std::make_shared<const HostMapList>(std::move(items)))}};
  const auto src = std::make_shared<const HostAnyMap>(std::move(root));
  const base::Dynamic in = base::Dynamic::Box(src);
  auto sameSource = [&](const base::Dynamic& d) {
    return d.is_boxed() && d.as_boxed().type == base::TypeOf<std::shared_ptr<const HostAnyMap>>() &&
           *static_cast<const std::shared_ptr<const HostAnyMap>*>(d.as_boxed().data.get()) == src;
  };
  auto call = [&](const char* hook) -> base::Result<base::Dynamic> {
    auto v = (*rt)->FromHost(in);
    if (!v) return std::unexpected(v.error());
    auto h = (*m)->Hook(hook);
    if (!h) return std::unexpected(h.error());
    auto r = (*rt)->Call(*h, {*v});
    if (!r) return std::unexpected(r.error());
    return (*rt)->ToHost(*r);
  };

  const std::int64_t before = (*rt)->Stats().HostValuesConverted;
  auto n = call("skim");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(n->as_int(), 1000005);
  // The list's length converted nothing: the root's two values, the list's elements (at the
  // read of the first one) and the first map's one value were converted.
  EXPECT_EQ((*rt)->Stats().HostValuesConverted - before, 2 + 1000000 + 1);

  auto passed = call("pass");
  ASSERT_TRUE(passed) << passed.error().message();
  EXPECT_TRUE(sameSource(*passed));
  auto wrapped = call("wrap");
  ASSERT_TRUE(wrapped) << wrapped.error().message();
  ASSERT_TRUE(wrapped->is_object());
  EXPECT_TRUE(sameSource(*wrapped->as_object().Get("x")));
  auto edited = call("edit");
  ASSERT_TRUE(edited) << edited.error().message();
  ASSERT_TRUE(edited->is_object());
  EXPECT_EQ(edited->as_object().Get("title")->as_string(), "other");
  // The unchanged list inside the changed map still comes back as the host's own.
  EXPECT_TRUE(edited->as_object().Get("items")->is_boxed());
}

}  // namespace
}  // namespace zolt
