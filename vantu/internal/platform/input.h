// Back-end-independent helpers that every operating-system back end needs in the same form:
// the work area of a rectangle, multi-click counting, the set of held keys that focus loss
// releases, PC scan-code translation and touch contacts turned into pan, zoom and tap events.
// Each object belongs to one surface and is used on the main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "vantu/internal/platform/types.h"
#include "vantu/internal/platform/window.h"

namespace vantu::platform {

// One axis of flyout placement: the position of a flyout of length size next to an anchor at
// pos with length len inside [low, low+span), trying the mirrored side when the first does not
// fit. Returns the position and whether it was mirrored.
struct Flip {
  int Pos = 0;
  bool Flipped = false;
};
Flip flipPosition(int low, int span, int pos, int len, int size, int ga, int gs, int off);

// The work area of the display that holds most of r (by work area), else of the display
// nearest its centre (by bounds); the zero rectangle without displays.
Rect WorkAreaFor(Rect r, const std::vector<Display>& displays);

// The limits of one multi-click.
struct DoubleClick {
  std::chrono::milliseconds Time{0};  // the longest gap between presses
  double DX = 0;                      // the largest movement between them
  double DY = 0;
};

// Counts the presses of one multi-click on a surface.
class ClickCounter {
 public:
  // The click count of this press: 1, or one more than the last when it continues it. The
  // millisecond clock may wrap between presses.
  int Press(int button, double x, double y, std::uint32_t time, const DoubleClick& limits);

 private:
  std::uint32_t ms_ = 0;
  double x_ = 0;
  double y_ = 0;
  int button_ = 0;
  int count_ = 0;
};

// The keys of a surface whose key-down was delivered and whose key-up was not, so that focus
// loss can send their key-ups, and the made-up key-ups whose real ones must be dropped later.
class HeldKeys {
 public:
  // Every event the surface sends passes through first; false drops it.
  bool Track(const SurfaceEvent& event);
  // Sends a key-up for the held key through send (which normally routes it through Track)
  // and remembers that its real key-up is to be dropped.
  void Lift(Key key, Key physical, Modifiers mods, const std::function<bool(SurfaceEvent)>& send);
  // Lifts every held key, oldest first.
  void LiftAll(Modifiers mods, const std::function<bool(SurfaceEvent)>& send);

  std::size_t held() const { return held_.size(); }
  std::size_t gone() const { return gone_.size(); }

 private:
  struct Entry {
    Key key = Key::None;
    Key physical = Key::None;
    KeyCode code = 0;
  };
  static bool same(const Entry& a, const Entry& b);
  static bool removeFrom(std::vector<Entry>& list, const Entry& e);
  static bool contains(const std::vector<Entry>& list, const Entry& e);

  std::vector<Entry> held_;
  std::vector<Entry> gone_;
};

// The USB HID usage (Keyboard/Keypad page) of a scan-code set 1 make code; 0 for none.
KeyCode KeyCodeForXT(std::uint8_t scan, bool extended);
// The key at that scan code's position on a US layout, for printable keys; Key::None else.
Key PhysicalKeyForXT(std::uint8_t scan);

// Touch contacts of a surface turned into scroll, zoom, tap and leave events.
class TouchGesture {
 public:
  static constexpr double kTapRadius = 8;
  static constexpr std::uint32_t kLongPressMs = 500;

  std::vector<SurfaceEvent> Begin(std::uintptr_t id, double x, double y, std::uint32_t time);
  std::vector<SurfaceEvent> Move(std::uintptr_t id, double x, double y);
  std::vector<SurfaceEvent> End(std::uintptr_t id, double x, double y, std::uint32_t time,
                                bool canceled);
  bool Holds(std::uintptr_t id) const;
  void Reset();

 private:
  struct Finger {
    std::uintptr_t id;
    double x, y;
  };
  void anchor();
  void scrollTo(double nx, double ny, std::vector<SurfaceEvent>& out);

  std::vector<Finger> fingers_;
  bool tap_ = false;
  double startX_ = 0, startY_ = 0;
  std::uint32_t start_ = 0;
  double x_ = 0, y_ = 0;
  double dist_ = 0;
};

}  // namespace vantu::platform
