#pragma once
// The show's scenes, one row each: what the frame loop calls to draw a scene and what else differs
// from scene to scene (where the tracker display goes, whether the scene keeps a trail buffer, how
// the overlay text is drawn over it). The App dispatches through this table; the configuration
// takes the number of scenes and the tracker display's default layers from it. This header
// only declares the draw calls (scene_table.cpp defines them), so the configuration code can
// include it without the renderers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

class Canyon;
class ObjectsScene;
class OrbStage;
struct DebugParams;
struct Framebuffer;
struct MusicViz;
struct SceneCameraParams;

// What a scene draws with: the App's framebuffers and scene objects, for the length of one call.
struct SceneTargets {
  Framebuffer& frame;  // the image shown; scenes draw over what it holds
  Framebuffer& trail;  // persistence buffer, for the scenes that keep a trail
  const Canyon& canyon;
  const ObjectsScene& objects;
  const OrbStage& stage;
};

// What a scene draws: the inputs of one frame.
struct SceneFrame {
  float time;  // frame time, seconds
  const DebugParams& params;     // this scene's tuning
  const SceneCameraParams& cam;  // this scene's camera offsets
  const MusicViz& mv;            // this frame's music record, mv.scene filled in
  std::uint64_t frame_index;     // frames rendered so far (held while the show is frozen)
  bool changed;                  // the first frame of this scene after another one
};

using SceneDrawFn = void (*)(const SceneTargets& to, const SceneFrame& in);

// Where the tracker display goes over a scene by default. The viewer may swap front and behind
// per scene (--tracker-front, --tracker-behind, settings); a scene marked never never shows it.
enum class TrackerPlace : std::uint8_t { kNever, kFront, kBehind };

struct SceneRow {
  int number = 0;            // the scene's number: sections, --scene, digit keys, settings keys
  const char* name = "";     // what the README and the tests call it
  SceneDrawFn draw = nullptr;
  TrackerPlace tracker = TrackerPlace::kFront;
  // Draws through `trail`, which it decays and adds onto the frame itself (and clears on its
  // first frame). For every other scene the App keeps the trail black, so a return to such a
  // scene starts from nothing.
  bool keeps_trail = false;
  // The title, credits and subtitles are drawn larger and brighter over this scene: its bright
  // sky and dense light would swallow thin text.
  bool bold_overlay_text = false;
};

// The draw calls of the rows (scene_table.cpp).
void DrawCanyonScene(const SceneTargets& to, const SceneFrame& in);     // Canyon::DrawHeightfield
void DrawArenaScene(const SceneTargets& to, const SceneFrame& in);      // ObjectsScene::Draw
void DrawDotFieldScene(const SceneTargets& to, const SceneFrame& in);   // Canyon::DrawDotField
void DrawOrbStageScene(const SceneTargets& to, const SceneFrame& in);   // OrbStage::Draw

// Rows in scene order, numbered from 1. Scenes 4 to 8 are one renderer; their looks come from
// their per-scene settings (data/kestrel/kestrel_settings.txt), named here as the README does.
inline constexpr SceneRow kScenes[] = {
    // The canyon flight keeps its own trail of mist and beacons and never shows the tracker.
    {.number = 1, .name = "canyon", .draw = DrawCanyonScene, .tracker = TrackerPlace::kNever,
     .keeps_trail = true, .bold_overlay_text = true},
    {.number = 2, .name = "arena", .draw = DrawArenaScene, .tracker = TrackerPlace::kBehind},
    {.number = 3, .name = "dot field", .draw = DrawDotFieldScene, .tracker = TrackerPlace::kBehind},
    {.number = 4, .name = "orb stage: constellation", .draw = DrawOrbStageScene,
     .tracker = TrackerPlace::kBehind},
    {.number = 5, .name = "orb stage: close pass", .draw = DrawOrbStageScene},
    {.number = 6, .name = "orb stage: star chart", .draw = DrawOrbStageScene},
    {.number = 7, .name = "orb stage: long exposure", .draw = DrawOrbStageScene},
    {.number = 8, .name = "orb stage: low and bold", .draw = DrawOrbStageScene},
};

// Scenes 1 .. kSceneCount; the per-scene arrays of the App and the configuration have this size.
inline constexpr int kSceneCount = static_cast<int>(std::size(kScenes));

namespace scene_table_checks {
// Only the numbers: with the sanitizers on, GCC does not treat a function's address as a constant
// it may compare with null here (the test of the table checks every row has its draw call).
constexpr bool RowsAreInOrder() {
  for (int i = 0; i < kSceneCount; ++i) {
    if (kScenes[i].number != i + 1) return false;
  }
  return true;
}
}  // namespace scene_table_checks
static_assert(scene_table_checks::RowsAreInOrder(), "the rows of kScenes are scenes 1, 2, 3, ... in order");

// The tracker display's default layer per scene, index scene - 1: 1 behind the scene, 0 in front
// (also for a scene that never shows it). Worked out while compiling.
inline constexpr std::array<std::int32_t, kSceneCount> kDefaultTrackerLayers = [] {
  std::array<std::int32_t, kSceneCount> layers{};
  for (int i = 0; i < kSceneCount; ++i) layers[i] = kScenes[i].tracker == TrackerPlace::kBehind ? 1 : 0;
  return layers;
}();

// The row of scene `number`, or null when no scene has that number (a music record whose scene
// was never filled in holds 0).
constexpr const SceneRow* FindScene(int number) {
  return number >= 1 && number <= kSceneCount ? &kScenes[number - 1] : nullptr;
}

// The row the App draws for `number`: a number outside the table is taken as the nearest scene,
// as the per-scene parameters are.
constexpr const SceneRow& SceneRowFor(int number) {
  return kScenes[std::clamp(number, 1, kSceneCount) - 1];
}
