/*
 * Turns argv into settings on AppOptions and on the two per-scene tables, driven by the single
 * table kOptionRows. Each row gives an option's exact name, whether and how its value is read, and
 * a function that writes the setting. ParseCommandLine walks the arguments left to right and finds
 * each one's row by name. When the row needs a value it consumes the next argument, applies it,
 * and reports unknown arguments, missing values, odd number text or unknown words to the
 * ProblemLog. Per-scene rows write into the table entry of options.scene as it stands when they
 * are reached, so "--scene 3 --fog 0.5" tunes scene 3, while "--fog 0.5 --scene 3" tunes whatever
 * scene was chosen before.
 */
#include "config/command_line.h"

#include <algorithm>

#include "assets/printable_text.h"
#include "config/number_text.h"

namespace {

// The usage lines and key help spell out scenes 1..8 by hand, so changing kSceneCount fails the
// build here until that text is brought in line.
static_assert(kSceneCount == 8, "the usage text names scenes 1..8 and digit keys 1-8");

// printf-style: "%s" stands for the program name. One string per printed line.
// clang-format off
const char* const kUsageLines[] = {
    "Usage: %s [--scene 1..8] [--frames N] [--save out.ppm] [--fullscreen|--windowed]",
    "          [--density X] [--dot-size X] [--dot-alpha X] [--trail X]",
    "          [--ship-odd-even] [--no-ship-odd-even]",
    "          [--ray-density X] [--terrain-height X] [--fog X] [--speed X]",
    "          [--terrain-width X] [--terrain-detail X] [--terrain-floor X] [--horizon X] [--bank X]",
    "          [--large-features] [--no-large-features]",
    "          [--interlace] [--no-interlace]",
    "          [--shadows] [--no-shadows] [--shadow-strength X] [--shadow-length X] [--sun-angle X]",
    "          [--cam-dist X] [--cam-height X] [--cam-side X]",
    "          [--cam-forward X] [--cam-yaw X] [--fov-off X] [--hide-gui]",
    "          [--no-audio] [--audio-source xm|synth] [--xm-path file.xm|file.mod]",
    "          [--sequence file.txt]",
    "          [--audio-bpm X] [--audio-gain X]",
    "          [--director] [--no-director] [--bar-offset X] [--dj-board]",
    "          [--hide-tracker] [--tracker-panel|--tracker-wall|--tracker-assembly] [--tracker-front|--tracker-behind]",
    "          [--tracker-border|--tracker-no-border] [--tracker-effect clean|glow|splat]",
    "          [--tracker-assembly-region full|top|bottom|left|right|top-left|top-right|bottom-left|bottom-right]",
    "          [--tracker-opacity X] [--tracker-x X] [--tracker-y X] [--tracker-rows N] [--bench]",
    "          [--capture out.y4m|-|dir] [--capture-fps F] [--capture-scale 1|2|3] [--capture-audio out.wav] [--capture-report out.csv]",
    "Keys: F11 fullscreen, Space freeze, M audio, D director, 1-8 manual scenes, Left/Right +/-4 bars,",
    "      PgUp/PgDn sections, Home/End timeline, R reset, Esc quit; finale: any key restarts.",
};

// One spelling of a tracker assembly region, paired with the numeric code stored in
// AppOptions::tracker_assembly_region.
struct RegionName {
  const char* name;
  std::int32_t code;
};

// Codes run from 0 (full) to 8 (bottom-right). Every code accepts its digit. The four corner codes
// also accept underscore, hyphen and two-letter forms, so "tl", "top-left" and "5" all give 5.
// Several spellings can share a code because lookup stops at the first match.
const RegionName kRegionNames[] = {
    {"full", 0},         {"0", 0},
    {"top", 1},          {"1", 1},
    {"bottom", 2},       {"2", 2},
    {"left", 3},         {"3", 3},
    {"right", 4},        {"4", 4},
    {"top_left", 5},     {"top-left", 5},     {"tl", 5}, {"5", 5},
    {"top_right", 6},    {"top-right", 6},    {"tr", 6}, {"6", 6},
    {"bottom_left", 7},  {"bottom-left", 7},  {"bl", 7}, {"7", 7},
    {"bottom_right", 8}, {"bottom-right", 8}, {"br", 8}, {"8", 8},
};
// clang-format on

std::int32_t SceneIndex(const AppOptions& options) {
  // Clamps before indexing, so a scene value outside 1..8 from the settings still lands in the
  // table. For example, 0 gives index 0 and 12 gives index 7.
  return std::clamp(options.scene - 1, 0, kSceneCount - 1);
}

// The clamp happens in long long before the narrowing cast, so a value beyond the int32 range
// becomes lo or hi rather than being cut down by the cast.
std::int32_t ClampedInt(long long n, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<long long>(n, lo, hi));
}

// What an option's value is read as: nothing follows it, a number (atof / atoi style), or a word.
enum class OptionValue { kNone, kNumber, kWholeNumber, kWord };

// Holds the three things a row may change, so every row's apply function has the same signature.
// The references point at the caller's objects for the length of one ParseCommandLine call.
struct OptionTargets {
  AppOptions& options;
  SceneDebugTable& debug;
  SceneCameraTable& camera;
};

// One row per option name: the parser reads nothing but this table, and the README's option tables
// are checked against it. `apply` gets the option's value ("" for kNone). A word option returns
// false when the word is not one it knows (the setting then stays as it was).
struct OptionRow {
  const char* name;
  // Decides whether the parser consumes the next argument. For kNumber and kWholeNumber it also
  // decides how NumberTextProblem judges the text.
  OptionValue value;
  // Null only in the --help row; ParseCommandLine returns before calling apply for that one.
  bool (*apply)(OptionTargets& t, const std::string& value);
  const char* words;  // kWord rows: the words it takes, for the problem line
};

// Per-scene rows change the scene chosen so far.
bool SceneKey(OptionTargets& t, const char* key, float x) {
  // The scene is looked up each time a row applies, not once per parse. The result of
  // ApplySceneKey is passed back, but the parser acts on a row's result only for word rows.
  return ApplySceneKey(t.debug[SceneIndex(t.options)], key, x);
}
// Same pattern as SceneKey, aimed at the camera offsets of the scene chosen so far.
bool CameraKey(OptionTargets& t, const char* key, float x) {
  return ApplyCameraKey(t.camera[SceneIndex(t.options)], key, x);
}

// clang-format off
const OptionRow kOptionRows[] = {
    {"--help", OptionValue::kNone, nullptr, nullptr},  // handled before any row applies
    {"--check", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.check = true; return true; }, nullptr},
    {"--scene", OptionValue::kWholeNumber, [](OptionTargets& t, const std::string& v) {
        // For example, 0 reads as 1 and 12 as 8. Choosing a scene turns the director off and
        // clears the club preview, so "--scene 4 --director" ends with the director on again.
        t.options.scene = ClampedInt(ReadInt(v), 1, kSceneCount);
        t.options.director = false;
        t.options.club_stage_preview = false;
        return true; }, nullptr},
    {"--dj-board", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        // Fixed to scene 2 whatever the value of options.scene was. --club-stage below does
        // exactly the same.
        t.options.scene = 2; t.options.director = false; t.options.club_stage_preview = true; return true; }, nullptr},
    {"--club-stage", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        t.options.scene = 2; t.options.director = false; t.options.club_stage_preview = true; return true; }, nullptr},
    {"--frames", OptionValue::kWholeNumber, [](OptionTargets& t, const std::string& v) {
        const long long n = ReadInt(v);
        // For example, "--frames -5" stores 0, which AppOptions reads as no frame limit.
        t.options.frames = n > 0 ? static_cast<std::uint64_t>(n) : 0;  // negative: unlimited
        return true; }, nullptr},
    {"--save", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.save_path = v; return true; }, nullptr},
    {"--capture", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.capture_path = v; return true; }, nullptr},
    // The capture's rate and scale are kept as written and checked, with their own message, when it starts.
    {"--capture-fps", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.capture_fps = v; return true; }, nullptr},
    {"--capture-scale", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.capture_scale = v; return true; }, nullptr},
    {"--capture-audio", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.capture_audio_path = v; return true; }, nullptr},
    {"--capture-report", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.capture_report_path = v; return true; }, nullptr},
    {"--fullscreen", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.fullscreen = true; return true; }, nullptr},
    {"--windowed", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.fullscreen = false; return true; }, nullptr},
    {"--show-help", OptionValue::kNone, [](OptionTargets&, const std::string&) { return true; }, nullptr},
    {"--hide-help", OptionValue::kNone, [](OptionTargets&, const std::string&) { return true; }, nullptr},
    {"--show-gui", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.show_gui = true; return true; }, nullptr},
    {"--hide-gui", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.show_gui = false; return true; }, nullptr},
    {"--audio", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.audio_enabled = true; return true; }, nullptr},
    {"--no-audio", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.audio_enabled = false; return true; }, nullptr},
    // Any word marks the source as chosen on the command line, so the sequence may not change it.
    {"--audio-source", OptionValue::kWord, [](OptionTargets& t, const std::string& v) {
        t.options.audio_source_explicit = true;
        // An unknown word leaves audio_source as it was and returns false. The problem line then
        // lists kAudioSourceWords.
        return ParseAudioSource(v, t.options.audio_source); }, kAudioSourceWords},
    {"--xm", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        // A shorthand for "--audio-source xm". It also sets the explicit flag, so a later --synth
        // simply overrides it.
        t.options.audio_source = kAudioSourceModule; t.options.audio_source_explicit = true; return true; }, nullptr},
    {"--synth", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        t.options.audio_source = kAudioSourceSynth; t.options.audio_source_explicit = true; return true; }, nullptr},
    {"--xm-path", OptionValue::kWord, [](OptionTargets& t, const std::string& v) {
        // Only the path changes here; the source stays as chosen, so a module path alone does not
        // switch away from the synthesiser.
        t.options.xm_path = v; t.options.xm_path_explicit = true; return true; }, nullptr},
    {"--sequence", OptionValue::kWord, [](OptionTargets& t, const std::string& v) { t.options.sequence_path = v; return true; }, nullptr},
    {"--audio-bpm", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) {
        // For example, 200 reads as 180 and 60 as 80.
        t.options.audio_bpm = ClampFloat(ReadFloat(v), 80.0f, 180.0f); return true; }, nullptr},
    {"--director", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.director = true; return true; }, nullptr},
    {"--no-director", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.director = false; return true; }, nullptr},
    {"--bar-offset", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) {
        // Unlike the neighbouring numbers, the start bar has no range clamp.
        t.options.bar_offset = FiniteOrZero(ReadFloat(v)); return true; }, nullptr},
    {"--audio-gain", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) {
        t.options.audio_gain = ClampFloat(ReadFloat(v), 0.0f, 1.0f); return true; }, nullptr},
    {"--show-tracker", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.tracker_viz = true; return true; }, nullptr},
    {"--hide-tracker", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.tracker_viz = false; return true; }, nullptr},
    {"--tracker-panel", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        // Mode codes 0, 1 and 2 match the panel, wall and assembly values listed in AppOptions.
        // The explicit flag tells later configuration that a mode was chosen here.
        t.options.tracker_viz_mode = 0; t.options.tracker_viz_mode_explicit = true; return true; }, nullptr},
    {"--tracker-wall", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        t.options.tracker_viz_mode = 1; t.options.tracker_viz_mode_explicit = true; return true; }, nullptr},
    {"--tracker-assembly", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        t.options.tracker_viz_mode = 2; t.options.tracker_viz_mode_explicit = true; return true; }, nullptr},
    {"--tracker-assembly-region", OptionValue::kWord, [](OptionTargets& t, const std::string& v) {
        // An unknown name leaves the region unchanged. Unlike the mode, no explicit flag is set
        // for the region.
        return ParseTrackerRegion(v, t.options.tracker_assembly_region); }, kTrackerRegionWords},
    {"--tracker-behind", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        // Sets the layer only for the scene chosen so far. For example, "--scene 3
        // --tracker-behind" sets tracker_layer[2] to 1.
        t.options.tracker_layer[SceneIndex(t.options)] = 1; return true; }, nullptr},
    {"--tracker-front", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        t.options.tracker_layer[SceneIndex(t.options)] = 0; return true; }, nullptr},
    {"--tracker-border", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.tracker_viz_border = true; return true; }, nullptr},
    {"--tracker-no-border", OptionValue::kNone, [](OptionTargets& t, const std::string&) { t.options.tracker_viz_border = false; return true; }, nullptr},
    {"--tracker-effect", OptionValue::kWord, [](OptionTargets& t, const std::string& v) {
        const char* const kEffects[] = {"clean", "glow", "splat"};
        // The index into kEffects is the stored effect code. The row's words string must list the
        // same three names for its problem line to be correct.
        for (std::int32_t i = 0; i < 3; ++i) {
          if (v == kEffects[i]) { t.options.tracker_viz_effect = i; return true; }
        }
        return false; }, "clean, glow, splat"},
    {"--tracker-opacity", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) {
        t.options.tracker_viz_opacity = ClampFloat(ReadFloat(v), 0.0f, 1.0f); return true; }, nullptr},
    {"--tracker-x", OptionValue::kWholeNumber, [](OptionTargets& t, const std::string& v) {
        // The bounds 0..624 and 0..344 below are pixel ranges for the panel position.
        t.options.tracker_viz_x = ClampedInt(ReadInt(v), 0, 624); return true; }, nullptr},
    {"--tracker-y", OptionValue::kWholeNumber, [](OptionTargets& t, const std::string& v) {
        t.options.tracker_viz_y = ClampedInt(ReadInt(v), 0, 344); return true; }, nullptr},
    {"--tracker-rows", OptionValue::kWholeNumber, [](OptionTargets& t, const std::string& v) {
        // For example, 30 rows read as 21 and 2 rows as 5.
        t.options.tracker_viz_rows = ClampedInt(ReadInt(v), 5, 21); return true; }, nullptr},
    {"--bench", OptionValue::kNone, [](OptionTargets& t, const std::string&) {
        // A bench run also turns off audio and the GUI flag. Rows apply in order, so a later
        // --audio turns music back on.
        t.options.bench = true; t.options.audio_enabled = false; t.options.show_gui = false; return true; }, nullptr},

    // Per-scene tuning: the DebugParams field of the scene chosen so far, with its range.
    {"--density", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "dot_density", ReadFloat(v)); }, nullptr},
    {"--dot-size", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "dot_size", ReadFloat(v)); }, nullptr},
    {"--dot-alpha", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "dot_alpha", ReadFloat(v)); }, nullptr},
    {"--trail", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "trail", ReadFloat(v)); }, nullptr},
    {"--ray-density", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "ray_density", ReadFloat(v)); }, nullptr},
    {"--terrain-height", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "terrain_height", ReadFloat(v)); }, nullptr},
    {"--terrain-width", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "terrain_width", ReadFloat(v)); }, nullptr},
    {"--terrain-detail", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "terrain_detail", ReadFloat(v)); }, nullptr},
    {"--terrain-floor", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "terrain_floor", ReadFloat(v)); }, nullptr},
    {"--fog", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "fog", ReadFloat(v)); }, nullptr},
    {"--horizon", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "horizon", ReadFloat(v)); }, nullptr},
    {"--bank", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "bank", ReadFloat(v)); }, nullptr},
    // The value is consumed and read, but the step stays 2.
    {"--interlace-step", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "interlace_step", ReadFloat(v)); }, nullptr},
    {"--shadow-strength", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "shadow_strength", ReadFloat(v)); }, nullptr},
    {"--shadow-length", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "shadow_length", ReadFloat(v)); }, nullptr},
    {"--sun-angle", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "sun_angle", ReadFloat(v)); }, nullptr},
    {"--speed", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return SceneKey(t, "speed", ReadFloat(v)); }, nullptr},
    {"--ship-odd-even", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "ship_odd_even", 1.0f); }, nullptr},
    {"--dropship-odd-even", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "ship_odd_even", 1.0f); }, nullptr},
    {"--no-ship-odd-even", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "ship_odd_even", 0.0f); }, nullptr},
    {"--no-dropship-odd-even", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "ship_odd_even", 0.0f); }, nullptr},
    {"--large-features", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "large_features", 1.0f); }, nullptr},
    {"--no-large-features", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "large_features", 0.0f); }, nullptr},
    {"--interlace", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "interlace", 1.0f); }, nullptr},
    {"--no-interlace", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "interlace", 0.0f); }, nullptr},
    {"--shadows", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "shadows", 1.0f); }, nullptr},
    {"--no-shadows", OptionValue::kNone, [](OptionTargets& t, const std::string&) { return SceneKey(t, "shadows", 0.0f); }, nullptr},
    // Per-scene camera offsets.
    {"--cam-dist", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return CameraKey(t, "dist", ReadFloat(v)); }, nullptr},
    {"--cam-height", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return CameraKey(t, "height", ReadFloat(v)); }, nullptr},
    {"--cam-side", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return CameraKey(t, "side", ReadFloat(v)); }, nullptr},
    {"--cam-forward", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return CameraKey(t, "forward", ReadFloat(v)); }, nullptr},
    {"--cam-yaw", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return CameraKey(t, "yaw", ReadFloat(v)); }, nullptr},
    {"--fov-off", OptionValue::kNumber, [](OptionTargets& t, const std::string& v) { return CameraKey(t, "fov_off", ReadFloat(v)); }, nullptr},
};
// clang-format on

const OptionRow* FindOption(const std::string& name) {
  // A linear, exact and case-sensitive search that returns the first row with that name. It
  // returns nullptr for anything else, including a bare "-".
  for (const OptionRow& row : kOptionRows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

}  // namespace

// Only the first "%s" on each line is replaced. The name goes in by plain string replacement, so a
// '%' in it is copied as is. Lines without "%s" are copied unchanged, each followed by '\n'.
std::string UsageText(const std::string& program) {
  std::string text;
  for (const char* line : kUsageLines) {
    std::string row = line;
    const std::size_t slot = row.find("%s");
    if (slot != std::string::npos) row.replace(slot, 2, program);
    text += row;
    text += '\n';
  }
  return text;
}

// First match in kRegionNames wins. On failure `region` is not written, so the caller's earlier
// value stands.
bool ParseTrackerRegion(const std::string& name, std::int32_t& region) {
  for (const RegionName& r : kRegionNames) {
    if (name == r.name) {
      region = r.code;
      return true;
    }
  }
  return false;
}

bool ParseAudioSource(const std::string& word, std::int32_t& audio_source) {
  // Only these exact spellings match, so "Synth" or "Module" return false.
  if (word == "xm" || word == "XM" || word == "module") {
    audio_source = kAudioSourceModule;
    return true;
  }
  if (word == "synth" || word == "SYNTH") {
    audio_source = kAudioSourceSynth;
    return true;
  }
  return false;
}

// Includes --help and every alias, in kOptionRows order.
std::vector<std::string> CommandLineOptionNames() {
  std::vector<std::string> names;
  for (const OptionRow& row : kOptionRows) names.push_back(row.name);
  return names;
}

CommandLineAction ParseCommandLine(int argc, char** argv, AppOptions& options, SceneDebugTable& debug_params,
                                   SceneCameraTable& camera_params, ProblemLog* problems) {
  // A null argv leaves every setting as given and carries on with the show.
  if (argv == nullptr) return CommandLineAction::Run;
  OptionTargets targets{options, debug_params, camera_params};
  // Problem lines start with the production name rather than argv[0].
  const std::string program = std::string(kProductionName) + ": ";
  // With no log, problems are silently dropped, but parsing and applying still happen.
  const auto report = [&](const std::string& line) {
    if (problems) problems->Report(program + line);
  };
  for (int a = 1; a < argc; ++a) {
    if (argv[a] == nullptr) continue;
    const std::string arg = argv[a];
    const OptionRow* row = FindOption(arg);
    if (!row) {
      // A lone "-" counts as a plain argument. So "--scen" gives "ignoring unknown option --scen
      // (see --help)", while "foo" gives "ignoring unknown argument foo (see --help)".
      const bool option_like = arg.size() > 1 && arg[0] == '-';
      report(std::string("ignoring unknown ") + (option_like ? "option " : "argument ") + PrintableText(arg) +
             " (see --help)");
      continue;
    }
    if (row->value == OptionValue::kNone) {
      // Options before --help have already been applied; the ones after it are never examined.
      if (arg == "--help") return CommandLineAction::ShowHelp;
      row->apply(targets, std::string());
      continue;
    }

    // An option with a value consumes the next argument; without one it is not recognised.
    if (a + 1 >= argc || argv[a + 1] == nullptr) {
      // Here arg matched a table name, so it is shown without PrintableText.
      report("ignoring " + arg + " without its value (see --help)");
      continue;
    }
    // The pre-increment consumes the value, so it is never looked up as an option. For example,
    // "--save --frames" saves to a file named "--frames".
    const std::string value = argv[++a];
    // The setting is written before any checks run, so a problem line describes a value already in
    // effect. Word rows that return false are the exception: they leave the setting alone.
    const bool known = row->apply(targets, value);
    const std::string shown = PrintableText(value);
    const bool number = row->value == OptionValue::kNumber || row->value == OptionValue::kWholeNumber;
    // An empty result means the text read cleanly as a number. For kWholeNumber rows the second
    // argument asks for whole-number text.
    const std::string number_problem =
        number ? NumberTextProblem(value, row->value == OptionValue::kWholeNumber) : std::string();
    // At most one problem line per value, and a number problem takes precedence. Word rows whose
    // words field is nullptr always return true, so the concatenation below only ever uses a
    // non-null words string.
    if (!number_problem.empty()) {
      report(arg + " " + shown + " " + number_problem);
    } else if (row->value == OptionValue::kWord && !known) {
      report(arg + " " + shown + " is not one of " + row->words + "; ignored");
    }
  }
  // Reached after every argument has been examined without meeting --help.
  return CommandLineAction::Run;
}
