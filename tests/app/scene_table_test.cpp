// The table of scenes the App draws through: each row draws its own renderer, byte for byte as
// that renderer's call does, and the per-scene values the rest of the show reads from the table
// are the show's own (tracker layers, the canyon's trail and text).

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>

#include "config/app_options.h"
#include "overlays/title_overlay.h"
#include "render/framebuffer.h"
#include "scenes/canyon.h"
#include "scenes/objects_scene.h"
#include "scenes/orb_stage.h"
#include "scenes/scene_table.h"
#include "timeline/music_viz.h"

namespace {

bool SamePixels(const Framebuffer& a, const Framebuffer& b) {
  if (a.pixels.size() != b.pixels.size()) return false;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Vec3& p = a.pixels[i];
    const Vec3& q = b.pixels[i];
    if (p.x != q.x || p.y != q.y || p.z != q.z) return false;
  }
  return true;
}

size_t ChangedPixels(const Framebuffer& after, Vec3 before) {
  size_t n = 0;
  for (const Vec3& p : after.pixels)
    if (p.x != before.x || p.y != before.y || p.z != before.z) ++n;
  return n;
}

// The scene objects and two sets of framebuffers that start alike: one drawn through the table,
// one by the renderer's own call.
struct Stage {
  Canyon canyon;
  ObjectsScene objects;
  OrbStage stage;
};

}  // namespace

TEST(SceneTable, EachRowDrawsItsScenesRendererExactly) {
  static Stage world;  // the arena builds its point clouds once
  using Reference = std::function<void(Framebuffer& frame, Framebuffer& trail, const DebugParams& p,
                                       const SceneCameraParams& cam, const MusicViz& mv, float t,
                                       uint64_t frame_index, bool changed)>;
  const Reference canyon_flight = [](Framebuffer& frame, Framebuffer& trail, const DebugParams& p,
                                     const SceneCameraParams& cam, const MusicViz& mv, float t,
                                     uint64_t frame_index, bool changed) {
    // The canyon's trail: cleared on the scene's first frame, decayed to 0.86, added on top.
    if (changed) trail.Fill(Vec3{0.0f, 0.0f, 0.0f});
    trail.ScaleAdd(0.86f, Vec3{0.0f, 0.0f, 0.0f});
    world.canyon.DrawHeightfield(frame, t, p, cam, mv, frame_index, changed, &trail);
    frame.AddScaled(trail, 1.0f);
  };
  const Reference arena = [](Framebuffer& frame, Framebuffer&, const DebugParams& p,
                             const SceneCameraParams& cam, const MusicViz& mv, float t, uint64_t,
                             bool) { world.objects.Draw(frame, t, p, cam, mv); };
  const Reference dot_field = [](Framebuffer& frame, Framebuffer&, const DebugParams& p,
                                 const SceneCameraParams& cam, const MusicViz& mv, float t,
                                 uint64_t frame_index,
                                 bool) { world.canyon.DrawDotField(frame, t, p, cam, mv, frame_index); };
  const Reference orb_stage = [](Framebuffer& frame, Framebuffer&, const DebugParams& p,
                                 const SceneCameraParams& cam, const MusicViz& mv, float t, uint64_t,
                                 bool) { world.stage.Draw(frame, t, p, cam, mv); };
  const std::array<Reference, 8> by_scene = {canyon_flight, arena,     dot_field, orb_stage,
                                             orb_stage,     orb_stage, orb_stage, orb_stage};
  ASSERT_EQ(kSceneCount, static_cast<int>(by_scene.size()));

  struct Moment {
    float bar;
    uint64_t frame_index;
    bool changed;
  } moments[] = {{20.0f, 0, true}, {33.5f, 7, false}};

  DebugParams params;
  params.trail = 0.6f;  // the frame keeps a visible share of what it held
  SceneCameraParams cam;
  cam.dist = 0.8f;
  const Vec3 grey{0.3f, 0.2f, 0.1f};
  const Vec3 mist{0.05f, 0.04f, 0.03f};

  for (const SceneRow& row : kScenes) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(row.name) + " at bar " + std::to_string(m.bar));
      MusicViz mv;
      mv.active = true;
      mv.bar = m.bar;
      mv.kick = 0.7f;
      mv.energy = 0.5f;
      mv.scene = row.number;
      const float t = m.bar * 240.0f / 140.0f;

      Framebuffer frame(640, 360), trail(640, 360), want_frame(640, 360), want_trail(640, 360);
      for (Framebuffer* fb : {&frame, &want_frame}) fb->Fill(grey);
      for (Framebuffer* fb : {&trail, &want_trail}) fb->Fill(mist);

      row.draw(SceneTargets{frame, trail, world.canyon, world.objects, world.stage},
               SceneFrame{t, params, cam, mv, m.frame_index, m.changed});
      by_scene[row.number - 1](want_frame, want_trail, params, cam, mv, t, m.frame_index, m.changed);

      EXPECT_TRUE(SamePixels(frame, want_frame));
      EXPECT_TRUE(SamePixels(trail, want_trail));
      // The scene drew something: the comparison is not of two untouched frames.
      EXPECT_GT(ChangedPixels(frame, grey), frame.pixels.size() / 2);
      // Only a scene that keeps a trail touches the trail buffer.
      EXPECT_EQ(ChangedPixels(trail, mist) > 0, row.keeps_trail);
    }
  }
}

TEST(SceneTable, PerSceneValuesAreTheShows) {
  // Rows as the show was before the table: the tracker display behind scenes 2, 3 and 4 and in
  // front of the others, never over the canyon, whose trail and bold overlay text are its own.
  struct Expected {
    TrackerPlace tracker;
    std::int32_t layer;  // the option's default
    bool keeps_trail;
    bool bold_overlay_text;
  };
  const Expected expected[] = {
      {TrackerPlace::kNever, 0, true, true},   {TrackerPlace::kBehind, 1, false, false},
      {TrackerPlace::kBehind, 1, false, false}, {TrackerPlace::kBehind, 1, false, false},
      {TrackerPlace::kFront, 0, false, false},  {TrackerPlace::kFront, 0, false, false},
      {TrackerPlace::kFront, 0, false, false},  {TrackerPlace::kFront, 0, false, false}};
  ASSERT_EQ(kSceneCount, 8);
  const AppOptions options;
  std::set<std::string> names;
  for (int i = 0; i < kSceneCount; ++i) {
    const SceneRow& row = kScenes[i];
    SCOPED_TRACE(row.number);
    EXPECT_EQ(static_cast<int>(row.tracker), static_cast<int>(expected[i].tracker));
    EXPECT_EQ(options.tracker_layer[i], expected[i].layer);
    EXPECT_EQ(row.keeps_trail, expected[i].keeps_trail);
    EXPECT_EQ(row.bold_overlay_text, expected[i].bold_overlay_text);
    EXPECT_FALSE(std::string(row.name).empty());
    EXPECT_TRUE(names.insert(row.name).second) << "two scenes called " << row.name;
  }
}

TEST(SceneTable, SceneNumbersOutsideTheTable) {
  // The App draws the nearest scene, as it picks the nearest scene's parameters.
  EXPECT_EQ(SceneRowFor(0).number, 1);
  EXPECT_EQ(SceneRowFor(-5).number, 1);
  EXPECT_EQ(SceneRowFor(kSceneCount + 1).number, kSceneCount);
  EXPECT_EQ(FindScene(0), nullptr);
  EXPECT_EQ(FindScene(kSceneCount + 1), nullptr);
  EXPECT_EQ(FindScene(3), &kScenes[2]);

  // A music record whose scene was never filled in (0) or is unknown gets the plain overlay text,
  // not the canyon's.
  for (int scene : {0, -1, kSceneCount + 1}) {
    MusicViz mv;
    mv.scene = scene;
    EXPECT_EQ(MakeOverlayStyle(0, 0, mv).radius_scale, 1.0f) << scene;
    EXPECT_EQ(MakeOverlayStyle(0, 0, mv).alpha_scale, 1.0f) << scene;
  }
}
