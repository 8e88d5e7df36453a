#pragma once
// The sibling production's storyboard scene: for each scene a painted background and a
// green-screen foreground, drawn instead of the normal scene when the background exists.

#include <array>
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"
#include "render/math.h"
#include "timeline/music_viz.h"

class App;
class AssetStore;

inline constexpr const char* kStoryboardBackgroundFormat =
    "data/marlin/storyboard_frames/background/marlin_scene_%02d_background.png";
inline constexpr const char* kStoryboardForegroundFormat =
    "data/marlin/storyboard_frames/foreground_green/marlin_scene_%02d_foreground_green.png";

// A decoded picture as floats 0..1, four per pixel (R, G, B, A), rows top to bottom.
struct StoryboardImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> rgba;
  bool loaded = false;
};

// Background and green-screen foreground of scenes 1..8 (index scene - 1), loaded once.
struct Storyboard {
  std::array<StoryboardImage, 8> background;
  std::array<StoryboardImage, 8> foreground;
  bool loaded = false;  // the load has been tried; missing images stay empty
};

// Loads every image through the asset store (the foregrounds green-keyed), once; each image that
// cannot be loaded prints "MARLIN storyboard: PATH" on standard error and leaves its slot empty.
void LoadStoryboard(Storyboard& board, AssetStore& assets);

// The colour and opacity of one foreground pixel after green-screen keying: pixels whose green
// exceeds the larger of red and blue by a margin become transparent, with a soft edge, and the
// green spill of the pixels that stay is pulled down.
struct KeyedPixel {
  Vec3 colour;
  float alpha = 1;
};
KeyedPixel GreenKey(Vec3 colour);

// Draws an image scaled to cover the frame (cover) or to fit inside it, times zoom, centred and
// moved by (dx, dy) pixels, alpha-blended by its own alpha with its colour times brightness.
// An empty image draws nothing.
void DrawStoryboardImage(Framebuffer& fb, const StoryboardImage& image, bool cover, float zoom,
                         float brightness, float dx, float dy);

// The storyboard frame of `scene` (1..8) at frame time `time` and loop bar `loop_bar`: false,
// drawing nothing, when that scene's background is missing.
bool DrawStoryboardFrame(Framebuffer& fb, const Storyboard& board, int scene, float time, float loop_bar,
                         const MusicViz& mv);

// The frame loop's entry: false at once outside the sibling production; loads the images on first
// use and draws the storyboard of the active scene into app.frame when its background exists.
bool DrawStoryboardScene(App& app, float time, const MusicViz& mv);
