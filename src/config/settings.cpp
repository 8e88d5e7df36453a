/*
 * Turns settings text into key=value pairs and applies each one in file order, so a later line
 * overrides an earlier one and the local file overrides the base file. ApplySetting changes the
 * options and the per-scene tables in place, and its return value says only whether the key was
 * known. SettingProblem then checks the same pair with the same number readers, so a reported
 * problem describes what actually took effect. ScenePrefix decodes the scene number in per-scene
 * keys for both paths.
 */
#include "config/settings.h"

#include <algorithm>
#include <cctype>

#include "assets/printable_text.h"
#include "config/command_line.h"
#include "config/number_text.h"

namespace {

std::int32_t ClampInt(long long n, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::clamp<long long>(n, lo, hi));
}

// Scene number N of a key "<prefix>N<suffix>" with N in 1..kSceneCount, else 0. `rest` receives
// the text after the suffix.
static_assert(kSceneCount <= 9, "per-scene settings keys carry the scene number as one digit");
// Example: key "cam3_yaw", prefix "cam", suffix "_": the size check passes (8 >= 3 + 1 + 1), digit
// '3' is in range, "_" matches at 4, rest becomes "yaw" and 3 is returned. The first size check
// keeps key[digit_at] and both compares inside the key.
int ScenePrefix(const std::string& key, const std::string& prefix, const std::string& suffix,
                std::string& rest) {
  const std::size_t digit_at = prefix.size();
  if (key.size() < digit_at + 1 + suffix.size()) return 0;
  if (key.compare(0, prefix.size(), prefix) != 0) return 0;
  const char digit = key[digit_at];
  // '0' and any digit above kSceneCount return 0, so "scene0_fog" falls through to the later key
  // forms.
  if (digit < '1' || digit > '0' + kSceneCount) return 0;
  if (key.compare(digit_at + 1, suffix.size(), suffix) != 0) return 0;
  rest = key.substr(digit_at + 1 + suffix.size());
  return digit - '0';
}

// How a known key reads its value, for the problem lines.
enum class SettingValue { kNumber, kWholeNumber, kText, kWord };

// Called only for known keys. A key counts as a whole number exactly when ApplySetting reads it
// through ReadInt; every other key, including camN_ and sceneN_ fields, counts as a float number.
SettingValue SettingValueKind(const std::string& key) {
  if (key == "xm_path" || key == "sequence_path") return SettingValue::kText;
  if (key == "audio_source" || key == "tracker_assembly_region") return SettingValue::kWord;
  static const char* const kWholeNumberKeys[] = {
      "scene",       "director",         "club_stage_preview", "show_gui",           "show_audio_gui",
      "tracker_viz", "tracker_viz_mode", "tracker_viz_layer",  "tracker_viz_effect", "tracker_viz_border",
      "tracker_viz_x", "tracker_viz_y",  "tracker_viz_rows"};
  for (const char* whole : kWholeNumberKeys) {
    if (key == whole) return SettingValue::kWholeNumber;
  }
  std::string rest;
  // rest must be empty because ScenePrefix also accepts trailing text after "_layer".
  if (ScenePrefix(key, "tracker_viz_scene", "_layer", rest) != 0 && rest.empty()) return SettingValue::kWholeNumber;
  return SettingValue::kNumber;
}

// The problem line for one applied key=value pair, or "" when it took effect as written.
std::string SettingProblem(const std::string& key, const std::string& value, bool known) {
  const std::string shown_key = PrintableText(key);
  if (!known) {
    // The hint covers "fog =1" (key "fog " with a trailing space) and "xyz= 1". "scene= 3" is not
    // caught, because the key is known and strtoll skips the leading space.
    const bool spaced = (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) ||
                        (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())));
    return "unknown key '" + shown_key + "' (ignored" +
           (spaced ? ": write key=value with no spaces around '=')" : ")");
  }
  const std::string pair = shown_key + "=" + PrintableText(value);
  const SettingValue kind = SettingValueKind(key);
  // The parsers write their result here and it is thrown away; only whether they succeed matters
  // for the problem line.
  std::int32_t unused = 0;
  switch (kind) {
    case SettingValue::kNumber:
    case SettingValue::kWholeNumber: {
      const std::string problem = NumberTextProblem(value, kind == SettingValue::kWholeNumber);
      return problem.empty() ? "" : pair + " " + problem;
    }
    case SettingValue::kWord:
      if (key == "audio_source" && !ParseAudioSource(value, unused)) {
        return pair + " is not one of " + kAudioSourceWords + "; ignored";
      }
      if (key == "tracker_assembly_region" && !ParseTrackerRegion(value, unused)) {
        return pair + " is not one of " + kTrackerRegionWords + "; ignored";
      }
      return "";
    case SettingValue::kText:
      return "";
  }
  return "";
}

}  // namespace

bool ApplySetting(AppOptions& options, SceneDebugTable& debug_params, SceneCameraTable& camera_params,
                  const std::string& key, const std::string& value) {
  // Both readers run for every key and each branch takes the one it needs. A huge value reads as
  // an infinity or saturates, and the clamps below then bound it.
  const float x = ReadFloat(value);
  const long long n = ReadInt(value);

  // General keys.
  if (key == "scene") {
    options.scene = ClampInt(n, 1, kSceneCount);
  } else if (key == "audio_source") {
    ParseAudioSource(value, options.audio_source);
  } else if (key == "xm_path") {
    options.xm_path = value.empty() ? kDefaultModulePath : value;
  } else if (key == "sequence_path") {
    options.sequence_path = value.empty() ? kDefaultSequencePath : value;
  } else if (key == "director") {
    // Flags are n != 0, so "0.5" and "yes" both read as false; the problem check reports those
    // values.
    options.director = n != 0;
  } else if (key == "club_stage_preview") {
    options.club_stage_preview = n != 0;
  } else if (key == "show_gui") {
    options.show_gui = n != 0;
  } else if (key == "show_audio_gui") {
    options.show_audio_gui = n != 0;
  } else if (key == "tracker_viz") {
    options.tracker_viz = n != 0;
  } else if (key == "tracker_viz_mode") {
    options.tracker_viz_mode = ClampInt(n, 0, 2);
  } else if (key == "tracker_viz_layer") {
    // Sets the layer of every scene; a later tracker_viz_sceneN_layer line overrides one scene.
    std::fill(std::begin(options.tracker_layer), std::end(options.tracker_layer), ClampInt(n, 0, 1));
  } else if (key == "tracker_viz_effect") {
    options.tracker_viz_effect = ClampInt(n, 0, 2);
  } else if (key == "tracker_viz_border") {
    options.tracker_viz_border = n != 0;
  } else if (key == "tracker_viz_x") {
    options.tracker_viz_x = ClampInt(n, 0, 624);
  } else if (key == "tracker_viz_y") {
    options.tracker_viz_y = ClampInt(n, 0, 344);
  } else if (key == "tracker_viz_rows") {
    options.tracker_viz_rows = ClampInt(n, 5, 21);
  } else if (key == "tracker_assembly_region") {
    ParseTrackerRegion(value, options.tracker_assembly_region);
  } else if (key == "tracker_viz_opacity") {
    options.tracker_viz_opacity = ClampFloat(x, 0.0f, 1.0f);
  } else {
    // Per-scene and all-scene keys.
    std::string rest;
    // "tracker_viz_scene1_layerx" leaves rest non-empty, falls through and ends as an unknown key.
    if (const int scene = ScenePrefix(key, "tracker_viz_scene", "_layer", rest); scene != 0 && rest.empty()) {
      options.tracker_layer[scene - 1] = ClampInt(n, 0, 1);
      return true;
    }
    // The result of ApplyCameraKey is returned, so "cam2_bogus" is unknown. "cam2_dist=3" stores
    // 2.5 in camera_params[1].
    if (const int scene = ScenePrefix(key, "cam", "_", rest); scene != 0) {
      return ApplyCameraKey(camera_params[scene - 1], rest, x);
    }
    if (const int scene = ScenePrefix(key, "scene", "_", rest); scene != 0) {
      return ApplySceneKey(debug_params[scene - 1], rest, x);
    }
    // Applies the field to every camera. "cam1_" keys never reach here, because the digit makes
    // them not start with "cam_".
    if (key.compare(0, 4, "cam_") == 0) {
      rest = key.substr(4);
      for (SceneCameraParams& cam : camera_params) ApplyCameraKey(cam, rest, x);
      return true;
    }
    // Uses the same range as the fov_off field of SceneCameraParams.
    if (key == "fov_off") {
      for (SceneCameraParams& cam : camera_params) cam.fov_off = ClampFloat(x, -28.0f, 45.0f);
      return true;
    }
    // A bare DebugParams key sets every scene.
    const std::int32_t current = std::clamp(options.scene - 1, 0, kSceneCount - 1);
    if (!ApplySceneKey(debug_params[current], key, x)) return false;
    for (DebugParams& params : debug_params) ApplySceneKey(params, key, x);
    return true;
  }
  return true;
}

// The condition uses <= so a last line without "\n" is still applied. Text ending in "\n", or
// empty text, yields one final empty line, which has no "=" and is skipped. Line numbers start at
// 1.
void ApplySettingsText(AppOptions& options, SceneDebugTable& debug_params, SceneCameraTable& camera_params,
                       const std::string& text, const std::string& path, ProblemLog* problems) {
  std::size_t line_start = 0;
  int line_number = 1;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    // Searching only inside the line keeps a huge file without "=" linear.
    const auto line_begin_it = text.begin() + static_cast<std::ptrdiff_t>(line_start);
    const auto line_end_it = text.begin() + static_cast<std::ptrdiff_t>(line_end);
    // equals is the position of the first "=" in the line, or line_end when the line has none.
    const std::size_t equals =
        static_cast<std::size_t>(std::find(line_begin_it, line_end_it, '=') - text.begin());
    // Key and value exactly as written: no trimming, no comments, no quoting.
    if (equals < line_end) {
      const std::string key = text.substr(line_start, equals - line_start);
      // Everything after the first "=" is the value: "a=b=c" gives key "a" and value "b=c". A CR
      // before "\n" stays in the value.
      const std::string value = text.substr(equals + 1, line_end - equals - 1);
      const bool known = ApplySetting(options, debug_params, camera_params, key, value);
      if (problems) {
        // The pair is checked after ApplySetting, against the same text the setting was read from.
        const std::string problem = SettingProblem(key, value, known);
        if (!problem.empty()) {
          problems->Report("Settings " + path + " line " + std::to_string(line_number) + ": " + problem);
        }
      }
    }
    line_start = line_end + 1;
    ++line_number;
  }
}

bool ApplySettingsFile(AppOptions& options, SceneDebugTable& debug_params, SceneCameraTable& camera_params,
                       const std::string& path,
                       const std::function<bool(const std::string& path, std::string& text)>& read_text,
                       ProblemLog* problems) {
  std::string text;
  // An empty read_text counts as unreadable, so nothing is applied.
  if (!read_text || !read_text(path, text)) return false;
  ApplySettingsText(options, debug_params, camera_params, text, path, problems);
  return true;
}

void LoadSettings(AppOptions& options, SceneDebugTable& debug_params, SceneCameraTable& camera_params,
                  const SettingsFileAccess& files, ProblemLog* problems) {
  // 1. Where the two files are.
  const std::string base = files.resolve_path ? files.resolve_path(kSettingsPath) : kSettingsPath;
  // Without resolve_path the names are used as they are. Without exists the local file is treated
  // as absent.
  const std::string local = files.resolve_path ? files.resolve_path(kLocalSettingsPath) : kLocalSettingsPath;
  const bool local_exists = files.exists && files.exists(local);
  // The local path is recorded as soon as the file exists, even when it later cannot be read.
  options.settings_path = local_exists ? local : base;

  // 2. The base file, then the local file over it.
  const bool ok = ApplySettingsFile(options, debug_params, camera_params, base, files.read_text, problems);
  if (local_exists) {
    const bool local_ok =
        ApplySettingsFile(options, debug_params, camera_params, local, files.read_text, problems);
    // The local file is the author's own: one that exists but cannot be read is worth a word.
    if (!local_ok && problems) problems->Report("Could not load settings " + local);
    options.settings_status = (local_ok ? "Loaded " : "Could not load ") + local;
  } else {
    // "No settings file" means only that the base file could not be read.
    options.settings_status = ok ? "Loaded " + base : "No settings file";
  }
}
