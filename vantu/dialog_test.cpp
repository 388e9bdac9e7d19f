#include "vantu/dialog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vantu/app_testing.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

using testing_app::RunningApp;
using Answer = platform::headless::AppRecord::DialogAnswer;

void script(RunningApp& h, std::vector<Answer> answers) {
  h.driver.UpdateApp([&](platform::headless::AppRecord& r) {
    for (auto& a : answers) r.DialogAnswers.push_back(a);
  });
}

Answer closedBox() {
  Answer a;
  a.Box.Response = -1;  // the box was closed
  return a;
}

TEST(Dialog, MessageCancelIndex) {
  RunningApp h;
  h.run([&] {
    struct Case {
      std::vector<std::string> buttons;
      int want;
    };
    const Case cases[] = {
        {{"Save", "Don't Save", "Cancel"}, 2},
        {{"Yes", "No"}, 1},
        {{"Retry", "Abort"}, 0},
    };
    for (const Case& c : cases) {
      script(h, {closedBox()});
      MessageOptions o;
      o.Buttons = c.buttons;
      auto r = Dialog.Message(o);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Button, c.want) << c.buttons[0];
      EXPECT_EQ(h.driver.App().MessageBoxes.back().CancelID, c.want);
    }
    script(h, {Answer{}});
    auto ok = Dialog.Message({});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Button, 0);
    EXPECT_EQ(h.driver.App().MessageBoxes.back().Buttons, std::vector<std::string>{"OK"});
  });
}

TEST(Dialog, OpenSaveAndSaveCopy) {
  RunningApp h;
  const std::string dir = ::testing::TempDir();
  const std::string source = dir + "/dialog_source.txt";
  std::ofstream(source) << "copy me";
  h.run([&] {
    Answer open;
    open.Paths = {"/a", "/b"};
    script(h, {open});
    OpenDialogOptions o;
    o.Directory = true;
    EXPECT_EQ(*Dialog.Open(o), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_FALSE(h.driver.App().OpenDialogs.back().OpenFiles);
    EXPECT_TRUE(h.driver.App().OpenDialogs.back().OpenDirectories);

    script(h, {Answer{}});  // cancelled
    EXPECT_EQ(*Dialog.SaveCopy(source, "copy.txt"), "");
    EXPECT_EQ(h.driver.App().SaveDialogs.back().DefaultPath, "copy.txt");

    Answer save;
    save.Path = dir + "/dialog_copy.txt";
    script(h, {save});
    EXPECT_EQ(*Dialog.SaveCopy(source, "copy.txt"), save.Path);
    std::ifstream in(save.Path);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "copy me");

    // On the main thread the wait keeps the loop turning.
    Answer main_answer;
    main_answer.Path = "/m";
    script(h, {main_answer});
    RunOnMain([] { EXPECT_EQ(*Dialog.Save({}), "/m"); });
  });
  // After the quit: refused at once.
  auto late = Dialog.Save({});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "vantu: the event loop has stopped");
}

}  // namespace
}  // namespace vantu
