// Allocation sites: learned capacities, settling, large sites, no sites for top-level code or
// eval code, and nothing watched once the outermost entry returns.
#include <gtest/gtest.h>

#include <string>

#include "zolt/engine/realm_lazy.h"
#include "zolt/engine/testrun.h"

namespace zolt::engine {
namespace {

// The dense capacity of the array in global name, 0 when it is none.
std::uint32_t siteCapacityOf(RealmState& rs, const char* name) {
  const object::Object* a = asObject(rs.realm->GetGlobal(name).first);
  return a != nullptr && a->IsArray() ? const_cast<object::Object*>(a)->elements()->c : 0;
}

TEST(AllocSites, LearnedSettledAndLarge) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    bool checked = false;
    EXPECT_EQ(testrun::Run(d,
                           "function fill(n) { var a = []; for (var i = 0; i < n; i++) a[i] = i; return a; }"
                           "function pair(x) { return [x, x + 1]; }"
                           "var keep; for (var j = 0; j < 40; j++) { keep = fill(50); pair(j); fill(1000); }"
                           "var big = fill(1000); keep.length + big.length",
                           {},
                           [&](RealmState& rs) {
                             ASSERT_TRUE(rs.sites);
                             const SiteTable& t = *rs.sites;
                             ASSERT_EQ(t.s.size(), 2u);  // fill's and pair's literals
                             // Bound in order of first binding: fill first.
                             EXPECT_EQ(t.s[0].still, 254);  // reached 1000: large, never settles
                             EXPECT_EQ(t.s[1].still, 255);  // pair: settled
                             EXPECT_TRUE(t.held.empty());
                             for (const AllocSite& s : t.s) EXPECT_EQ(s.last, nullptr);
                             checked = true;
                           }),
              "1050");
    EXPECT_TRUE(checked);
    std::uint32_t cap = 0;
    EXPECT_EQ(testrun::Run(d,
                           "function fill(n) { var a = []; for (var i = 0; i < n; i++) a[i] = i; return a; }"
                           "var keep; for (var j = 0; j < 40; j++) keep = fill(50); keep.length",
                           {}, [&](RealmState& rs) { cap = siteCapacityOf(rs, "keep"); }),
              "50");
    EXPECT_EQ(cap, 50u);  // started with the smaller of the last two observed lengths
  }
}

TEST(AllocSites, LargeArraysJumpToTheLearnedSize) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    std::uint32_t probe = 0;
    // Sixteen calls warm the function up; the seventeenth array is the site's first, observed at
    // 1000 elements when the probe's array is made. The probe starts small (one observed length
    // is not enough to presize) and jumps from 256 to 1000 as it outgrows 128.
    EXPECT_EQ(testrun::Run(d,
                           "function fill(n) { var a = []; for (var i = 0; i < n; i++) a.push(i); return a; }"
                           "for (var j = 0; j < 17; j++) fill(1000);"
                           "var probe = fill(300); probe.length",
                           {}, [&](RealmState& rs) { probe = siteCapacityOf(rs, "probe"); }),
              "300");
    EXPECT_EQ(probe, 1000u);  // doubling alone gives 512
  }
}

TEST(AllocSites, NoSitesForTopLevelCode) {
  bool none = false;
  EXPECT_EQ(testrun::Run(Dispatch::Threaded, "var n = 0; for (var j = 0; j < 40; j++) n += [1, 2, 3].length; n", {},
                         [&](RealmState& rs) { none = !rs.sites || rs.sites->s.empty(); }),
            "120");
  EXPECT_TRUE(none);
}

}  // namespace
}  // namespace zolt::engine
