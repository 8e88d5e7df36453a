// The App's side of the tracker display: its options, the selected source's snapshot (the copy
// held while the show is frozen), the bar clock, the scene's layer and the flash state the
// assembly layout keeps between frames.

#include <algorithm>

#include "app/app.h"
#include "overlays/tracker_viz.h"

std::int32_t App::TrackerModeAt(int scene, const MusicViz& mv) const {
  if (!options.tracker_viz || SceneRowFor(scene).tracker == TrackerPlace::kNever) return -1;
  const std::int32_t choice =
      SectionTrackerAt(sequence.sections, sequence.loop_bars, options.director, mv.bar);
  if (choice == kSectionTrackerOff) return -1;
  // A section's mode gives way to a mode the viewer asked for on the command line.
  if (choice == kSectionTrackerAsConfigured || options.tracker_viz_mode_explicit)
    return options.tracker_viz_mode;
  return choice - kSectionTrackerPanel;
}

void App::DrawTrackerViz(int scene, std::int32_t mode) {
  if (mode < 0) return;
  const int i = std::clamp(scene - 1, 0, kSceneCount - 1);

  TrackerVizSettings settings;
  settings.mode = mode;
  settings.effect = options.tracker_viz_effect;
  settings.border = options.tracker_viz_border;
  settings.x = options.tracker_viz_x;
  settings.y = options.tracker_viz_y;
  settings.rows = options.tracker_viz_rows;
  settings.opacity = options.tracker_viz_opacity;
  settings.assembly_region = options.tracker_assembly_region;

  TrackerSnapshot live;
  if (!director_state.frozen) live = SourceSnapshot();
  const TrackerSnapshot& snap = director_state.frozen ? director_state.frozen_snapshot : live;

  const bool behind = options.tracker_layer[i] == 1;
  ::DrawTrackerViz(frame, glow, snap, settings, DirectorView().ClockBar(), behind,
                   TrackerFlashState{tracker_flash, tracker_last_step});
}
