#include "vantu/clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vantu/app.h"
#include "vantu/app_testing.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;
using ::testing::ElementsAre;

using ClipHarness = testing_app::RunningApp;

TEST(Clipboard, WritesReadBackAndFormats) {
  ClipHarness h;
  h.run([&] {
    Clipboard.WriteText("hello");
    EXPECT_EQ(Clipboard.ReadText(), "hello");
    EXPECT_EQ(Clipboard.Formats(), std::vector<transfer::Format>{"text/plain"});
    Clipboard.WriteHTML("<b>x</b>");
    auto data = Clipboard.Read();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Formats(), (std::vector<transfer::Format>{"text/html", "text/plain"}));
    EXPECT_EQ(**data->Read("text/plain"), "<b>x</b>");
    EXPECT_EQ(Clipboard.ReadHTML(), "<b>x</b>");
    auto missing = Clipboard.ReadFormat("image/png");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(base::Is(missing.error(), transfer::ErrUnavailable));

    ASSERT_TRUE(Clipboard.WriteFiles({"C:\\a b.txt"}));
    EXPECT_EQ(*Clipboard.ReadFiles(), std::vector<std::string>{"C:\\a b.txt"});
    EXPECT_FALSE(Clipboard.WriteFiles({"relative"}));

    auto jpeg = Clipboard.WriteImage(std::string("\xFF\xD8\xFF\xE0", 4));
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(jpeg.error().message(), "png: not a PNG file");

    auto drag = Clipboard.Write(transfer::NewData(
        {transfer::NewItem({transfer::Bytes("application/x-vantu-drag-session", "s")})}));
    ASSERT_FALSE(drag);
    EXPECT_EQ(drag.error().message(),
              "vantu: clipboard cannot contain a process-local drag session");
    Clipboard.Clear();
    EXPECT_TRUE(Clipboard.Formats().empty());
  });
}

TEST(Clipboard, ProvidersRunOnceAndAreRefusedClipboardAccess) {
  ClipHarness h;
  int calls = 0;
  h.run([&] {
    auto provider = [&]() -> base::Result<transfer::Blob> {
      ++calls;
      auto read = Clipboard.Read();
      h.note(read ? "read ok" : read.error().message());
      auto write = Clipboard.Write(transfer::TextData("x"));
      h.note(write ? "write ok" : write.error().message());
      h.note("text '" + Clipboard.ReadText() + "'");
      return transfer::Blob("lazy");
    };
    ASSERT_TRUE(Clipboard.Write(
        transfer::NewData({transfer::NewItem({transfer::Lazy("text/plain", provider)})})));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Clipboard.ReadText(), "lazy");
    EXPECT_EQ(Clipboard.ReadText(), "lazy");
    EXPECT_EQ(calls, 1);
  });
  EXPECT_THAT(h.taken(),
              ElementsAre("vantu: clipboard access from a clipboard provider",
                          "vantu: clipboard access from a clipboard provider", "text ''"));
}

TEST(Clipboard, ReleasesRunAfterTheOperationFromTheQueue) {
  ClipHarness h;
  h.run([&] {
    ClipboardOptions a;
    a.OnRelease = [&] { h.note("release a"); };
    ASSERT_TRUE(Clipboard.Write(transfer::TextData("a"), a));
    ClipboardOptions b;
    b.OnRelease = [&] { h.note("release b"); };
    // The second write makes the platform let go of the first inside the write's operation;
    // the release runs only after it, from the queue.
    RunOnMain([&] {
      ASSERT_TRUE(Clipboard.Write(transfer::TextData("b"), b));
      h.note("written b");
    });
    h.settle();
    EXPECT_THAT(h.taken(), ElementsAre("written b", "release a"));

    // Empty data: released during the write, called after Write returned.
    ClipboardOptions e;
    e.OnRelease = [&] { h.note("release empty"); };
    RunOnMain([&] {
      ASSERT_TRUE(Clipboard.Write(transfer::NewData({transfer::NewItem({})}), e));
      h.note("written empty");
    });
    h.settle();
    EXPECT_THAT(h.taken(), ElementsAre("written empty", "release b", "release empty"));

    // A failed write never calls its OnRelease.
    h.driver.UpdateApp(
        [](headless::AppRecord& r) { r.Fail["Clipboard.WriteData"] = base::New("busy"); });
    ClipboardOptions f;
    f.OnRelease = [&] { h.note("release failed"); };
    auto failed = Clipboard.Write(transfer::TextData("f"), f);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "busy");
    h.driver.UpdateApp([](headless::AppRecord& r) { r.Fail.clear(); });
    Clipboard.WriteText("g");
    h.settle();
    EXPECT_TRUE(h.taken().empty());
  });
}

TEST(Clipboard, ChangesAreDeliveredOncePerPass) {
  ClipHarness h;
  int before_ready = 0;
  auto remove_early = Clipboard.OnChanged([&] { ++before_ready; });  // watch starts once ready
  h.run([&] {
    EXPECT_EQ(h.driver.ClipboardWatches(), 1u);
    remove_early();
    h.settle();
    EXPECT_EQ(h.driver.ClipboardWatches(), 0u);

    int calls = 0;
    bool write_once = true;
    auto remove = Clipboard.OnChanged([&] {
      ++calls;
      if (write_once) {
        write_once = false;
        Clipboard.WriteText("from listener");  // allowed; delivered in one more pass
      }
    });
    EXPECT_EQ(h.driver.ClipboardWatches(), 1u);
    RunOnMain([&] {
      for (int i = 0; i < 3; ++i) h.driver.WriteClipboard(transfer::TextData(std::to_string(i)));
    });
    h.settle();
    EXPECT_EQ(calls, 2);

    // Removed and added again: a new platform watch; changes seen by the old one are stale.
    RunOnMain([&] {
      h.driver.WriteClipboard(transfer::TextData("stale"));
      remove();
    });
    int again = 0;
    auto remove2 = Clipboard.OnChanged([&] { ++again; });
    h.settle();
    EXPECT_EQ(h.driver.ClipboardWatches(), 1u);
    EXPECT_EQ(again, 0);
    RunOnMain([&] { h.driver.WriteClipboard(transfer::TextData("fresh")); });
    h.settle();
    EXPECT_EQ(again, 1);
    remove2();
  });
  EXPECT_EQ(before_ready, 0);
}

TEST(Clipboard, AfterQuitReadsAreEmptyAndWritesFail) {
  ClipHarness h;
  h.run([] { Clipboard.WriteText("x"); });
  EXPECT_TRUE(Clipboard.Formats().empty());
  auto st = Clipboard.Write(transfer::TextData("y"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "vantu: the event loop has stopped");
}

}  // namespace
}  // namespace vantu
