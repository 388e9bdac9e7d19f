#include "vantu/internal/scene/atlas.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

namespace vantu::scene {
namespace {

std::atomic<std::uint64_t> nextAtlasID{1};

constexpr std::size_t kLogMax = 512;
constexpr std::size_t kLogKeep = 256;
constexpr std::int64_t kMaxSide = 4096;

}  // namespace

Atlas::Atlas(std::int64_t bpp, std::int64_t size)
    : id_(nextAtlasID.fetch_add(1, std::memory_order_relaxed)),
      bpp_(std::clamp<std::int64_t>(bpp, 1, 4)),
      w_(std::clamp<std::int64_t>(size, 0, kMaxSide)),
      h_(w_),
      pix_(std::size_t(w_ * h_ * bpp_)) {
  shelves_.top = h_;
}

bool Atlas::alloc(Shelves& s, std::int64_t W, std::int64_t H, bool transient, std::int64_t w,
                  std::int64_t h, std::int64_t* x, std::int64_t* y) {
  *x = *y = 0;
  if (w < 0 || h < 0 || w + 1 > W || h + 1 > H) return false;
  std::vector<Shelf>& list = transient ? s.transient : s.kept;
  Shelf* best = nullptr;
  for (Shelf& sh : list) {
    if (sh.h >= h + 1 && sh.h <= h + (h + 1) / 4 + 3 && W - sh.x >= w + 1 &&
        (!best || sh.h < best->h)) {
      best = &sh;
    }
  }
  if (!best) {
    std::int64_t room = s.top - s.bottom;
    if (room < h + 1) return false;
    std::int64_t q = std::max<std::int64_t>(4, (h + 1) / 8);
    std::int64_t sh = std::min(q * ((h + q) / q), room);
    if (transient) {
      s.top -= sh;
      list.push_back(Shelf{s.top, sh, 0});
    } else {
      list.push_back(Shelf{s.bottom, sh, 0});
      s.bottom += sh;
    }
    best = &list.back();
  }
  *x = best->x;
  *y = best->y;
  best->x += w + 1;
  return true;
}

bool Atlas::Alloc(std::int64_t w, std::int64_t h, std::int64_t* x, std::int64_t* y) {
  return alloc(shelves_, w_, h_, false, w, h, x, y);
}

bool Atlas::AllocTransient(std::int64_t w, std::int64_t h, std::int64_t* x, std::int64_t* y) {
  return alloc(shelves_, w_, h_, true, w, h, x, y);
}

void Atlas::ResetTransient() {
  shelves_.transient.clear();
  shelves_.top = h_;
}

void Atlas::Put(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                std::span<const std::uint8_t> src, std::int64_t stride) {
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > w_ || y + h > h_) return;
  if (h > 0 &&
      (stride < w * bpp_ ||
       std::uint64_t(stride) * std::uint64_t(h - 1) + std::uint64_t(w * bpp_) > src.size())) {
    return;
  }
  for (std::int64_t i = 0; i < h; i++) {
    std::uint8_t* row = pix_.data() + ((y + i) * w_ + x) * bpp_;
    std::memcpy(row, src.data() + i * stride, std::size_t(w * bpp_));
    if (x + w < w_) std::memset(row + w * bpp_, 0, std::size_t(bpp_));
  }
  std::int64_t x1 = std::min(x + w + 1, w_), y1 = std::min(y + h + 1, h_);
  if (y + h < h_) {
    std::memset(pix_.data() + ((y + h) * w_ + x) * bpp_, 0, std::size_t((x1 - x) * bpp_));
  }
  version_++;
  log_.push_back(
      Change{version_, IRect{std::min(x, x1), std::min(y, y1), std::max(x, x1), std::max(y, y1)}});
  if (log_.size() > kLogMax) log_.erase(log_.begin(), log_.end() - kLogKeep);
}

std::vector<IRect> Atlas::Changes(std::uint64_t gen, std::uint64_t version, bool* whole) const {
  *whole = false;
  if (gen != gen_) {
    *whole = true;
    return {};
  }
  if (version == version_) return {};
  if (log_.empty() || log_.front().version > version + 1) {
    *whole = true;
    return {};
  }
  std::vector<IRect> out;
  IRect all;
  for (const Change& c : log_) {
    if (c.version > version) {
      out.push_back(c.r);
      all = all.Union(c.r);
    }
  }
  if (out.size() > 32) return {all};
  return out;
}

void Atlas::moved() {
  gen_++;
  version_++;
  log_.clear();
}

bool Atlas::Grow() {
  if (w_ >= kMaxSide && h_ >= kMaxSide) return false;
  std::int64_t nw = std::min(2 * w_, kMaxSide), nh = std::min(2 * h_, kMaxSide);
  std::vector<std::uint8_t> fresh(std::size_t(nw * nh * bpp_));
  for (std::int64_t row = 0; row < shelves_.bottom; row++) {
    std::memcpy(fresh.data() + row * nw * bpp_, pix_.data() + row * w_ * bpp_,
                std::size_t(w_ * bpp_));
  }
  w_ = nw;
  h_ = nh;
  pix_.swap(fresh);
  shelves_.transient.clear();
  shelves_.top = h_;
  moved();
  return true;
}

bool Atlas::Repack(std::span<const IRect> rects,
                   std::vector<std::pair<std::int64_t, std::int64_t>>* out) {
  std::vector<std::size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  auto height = [&](std::size_t i) { return rects[i].Y1 - rects[i].Y0; };
  auto width = [&](std::size_t i) { return rects[i].X1 - rects[i].X0; };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (height(a) != height(b)) return height(a) > height(b);
    return width(a) > width(b);
  });
  Shelves fresh;
  fresh.top = h_;
  std::vector<std::pair<std::int64_t, std::int64_t>> pos(rects.size());
  for (std::size_t i : order) {
    const IRect& r = rects[i];
    if (r.X0 < 0 || r.Y0 < 0 || r.X1 > w_ || r.Y1 > h_ ||
        !alloc(fresh, w_, h_, false, width(i), height(i), &pos[i].first, &pos[i].second)) {
      return false;
    }
  }
  std::vector<std::vector<std::uint8_t>> saved(rects.size());
  for (std::size_t i = 0; i < rects.size(); i++) {
    std::size_t rowBytes = std::size_t(width(i) * bpp_);
    saved[i].resize(rowBytes * std::size_t(height(i)));
    for (std::int64_t row = 0; row < height(i); row++) {
      std::memcpy(saved[i].data() + row * rowBytes,
                  pix_.data() + ((rects[i].Y0 + row) * w_ + rects[i].X0) * bpp_, rowBytes);
    }
  }
  std::fill(pix_.begin(), pix_.end(), 0);
  for (std::size_t i = 0; i < rects.size(); i++) {
    std::size_t rowBytes = std::size_t(width(i) * bpp_);
    for (std::int64_t row = 0; row < height(i); row++) {
      std::memcpy(pix_.data() + ((pos[i].second + row) * w_ + pos[i].first) * bpp_,
                  saved[i].data() + row * rowBytes, rowBytes);
    }
  }
  fresh.transient.clear();
  fresh.top = h_;
  shelves_ = std::move(fresh);
  moved();
  *out = std::move(pos);
  return true;
}

void Atlas::Reset() {
  std::fill(pix_.begin(), pix_.end(), 0);
  shelves_ = Shelves{};
  shelves_.top = h_;
  moved();
}

}  // namespace vantu::scene
