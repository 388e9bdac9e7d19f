#include <gtest/gtest.h>

#include "base/errorf.h"
#include "vantu/internal/platform/backend.h"

namespace vantu::platform {
namespace {

TEST(ErrUnsupported, PrintsItsTextAndMatchesTheSentinel) {
  EXPECT_EQ(ErrUnsupported.message(), "not supported on this platform");
  EXPECT_TRUE(base::Is(ErrUnsupported, base::ErrUnsupported));
  base::Error wrapped = base::Errorf("tray: %w", ErrUnsupported);
  EXPECT_TRUE(base::Is(wrapped, base::ErrUnsupported));
  EXPECT_FALSE(base::Is(base::New("not supported on this platform"), base::ErrUnsupported));
}

class PlainScreen : public Screen {
 public:
  Point CursorPoint() override { return {}; }
  std::vector<Display> Displays() override { return {}; }
};
class PanelScreen : public PlainScreen, public PanelCapabilitiesScreen {
 public:
  platform::PanelCapabilities PanelCapabilities() override { return {.Positioned = true}; }
};

TEST(Capabilities, FoundWithAs) {
  PlainScreen plain;
  PanelScreen panel;
  EXPECT_EQ(As<PanelCapabilitiesScreen>(plain), nullptr);
  EXPECT_NE(As<PanelCapabilitiesScreen>(static_cast<Screen&>(panel)), nullptr);
  EXPECT_EQ(As<PanelCapabilitiesScreen>(static_cast<Screen*>(nullptr)), nullptr);
  EXPECT_EQ(PanelCapabilitiesOf(plain),
            (platform::PanelCapabilities{
                .Positioned = true, .GlobalPointer = true, .NonFocusable = true}));
  EXPECT_EQ(PanelCapabilitiesOf(panel), (platform::PanelCapabilities{.Positioned = true}));
}

TEST(Modifiers, DistinctBits) {
  EXPECT_EQ(static_cast<int>(Modifiers::Shift | Modifiers::Super), 9);
  EXPECT_TRUE(Has(Modifiers::Ctrl | Modifiers::Alt, Modifiers::Alt));
  EXPECT_FALSE(Has(Modifiers::Ctrl, Modifiers::Shift));
  EXPECT_EQ(static_cast<int>(Key::BrowserBack), 76);
  EXPECT_EQ(static_cast<int>(Key::A), 50);
}

}  // namespace
}  // namespace vantu::platform
