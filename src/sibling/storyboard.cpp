// The sibling production's storyboard scene: loading and keying its images, drawing them scaled
// and blended, and the frame of one scene.

#include "sibling/storyboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "assets/asset_store.h"
#include "render/noise.h"
#include "sibling/frame_finish.h"
#include "sibling/linear_tap.h"
#include "sibling/sibling.h"
#include "timeline/director.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr Vec3 kBlack{0.0f, 0.0f, 0.0f};

}  // namespace

KeyedPixel GreenKey(Vec3 c) {
  // Green's lead over the stronger of the other two: below 0.08 the pixel stays, above 0.3 it is
  // screen; the soft ramp between keeps anti-aliased edges.
  const float other = std::max(c.r, c.b);
  const float excess = c.g - other;
  KeyedPixel out;
  out.alpha = 1.0f - Smoothstep((excess - 0.08f) * 4.5454545f);
  out.colour = c;
  // Spill: green that leads the others on a kept pixel is pulled most of the way back.
  if (excess > 0.0f) out.colour.g = other + 0.35f * excess;
  return out;
}

namespace {

bool LoadOne(AssetStore& assets, const char* format, int scene, StoryboardImage& slot, bool key) {
  char path[160];
  std::snprintf(path, sizeof path, format, scene);
  Image image;
  slot = StoryboardImage{};
  if (!assets.LoadImage(path, image, nullptr)) {
    std::fprintf(stderr, "MARLIN storyboard: %s\n", path);
    return false;
  }
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  slot.width = image.width;
  slot.height = image.height;
  slot.rgba.resize(count * 4);
  for (size_t p = 0; p < count; ++p) {
    const float a = image.rgba[p * 4 + 3] * (1.0f / 255.0f);
    Vec3 c{image.rgba[p * 4] * (1.0f / 255.0f), image.rgba[p * 4 + 1] * (1.0f / 255.0f),
           image.rgba[p * 4 + 2] * (1.0f / 255.0f)};
    float alpha = a;
    if (key) {
      const KeyedPixel k = GreenKey(c);
      c = k.colour;
      alpha *= k.alpha;
    }
    slot.rgba[p * 4] = c.r;
    slot.rgba[p * 4 + 1] = c.g;
    slot.rgba[p * 4 + 2] = c.b;
    slot.rgba[p * 4 + 3] = alpha;
  }
  slot.loaded = true;
  return true;
}

}  // namespace

void LoadStoryboard(Storyboard& board, AssetStore& assets) {
  if (board.loaded) return;
  board.loaded = true;
  for (int n = 1; n <= 8; ++n) {
    LoadOne(assets, kStoryboardBackgroundFormat, n, board.background[n - 1], false);
    LoadOne(assets, kStoryboardForegroundFormat, n, board.foreground[n - 1], true);
  }
}

void DrawStoryboardImage(Framebuffer& fb, const StoryboardImage& image, bool cover, float zoom,
                         float brightness, float dx, float dy) {
  if (!image.loaded || image.width <= 0 || image.height <= 0 || image.rgba.empty()) return;
  if (!std::isfinite(zoom) || zoom <= 0.0f || !std::isfinite(brightness) || !std::isfinite(dx) ||
      !std::isfinite(dy))
    return;
  const float W = static_cast<float>(fb.width);
  const float H = static_cast<float>(fb.height);
  const float iw = static_cast<float>(image.width);
  const float ih = static_cast<float>(image.height);
  const float fit_x = W / iw;
  const float fit_y = H / ih;
  const float s = (cover ? std::max(fit_x, fit_y) : std::min(fit_x, fit_y)) * zoom;
  const float left = 0.5f * W + dx - 0.5f * iw * s;
  const float top = 0.5f * H + dy - 0.5f * ih * s;
  const int x_begin = std::max(0, static_cast<int>(std::floor(left)));
  const int x_end = std::min(static_cast<int>(fb.width), static_cast<int>(std::ceil(left + iw * s)));
  const int y_begin = std::max(0, static_cast<int>(std::floor(top)));
  const int y_end = std::min(static_cast<int>(fb.height), static_cast<int>(std::ceil(top + ih * s)));
  const float inv = 1.0f / s;
  const int last_x = image.width - 1;
  const int last_y = image.height - 1;
  // The source columns of every frame column, worked out once per call (scratch kept between
  // calls, main thread only); -1 marks a column outside the picture.
  static std::vector<LinearTap> columns;
  columns.resize(fb.width);
  for (int x = x_begin; x < x_end; ++x) {
    const float u = (static_cast<float>(x) + 0.5f - left) * inv - 0.5f;
    LinearTap& tap = columns[static_cast<size_t>(x)];
    if (u < -0.5f || u > iw - 0.5f) {
      tap.i0 = -1;
      continue;
    }
    const float uf = std::floor(u);
    tap.f = u - uf;
    tap.i0 = std::clamp(static_cast<int>(uf), 0, last_x) * 4;
    tap.i1 = std::clamp(static_cast<int>(uf) + 1, 0, last_x) * 4;
  }
  for (int y = y_begin; y < y_end; ++y) {
    // Source position of the pixel centre, bilinear between the four nearest texels.
    const float v = (static_cast<float>(y) + 0.5f - top) * inv - 0.5f;
    if (v < -0.5f || v > ih - 0.5f) continue;
    const float vf = std::floor(v);
    const float fy = v - vf;
    const int y0 = std::clamp(static_cast<int>(vf), 0, last_y);
    const int y1 = std::clamp(static_cast<int>(vf) + 1, 0, last_y);
    const float* row0 = image.rgba.data() + static_cast<size_t>(y0) * image.width * 4;
    const float* row1 = image.rgba.data() + static_cast<size_t>(y1) * image.width * 4;
    Vec3* out = fb.pixels.data() + static_cast<size_t>(y) * fb.width;
    for (int x = x_begin; x < x_end; ++x) {
      const LinearTap& tap = columns[static_cast<size_t>(x)];
      if (tap.i0 < 0) continue;
      const float fx = tap.f;
      const float* a0 = row0 + tap.i0;
      const float* a1 = row0 + tap.i1;
      const float* b0 = row1 + tap.i0;
      const float* b1 = row1 + tap.i1;
      // Alpha first: fully keyed-away texels cost no more.
      const float alpha_top = a0[3] + (a1[3] - a0[3]) * fx;
      const float alpha_bottom = b0[3] + (b1[3] - b0[3]) * fx;
      const float a = alpha_top + (alpha_bottom - alpha_top) * fy;
      if (a <= 0.0f) continue;
      float texel[3];
      for (int c = 0; c < 3; ++c) {
        const float top_mix = a0[c] + (a1[c] - a0[c]) * fx;
        const float bottom_mix = b0[c] + (b1[c] - b0[c]) * fx;
        texel[c] = top_mix + (bottom_mix - top_mix) * fy;
      }
      Vec3& p = out[x];
      p.r = p.r * (1.0f - a) + texel[0] * brightness * a;
      p.g = p.g * (1.0f - a) + texel[1] * brightness * a;
      p.b = p.b * (1.0f - a) + texel[2] * brightness * a;
    }
  }
}

bool DrawStoryboardFrame(Framebuffer& fb, const Storyboard& board, int scene, float time, float loop_bar,
                         const MusicViz& mv) {
  const int n = std::clamp(scene, 1, 8);
  const StoryboardImage& background = board.background[n - 1];
  if (!background.loaded) return false;
  const float nf = static_cast<float>(n);

  // 2. Clear; music level m and a brightness with a slight flicker.
  fb.Fill(kBlack);
  const float m = Clamp01(0.28f * mv.build + 0.25f * mv.fill + 0.82f * mv.impact + 0.18f * mv.lead +
                          0.2f * mv.bass + 0.34f * mv.kick);
  const float st = std::sin(19.7f * time + 2.1f * nf);
  const float sl = std::sin(0.63f * loop_bar + 5.9f * time);
  const float bar_wave = std::sin(kTwoPi * loop_bar + 0.73f * nf);
  const float v = 1.25875f + 0.18f * m + 0.025f * bar_wave + 0.01375f * (sl * st + sl + st);

  // 3. Background: covering; scene 7 is a double exposure, a dim enlarged copy under a fitted one.
  if (n == 7) {
    DrawStoryboardImage(fb, background, true, 1.08f, 0.3f * v, 0.0f, 0.0f);
    DrawStoryboardImage(fb, background, false, 0.97f, v, 0.0f, 0.0f);
  } else {
    DrawStoryboardImage(fb, background, true, 1.0f, v, 0.0f, 0.0f);
  }

  // 4. Bloom of the painting, pumped by the music.
  Bloom(fb, 0.52f, 0.81f + 0.11f * st + 0.18f * bar_wave + 1.05f * mv.impact + 0.4f * mv.kick +
                       0.6f * mv.energy);

  // 5. Foreground: fitted, with a smooth hand-held jitter that grows with the music.
  const StoryboardImage& foreground = board.foreground[n - 1];
  if (foreground.loaded) {
    const float shake = 1.0f + 2.5f * m;
    const float jx = (SampleNoise(0.37f * loop_bar + 3.1f * nf, 0.11f * nf, 0) - 0.5f) * 6.0f * shake +
                     0.8f * std::sin(1.3f * time + nf);
    const float jy = (SampleNoise(0.29f * loop_bar, 0.53f * loop_bar + 5.7f * nf, 1) - 0.5f) * 4.0f * shake +
                     0.6f * std::sin(1.7f * time + 2.0f * nf);
    const float zoom = 0.965f + 0.004f * (mv.bass + mv.impact);
    DrawStoryboardImage(fb, foreground, false, zoom, 1.08f + 0.08f * m, jx, jy);
  }
  return true;
}

bool DrawStoryboardScene(App& app, float time, const MusicViz& mv) {
  if (!SiblingProductionActive(kProductionName, kDefaultSequencePath)) return false;
  LoadStoryboard(app.storyboard, app.assets);
  const float loop_bar = WrapBar(mv.bar, app.sequence.loop_bars);
  return DrawStoryboardFrame(app.frame, app.storyboard, mv.scene, time, loop_bar, mv);
}
