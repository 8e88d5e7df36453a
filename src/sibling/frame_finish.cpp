// The half-resolution bloom and the end of the sibling production's frame.

#include "sibling/frame_finish.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "sibling/linear_tap.h"
#include "sibling/sibling.h"

void Bloom(Framebuffer& fb, float threshold, float strength) {
  if (!(strength > 0.0f) || !std::isfinite(strength) || !std::isfinite(threshold)) return;
  if (fb.width == 0 || fb.height == 0) return;
  const size_t w = fb.width;
  const size_t h = fb.height;
  const size_t hw = (w + 1) / 2;
  const size_t hh = (h + 1) / 2;
  // Scratch storage kept between calls: the show blooms on the main thread only, every frame at
  // the same size, so these grow once.
  static std::vector<Vec3> bright;
  static std::vector<Vec3> blurred;
  bright.resize(hw * hh);
  blurred.resize(hw * hh);

  // Reduce: the mean of each 2 x 2 block (fewer at an odd edge), minus the threshold.
  for (size_t y = 0; y < hh; ++y) {
    for (size_t x = 0; x < hw; ++x) {
      Vec3 sum;
      float n = 0.0f;
      for (size_t sy = 2 * y; sy < std::min(2 * y + 2, h); ++sy)
        for (size_t sx = 2 * x; sx < std::min(2 * x + 2, w); ++sx) {
          sum += fb.pixels[sy * w + sx];
          n += 1.0f;
        }
      const Vec3 mean = sum * (1.0f / n);
      bright[y * hw + x] = Vec3{std::max(0.0f, mean.r - threshold), std::max(0.0f, mean.g - threshold),
                                std::max(0.0f, mean.b - threshold)};
    }
  }

  // Separable binomial blur, radius 4 half-size pixels; taps outside the image are left out, so
  // the light spreads the same way in every direction.
  static constexpr float kTaps[9] = {1 / 256.0f,  8 / 256.0f,  28 / 256.0f, 56 / 256.0f, 70 / 256.0f,
                                     56 / 256.0f, 28 / 256.0f, 8 / 256.0f,  1 / 256.0f};
  const int iw = static_cast<int>(hw);
  const int ih = static_cast<int>(hh);
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) {
      Vec3 sum;
      for (int t = -4; t <= 4; ++t) {
        const int sx = x + t;
        if (sx >= 0 && sx < iw) sum += bright[static_cast<size_t>(y) * hw + sx] * kTaps[t + 4];
      }
      blurred[static_cast<size_t>(y) * hw + x] = sum;
    }
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) {
      Vec3 sum;
      for (int t = -4; t <= 4; ++t) {
        const int sy = y + t;
        if (sy >= 0 && sy < ih) sum += blurred[static_cast<size_t>(sy) * hw + x] * kTaps[t + 4];
      }
      bright[static_cast<size_t>(y) * hw + x] = sum;
    }

  // Add back, bilinear from the half-size image: a full pixel's centre x + 0.5 sits at half-size
  // position (x + 0.5) / 2 - 0.5.
  auto tap_at = [](size_t i, int last) {
    const float u = (static_cast<float>(i) + 0.5f) * 0.5f - 0.5f;
    const float uf = std::floor(u);
    LinearTap tap;
    tap.f = u - uf;
    tap.i0 = std::clamp(static_cast<int>(uf), 0, last);
    tap.i1 = std::clamp(static_cast<int>(uf) + 1, 0, last);
    return tap;
  };
  static std::vector<LinearTap> columns;
  columns.resize(w);
  for (size_t x = 0; x < w; ++x) columns[x] = tap_at(x, iw - 1);
  for (size_t y = 0; y < h; ++y) {
    const LinearTap row = tap_at(y, ih - 1);
    const Vec3* r0 = bright.data() + static_cast<size_t>(row.i0) * hw;
    const Vec3* r1 = bright.data() + static_cast<size_t>(row.i1) * hw;
    Vec3* out = fb.pixels.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      const LinearTap& c = columns[x];
      const Vec3 top = Lerp(r0[c.i0], r0[c.i1], c.f);
      const Vec3 bottom = Lerp(r1[c.i0], r1[c.i1], c.f);
      out[x] += Lerp(top, bottom, row.f) * strength;
    }
  }
}

void FinishSiblingFrame(App& app) {
  if (!SiblingProductionActive(kProductionName, kDefaultSequencePath)) return;
  Bloom(app.frame, 0.38f, 0.18f);
}
