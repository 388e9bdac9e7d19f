#include "vantu/internal/platform/page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vantu::platform {
namespace {

WebViewPlacement placed(RectF frame, RectF clip, double width = 0, double height = 0,
                        std::array<double, 4> radii = {}) {
  WebViewPlacement p;
  p.Frame = frame;
  p.Clip = clip;
  p.Width = width;
  p.Height = height;
  p.Radii = radii;
  return p;
}

TEST(WebViewPlacement, At) {
  WebViewPlacement plain = placed({10, 10, 100, 100}, {10, 10, 50, 100});
  WebViewPlacement round = plain;
  round.Clip = {10, 10, 100, 100};
  round.Radii = {10, 10, 10, 10};
  WebViewPlacement covered = round;
  covered.Covers = {{50, 50, 20, 20}};
  struct Case {
    const char* name;
    const WebViewPlacement& p;
    double x, y;
    bool want;
  } cases[] = {
      {"plain inside", plain, 10, 10, true},
      {"plain clip right edge is out", plain, 60, 20, false},
      {"plain left of clip", plain, 9.99, 20, false},
      {"plain below clip", plain, 20, 110, false},
      {"round corner cut", round, 11, 11, false},
      {"round inside arc", round, 20, 20, true},
      {"round top-right cut", round, 109, 11, false},
      {"round bottom-right cut", round, 109, 109, false},
      {"round bottom-left cut", round, 11, 109, false},
      {"round edge middle", round, 10, 60, true},
      {"under a cover", covered, 55, 55, false},
      {"cover edge is half-open", covered, 70, 70, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.p.At(c.x, c.y), c.want);
  }
}

TEST(WebViewPlacement, ScaleAndToPage) {
  WebViewPlacement p = placed({0, 0, 100, 100}, {}, 200, 100);
  EXPECT_EQ(p.Scale(), std::make_pair(0.5, 1.0));
  EXPECT_EQ(p.ToPage(100, 50), std::make_pair(200.0, 50.0));
  p.Height = 0;  // the frame's own size counts
  EXPECT_EQ(p.Size(), std::make_pair(100.0, 100.0));
  EXPECT_EQ(p.Scale(), std::make_pair(1.0, 1.0));
  WebViewPlacement empty = placed({5, 5, 0, 0}, {});
  EXPECT_EQ(empty.Scale(), std::make_pair(1.0, 1.0));
  // A page laid out at twice its frame: the rounded test runs in page coordinates.
  WebViewPlacement scaled = placed({0, 0, 50, 50}, {0, 0, 50, 50}, 100, 100, {10, 0, 0, 0});
  EXPECT_FALSE(scaled.At(0.5, 0.5));  // page (1, 1)
  EXPECT_TRUE(scaled.At(5, 5));       // page (10, 10)
  EXPECT_TRUE(scaled.At(49, 0.5));    // top-right corner is square
}

TEST(InsideCorners, Corners) {
  const std::array<double, 4> r10{10, 10, 10, 10};
  EXPECT_FALSE(InsideCorners(100, 100, 1, 1, r10));
  EXPECT_TRUE(InsideCorners(100, 100, 10, 10, r10));
  EXPECT_TRUE(InsideCorners(100, 100, 3, 3, {0, 10, 10, 10}));  // no radius at top-left
  EXPECT_FALSE(InsideCorners(100, 100, 99.5, 99.5, {0, 0, 10, 0}));
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out.push_back(s[i] == 't' ? '\t' : s[i]);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The same table is checked against Python's HTTP list parser by testdata/auth_oracle.py.
TEST(ParseAuthChallenge, SharedTable) {
  const std::string path = std::string(DORVEL_TESTDATA) + "/auth_challenges.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      cols.push_back(line.substr(start, tab - start));
    }
    cols.push_back(line.substr(start));
    ASSERT_EQ(cols.size(), 3u) << line;
    SCOPED_TRACE(line);
    AuthChallenge want{unescape(cols[1]), unescape(cols[2])};
    EXPECT_EQ(ParseAuthChallenge(unescape(cols[0])), want);
    ++rows;
  }
  EXPECT_GT(rows, 10);
}

TEST(AccessRole, Tests) {
  for (int v = 0; v < kAccessRoleCount; ++v) {
    SCOPED_TRACE(v);
    auto role = static_cast<AccessRole>(v);
    EXPECT_EQ(Tabular(role), v == 21 || v == 53 || v == 54);
    EXPECT_EQ(Ranged(role), v == 7 || v == 8 || v == 34 || v == 35);
    LiveRegion want = v == 20   ? LiveRegion{"polite", true}
                      : v == 45 ? LiveRegion{"polite", false}
                      : v == 47 ? LiveRegion{"assertive", true}
                                : LiveRegion{"", false};
    EXPECT_EQ(Live(role), want);
  }
}

TEST(AccessStrings, Values) {
  EXPECT_EQ(AccessPopup{1}.String(), "menu");
  EXPECT_EQ(AccessPopup{5}.String(), "dialog");
  EXPECT_EQ(AccessPopup{6}.String(), "");
  EXPECT_EQ(AccessPopup{0}.String(), "");
  EXPECT_EQ(AccessCurrent{1}.String(), "true");
  EXPECT_EQ(AccessCurrent{6}.String(), "time");
  EXPECT_EQ(AccessCurrent{7}.String(), "");
  EXPECT_EQ(AccessAutoComplete{3}.String(), "both");
  EXPECT_EQ(AccessAutoComplete{4}.String(), "");
}

TEST(SiteData, All) {
  EXPECT_TRUE((SiteData{31u | SiteData::Other}.All()));
  EXPECT_FALSE(SiteData{31u}.All());
  EXPECT_FALSE(SiteData{SiteData::Other}.All());
}

}  // namespace
}  // namespace vantu::platform
