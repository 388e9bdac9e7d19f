#include <gtest/gtest.h>

#include <string>

#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"

namespace vantu {
namespace {

TEST(SingleInstance, SocketPaths) {
  std::string w = singleInstanceSocketFor("windows", "K", "", "C:\\Temp\\", "C:\\Users\\u", 0);
  ASSERT_TRUE(w.starts_with("C:\\Temp\\vantu-")) << w;
  EXPECT_TRUE(w.ends_with(".sock"));
  EXPECT_EQ(w.size(), std::string("C:\\Temp\\vantu-").size() + 12 + 5);
  // The same key gives the same tag; another key another.
  EXPECT_EQ(w, singleInstanceSocketFor("windows", "K", "", "C:\\Temp", "", 0));
  EXPECT_NE(w, singleInstanceSocketFor("windows", "L", "", "C:\\Temp", "", 0));

  std::string file = w.substr(w.rfind('\\') + 1);
  std::string long_temp = "C:\\" + std::string(104 - file.size(), 't');  // 108 joined
  EXPECT_EQ(singleInstanceSocketFor("windows", "K", "", long_temp, "C:\\Users\\u", 0),
            "C:\\Users\\u\\" + file);
  std::string fits = long_temp.substr(0, long_temp.size() - 1);  // 107 joined
  EXPECT_EQ(singleInstanceSocketFor("windows", "K", "", fits, "C:\\Users\\u", 0),
            fits + "\\" + file);
  EXPECT_EQ(singleInstanceSocketFor("windows", "K", "", long_temp, long_temp, 0),
            long_temp + "\\" + file);

  std::string l = singleInstanceSocketFor("linux", "K", "/run/user/7", "/tmp", "", 7);
  EXPECT_TRUE(l.starts_with("/run/user/7/vantu-7-")) << l;
  EXPECT_EQ(singleInstanceSocketFor("linux", "K", "", std::string(95, 'x'), "", 7).substr(0, 5),
            "/tmp/");
}

TEST(SingleInstance, MessageAndKey) {
  EXPECT_EQ(encodeSecondInstance({}), R"({"args":[],"workingDir":""})");
  std::string full = encodeSecondInstance({{"a", "dorvelquib:x"}, "/w", "tok"});
  EXPECT_EQ(full, R"({"args":["a","dorvelquib:x"],"workingDir":"/w","activationToken":"tok"})");
  auto back = decodeSecondInstance(full);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Args, (std::vector<std::string>{"a", "dorvelquib:x"}));
  EXPECT_EQ(back->ActivationToken, "tok");
  EXPECT_FALSE(decodeSecondInstance(R"({"args":[)"));

  std::string packaged, plain;
  {
    Framework fw([] { return platform::headless::New(); });
    packaged = singleInstanceKey(fw.app(), "Quib");
  }
  {
    Framework fw([] { return platform::headless::New(); });
    Application::BuildInfo none;
    none.Identifier.clear();
    fw.app().setBuildInfo(none);
    plain = singleInstanceKey(fw.app(), "Quib");
  }
  EXPECT_EQ(packaged, "quib.dorvel\nQuib");
  EXPECT_EQ(plain, "Quib");
}

}  // namespace
}  // namespace vantu
