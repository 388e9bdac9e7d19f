// Scene operations for the package's tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vantu/internal/scene/scene.h"

namespace vantu::gpu::testing {

inline scene::Op FillOp(float x, float y, float w, float h, scene::Color c = {10, 20, 30, 255}) {
  scene::Op op;
  op.Kind = scene::KindFill;
  op.Rect = {x, y, w, h};
  op.Color = c;
  return op;
}

inline scene::Op PushOp(float x, float y, float w, float h, float radius = 0) {
  scene::Op op;
  op.Kind = scene::KindPushClip;
  op.Rect = {x, y, w, h};
  op.Radii = {radius, radius, radius, radius};
  return op;
}

inline scene::Op PopOp() {
  scene::Op op;
  op.Kind = scene::KindPopClip;
  return op;
}

inline scene::Scene SceneOf(std::vector<scene::Op> ops, std::int64_t w = 800,
                            std::int64_t h = 600) {
  scene::Scene s;
  s.Width = w;
  s.Height = h;
  s.Ops = std::move(ops);
  return s;
}

}  // namespace vantu::gpu::testing
