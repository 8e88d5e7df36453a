#include "scenes/scene_table.h"

#include "scenes/canyon.h"
#include "scenes/objects_scene.h"
#include "scenes/orb_stage.h"

// Clears the trail on the scene's first frame, decays it, draws the flight and adds the trail on
// top (DrawCanyonFlight).
void DrawCanyonScene(const SceneTargets& to, const SceneFrame& in) {
  DrawCanyonFlight(to.canyon, to.frame, to.trail, in.time, in.params, in.cam, in.mv, in.frame_index,
                   in.changed);
}

void DrawArenaScene(const SceneTargets& to, const SceneFrame& in) {
  to.objects.Draw(to.frame, in.time, in.params, in.cam, in.mv);
}

void DrawDotFieldScene(const SceneTargets& to, const SceneFrame& in) {
  to.canyon.DrawDotField(to.frame, in.time, in.params, in.cam, in.mv, in.frame_index);
}

void DrawOrbStageScene(const SceneTargets& to, const SceneFrame& in) {
  to.stage.Draw(to.frame, in.time, in.params, in.cam, in.mv);
}
