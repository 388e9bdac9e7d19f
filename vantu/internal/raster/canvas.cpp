// Canvases: images whose content is a scene of their own. Before a frame is drawn every canvas it
// shows is redrawn into its pixels when its content changed.
#include <cstdio>
#include <cstdlib>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {
namespace {

[[noreturn]] void canvasFromTwoThreads() {
  std::fputs("raster: a canvas is rendered from two threads\n", stderr);
  std::abort();
}

}  // namespace

void DrawCanvases(CanvasScratch& cs, const scene::Scene& s, int procs, Team* team) {
  s.EachCanvas([&](scene::Image& c) {
    if (!c.Scene || c.W <= 0 || c.H <= 0 || c.W * c.H * 4 > scene::kMaxImageBytes) return;
    const std::size_t n = std::size_t(c.W * c.H * 4);
    if (c.Version() == c.PixVersion && c.Pix.size() == n) return;
    // The canvas's pixels and version are written here without a lock: only the thread that
    // renders its frames may do so.
    if (!c.ClaimCanvas()) canvasFromTwoThreads();
    scene::Scene& cs2 = *c.Scene;
    cs2.Width = c.W, cs2.Height = c.H;
    cs.image.Resize(c.W, c.H);
    cs.diff.Reach = 1;
    bool ok;
    cs.diff.Diff(cs2, &ok);
    Drawer d;
    d.procs = procs, d.team = team;
    d.rs.swap(cs.rs);
    struct Back {
      Drawer& d;
      CanvasScratch& cs;
      ~Back() {
        for (auto& w : d.rs) w->reset();
        d.rs.swap(cs.rs);
      }
    } back{d, cs};
    d.draw(cs.image, cs2, IRect{0, 0, c.W, c.H}, cs.diff.Bounds());
    if (c.Pix.size() != n) c.Pix = std::vector<std::uint8_t>(n);
    scene::SwapRedBlue(c.Pix.data(), cs.image.Pix, c.W * c.H);
    c.PixVersion = c.Version();
  });
}

}  // namespace vantu::raster
