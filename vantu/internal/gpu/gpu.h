// The GPU batch builder: turns one frame's Scene into the instances, draw batches, gradient stops
// and backdrops that a GPU renderer uploads and draws. Portable and deterministic: the same scene
// gives the same bytes on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vantu/internal/scene/clip.h"
#include "vantu/internal/scene/effect.h"
#include "vantu/internal/scene/fold.h"
#include "vantu/internal/scene/scene.h"

namespace vantu::gpu {

using F4 = std::array<float, 4>;
// A texture view of the renderer: an opaque handle, 0 for none.
using Texture = std::uint64_t;

// An integer pixel rectangle, right and bottom exclusive.
struct Scissor {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const Scissor&) const = default;
  bool Empty() const { return Left >= Right || Top >= Bottom; }
};

// The component-wise overlap of a and b, not normalised.
Scissor Intersect(const Scissor& a, const Scissor& b);
// (Right - Left) * (Bottom - Top), 0 when empty.
std::int64_t Area(const Scissor& s);
// floor(x0), floor(y0), ceil(x1), ceil(y1) through saturating conversions: bounds come from
// script geometry and may be huge or NaN.
Scissor ScissorOf(double x0, double y0, double x1, double y1);

// One instanced quad: fourteen float4 attributes in the order the shaders declare them.
struct Instance {
  F4 Rect{}, Radii{}, Inner{}, Color{}, Color2{}, Border{}, Grad{}, UV{}, Clip{}, ClipRadii{},
      Params{}, Transform0{}, Transform1{}, Transform2{};
};
static_assert(std::is_standard_layout_v<Instance> && std::is_trivially_copyable_v<Instance>);
static_assert(sizeof(Instance) == 224);

// Instance kinds (Params x).
enum InstanceKind : int {
  KindFill = 0,
  KindShadow = 1,
  KindMaskGlyph = 2,
  KindColorGlyph = 3,
  KindImage = 4,
  KindSubpixelGlyph = 5,
  KindEffect = 6,
};

// Clip modes (Transform1 w).
enum ClipMode : int { ClipRounded = 0, ClipMaskOwn = 1, ClipMaskParent = 2, ClipNone = 3 };

// Batch classes: groups of untransformed instances that small shader variants draw.
enum Class : std::uint8_t {
  ClassGeneral = 0,
  ClassPlain = 1,
  ClassFill = 2,
  ClassShadow = 3,
  ClassGlyph = 4,
  ClassSubpixel = 5,
  ClassImage = 6,
};

// A run of consecutive instances drawn with one pipeline state.
struct Batch {
  std::int32_t Start = 0, Count = 0;
  gpu::Scissor Scissor;
  Texture Image = 0, Chroma = 0, ClipMask = 0;
  const scene::Effect* Effect = nullptr;
  std::int32_t Backdrop = 0;
  const scene::EffectOp* Shader = nullptr;
  std::array<Texture, 4> Textures{};
  std::vector<std::uint32_t> Uniforms;
  bool Hole = false;
  bool Opaque = false;
  gpu::Class Class = ClassGeneral;
  std::uint32_t Joined = 0;

  // The set of classes the batch holds, one bit per class.
  std::uint32_t Classes() const;
};

// The constants of one downsampling or blur pass (48 bytes).
struct Pass {
  std::array<std::int32_t, 2> Origin{}, Limit{}, Shift{}, Dir{};
  std::int32_t Down = 0, Radius = 0;
  float Sigma = 0;
  std::int32_t Mode = 0;
};
static_assert(std::is_standard_layout_v<Pass> && sizeof(Pass) == 48);
// Pass mode: texels beyond Limit read as transparent (else they clamp to the edge).
inline constexpr std::int32_t PassClear = 1;

// The constants of one blur pass along dir over an image downsampled as b describes.
Pass ImageBlurPass(const scene::Backdrop& b, std::array<std::int32_t, 2> dir);

// Switches on instanced effects for the whole process; calls after the first change nothing.
void EnableInstances();

// One entry of the clip stack.
struct ClipEntry {
  scene::Rect rect;
  F4 radii{};
  scene::Rect bounds;
  gpu::Scissor scissor;
  scene::ClipShape shape;
  bool moved = false, masks = false, masked = false;
  std::int64_t maskSlot = 0;
  Texture maskTexture = 0;
  gpu::Scissor maskArea;
};

// One clip mask kept between frames.
struct ClipMaskSlot {
  std::vector<scene::ClipShape> shapes;
  gpu::Scissor area;
  std::shared_ptr<scene::Image> image;
  std::uint64_t frame = 0;
  std::int64_t slot = 0;
};

// A rounded rectangle in device pixels with non-negative radii (top-left, top-right,
// bottom-right, bottom-left).
struct Rounded {
  float x = 0, y = 0, w = 0, h = 0;
  F4 r{};
};

// One horizontal strip of a band plan; columns holeL to holeR are left out when holeL < holeR.
struct Band {
  std::int32_t top = 0, bottom = 0, left = 0, right = 0, holeL = 0, holeR = 0;
};

// The columns and rows of an instance free of corner curvature.
struct CornerLines {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

class Builder {
 public:
  using ImageTextureFn = std::function<Texture(scene::Image&)>;

  // Builds the frame; returns the scene built (s, or its translation-folded copy).
  const scene::Scene& Build(const scene::Scene& s, ImageTextureFn imageTexture);
  // Back to the zero value, switches and hooks included.
  void Release();
  // Width and height in texels of the stop texture.
  std::array<std::int64_t, 2> StopsSize() const;
  // Width and height of the largest downsampled backdrop, 0 when there are none.
  std::array<std::int64_t, 2> BackdropSize() const;

  // Outputs, valid until the next Build.
  std::vector<Instance> Instances;
  std::vector<Batch> Batches;
  std::vector<scene::Backdrop> Backdrops;
  std::vector<float> Stops;
  std::vector<std::int32_t> OpStart;
  std::int64_t Culled = 0;
  std::int64_t OpaqueCores = 0;

  // Hooks.
  std::function<Texture(scene::Image&, const scene::Backdrop&)> BlurredImage;
  std::function<Texture(scene::Image&)> Chroma;

  // Switches.
  bool Wide = false, NoShadowSplit = false, NoRingSplit = false, NoCornerSplit = false,
       NoClasses = false, Classes = false;
  std::uint32_t GeneralClasses = 0;
  bool Opaque = false, NoCull = false, GeneralFill = false, NoClipSkip = false, ClipSkip = false,
       NoJoin = false, NoFold = false;

  // Switches on the cutting of continuous-corner quads into plain and cornered pieces.
  void SplitCorners();

  // Building blocks, public for the package's tests.
  bool planBands(const Scissor& bounds, const std::optional<Rounded>& outer,
                 const std::vector<Rounded>& shapes);
  void addBands(const Instance& inst, const scene::Affine& tr);
  static std::int64_t bandsCost(const std::vector<Band>& bands);
  const std::vector<Band>& bands() const { return bands_; }
  void addCut(Texture image, const scene::Affine& transform, const Instance& inst);
  static CornerLines cornerLines(double x, double y, double w, double h, double mx, double my,
                                 const F4& radii);
  bool split() const { return split_; }
  Scissor splitScissor() const { return splitScissor_; }
  void scissorBatches(const Scissor& s, bool on);
  void add(Texture image, const scene::Affine& transform, Instance inst);
  gpu::Class classOf(const Instance& inst) const;
  void joinLast();
  F4 addStops(const scene::Scene& s, const scene::Op& op);
  void addAround(const scene::Affine& transform, const Scissor& hole, const Instance& inst);
  static bool worthSplitting(const Scissor& inner, const Scissor& outer);
  Scissor occluderOf(const scene::Scene& s, const scene::Op& op, const ClipEntry& c) const;
  static Scissor visibleOf(const Scissor& sc, const scene::Rect& b, float margin);
  bool prepare(Instance& inst, const scene::Affine& transform, ClipEntry& c);
  std::optional<ClipEntry> analyticClip() const;
  static std::optional<ClipEntry> intersectAnalyticClip(const scene::Rect& s, const ClipEntry& r);
  static std::array<scene::Rect, 4> clipCornerBounds(const ClipEntry& c);
  static bool clipOpaqueWithin(const ClipEntry& c, const scene::Rect& r);
  static Scissor maskArea(const Scissor& need, const scene::Image* image, const Scissor& root);
  void dropIdleMasks(std::int64_t budget);
  std::vector<ClipEntry>& stack() { return stack_; }
  std::vector<bool>& culled() { return culled_; }
  const std::vector<ClipMaskSlot>& maskSlots() const { return maskSlots_; }

 // Draws the records of an instanced effect (through the hook EnableInstances sets).
  void addInstances(const scene::Op& op, const scene::EffectOp& e, ClipEntry& c);

 private:
  void markEnclosing(const scene::Scene& s);
  ClipEntry pushed(const scene::Scene& s, const ClipEntry& parent, const scene::Op& op,
                   std::size_t i) const;
  void markOpen();
  void markFill(Instance& inst, bool transformed, const ClipEntry& c) const;
  Scissor batchScissor() const;
  void addCorners(const Instance& inst, Texture image, const scene::Affine& transform);
  void emitBands(std::vector<Band>& out, std::int32_t a, std::int32_t b, const Scissor& bounds,
                 const std::optional<Rounded>& outer, const std::vector<Rounded>& shapes,
                 std::int32_t y0, std::int32_t y1) const;
  void addFill(const scene::Scene& s, const scene::Op& op, Instance inst);
  void addOpaque(const scene::Affine& transform, const Scissor& core, const Instance& inst);
  void addShadowOp(const scene::Scene& s, const scene::Op& op);
  void addShadow(const scene::Op& op, float sigma, const Instance& inst);
  void addGlyphs(const scene::Scene& s, const scene::Op& op);
  void addImage(const scene::Op& op);
  void addHole(const scene::Op& op);
  void addEffect(const scene::Scene& s, const scene::Op& op);
  void addMaskedEffect(const scene::Scene& s, const scene::Op& op, const scene::EffectOp& e,
                       ClipEntry& c);
  Batch effectBatch(const scene::EffectOp& e, const ClipEntry& c) const;
  void planCull(const scene::Scene& s);
  Scissor glyphsVisible(const scene::Scene& s, const scene::Op& op, const Scissor& vis) const;
  const scene::WideColors* wideOf(const scene::Scene& s, const scene::Op& op) const;
  Texture clipTexture(ClipEntry& c, std::size_t nshapes);
  ClipEntry rootClip(const scene::Scene& s) const;

  ImageTextureFn imageTexture_;
  std::unique_ptr<scene::TranslationFolder> fold_;
  bool contClips_ = false;
  bool cutCorners_ = false;
  std::vector<Band> bands_, bandsTry_;
  std::vector<Rounded> bandShapes_;
  bool opaque_ = false, joinSmall_ = false, split_ = false;
  Scissor splitScissor_;
  std::vector<ClipEntry> stack_, planStack_;
  std::vector<bool> culled_, encloses_, cuts_;
  scene::ClipCorners corners_;
  std::vector<std::size_t> pushes_;
  std::vector<scene::ClipShape> clipShapes_;
  std::int64_t maskUsed_ = 0;
  std::uint64_t frame_ = 0;
  Texture preparedMask_ = 0, chroma_ = 0;
  std::vector<ClipMaskSlot> maskSlots_;
  struct CullInfo {
    Scissor vis, occ;
    bool barrier = false;
  };
  std::vector<CullInfo> plan_;
};

// The text of the instance and pass shaders, compiled under the source name "shader.hlsl".
std::string_view ShaderSource();

// Instance attributes from scene colours.
F4 Straight(scene::Color c);

}  // namespace vantu::gpu
