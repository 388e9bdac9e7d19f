// The software renderer: draws a scene into premultiplied blue-green-red-alpha pixels on the CPU,
// in horizontal bands spread over a small team of worker threads. It stands in when no GPU
// renderer exists, and draws captures, off-screen images and mask layers.
//
// Its output is byte-exact whatever the number of workers, whether the vector or the portable
// kernels run, and on both toolchains.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vantu/internal/scene/clip.h"
#include "vantu/internal/scene/damage.h"
#include "vantu/internal/scene/scene.h"

namespace vantu::raster {

// A destination: 4 bytes per pixel in the order blue, green, red, alpha, premultiplied.
struct Image {
  std::int64_t W = 0, H = 0;
  std::int64_t Stride = 0;
  std::uint8_t* Pix = nullptr;  // at least H * Stride bytes

  // The image in red, green, blue, alpha order (still premultiplied), rows packed.
  std::vector<std::uint8_t> RGBA() const;
};

// A destination that owns its bytes.
struct OwnedImage : Image {
  // Sets the size, keeping the bytes when the buffer is large enough (a new buffer is zeroed).
  void Resize(std::int64_t w, std::int64_t h);

 private:
  std::vector<std::uint8_t> buf_;
};

// A pool of worker threads that draws bands of a frame in parallel: at most 7 threads besides the
// caller, handed work through a queue of 8. Close joins them.
class Team {
 public:
  explicit Team(int maxThreads = 7);
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  // Calls fn(member, part) for every part in [0, parts), spread over up to `workers` members; the
  // calling thread is member 0 and returns when every part is done. A run started from inside
  // another run's work runs on the calling thread alone.
  void Run(int workers, std::int64_t parts, const std::function<void(int, std::int64_t)>& fn);
  void Close();

  // The process's team, made on first use.
  static Team& Default();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

struct Drawer;

// The persistent renderer of one window or host: keeps the frame's memory and draws only what
// changed since the previous frame.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws the changed parts of the scene and returns the rectangles drawn (valid until the next
  // call); the caller presents them.
  const std::vector<scene::IRect>& Render(const scene::Scene& s);
  // Frees the frame's memory; the next Render draws the whole frame into new memory.
  void Release();
  // The next Render draws the whole frame.
  void Invalidate();
  const Image& Frame() const { return image_; }

  // The processor count the renderer plans with (0: the machine's, at most 8), and the team it
  // runs on (nullptr: the process's).
  void SetProcs(int procs);
  void SetTeam(Team* team);

 private:
  bool whole(const scene::Scene& s);
  void resize(std::int64_t w, std::int64_t h);

  struct Pixels;
  struct Canvases;
  Image image_;
  std::unique_ptr<Canvases> canvas_;
  std::unique_ptr<Pixels> mem_;
  std::unique_ptr<Drawer> d_;
  scene::Differ diff_;
  std::vector<scene::IRect> damage_;
};

// Draws the whole scene into a caller's image, clearing it first.
void Render(const Image& dst, const scene::Scene& s, int procs = 0, Team* team = nullptr);

// Draws a scene over an existing image, limited to a rectangle; nothing is cleared.
class Layer {
 public:
  Layer();
  ~Layer();
  void Over(const Image& dst, const scene::Scene& s, std::int64_t x0, std::int64_t y0,
            std::int64_t x1, std::int64_t y1);

 private:
  std::unique_ptr<Drawer> d_;
  scene::Differ diff_;
};

// Whether the point lies inside the rounded rectangle (radii fitted first; continuous corners
// when the flag is set): the hit test of rounded elements.
bool Contains(const scene::Rect& r, const std::array<float, 4>& radii, bool continuous, float x,
              float y);

// Draws the coverage of the intersection of the clip shapes over the device pixels from min
// (inclusive) to max (exclusive) into a mask image: black with alpha = coverage, pixel (0, 0) at
// min. The image of an earlier call may be passed in to be reused; nothing else may use it during
// the call. Large masks are drawn in parallel rows on the team (nullptr: the process's).
std::shared_ptr<scene::Image> ClipMask(std::shared_ptr<scene::Image> img,
                                       const std::vector<scene::ClipShape>& shapes,
                                       std::int64_t minX, std::int64_t minY, std::int64_t maxX,
                                       std::int64_t maxY, Team* team = nullptr);

// Switches on, for the whole process and once, the expansion of instanced effect operations into
// one effect operation per copy.
void EnableInstances();

// Runs the portable twins of the vector kernels from now on (for tests that compare the two).
void ForcePortableKernels(bool portable);

}  // namespace vantu::raster
