/*
 * Wires the synthesiser's file lookups to the asset store and, for tools, loads one track
 * strictly. A tool gets an empty string only when the track it named was loaded from the path it
 * resolved to. Otherwise it gets the synthesiser's status without its fallback note, or the file
 * system's reason for that path.
 */
#include "app/synth_assets.h"

#include <cstdint>
#include <vector>

void ConnectSynthToAssets(RuntimeSynth& synth, AssetStore& assets) {
  synth.SetPathResolver([&assets](const std::string& name) { return assets.ResolvePath(name); });
  synth.SetFileReader([&assets](const std::string& name, std::vector<std::uint8_t>& bytes) {
    return assets.ReadAsset(name, bytes);
  });
}

std::string LoadTrackForTool(RuntimeSynth& synth, AssetStore& assets, const std::string& track) {
  ConnectSynthToAssets(synth, assets);
  const std::string resolved = assets.ResolvePath(track.empty() ? std::string(kDefaultSynthTrackPath) : track);
  synth.SetTrackPath(resolved);
  const SynthTrack& loaded = synth.GetTrack();
  // An empty request accepts whatever track loaded. A named track must have come from the resolved
  // path, so a fallback file or the built-in track falls through to an error.
  if (loaded.loaded && (track.empty() || loaded.source_path == resolved)) return std::string();

  std::string status = synth.GetTrackStatus();
  const std::size_t fallback = status.rfind("; using fallback");
  if (fallback != std::string::npos) status.erase(fallback);
  if (track.empty() || status.rfind("Invalid synth track ", 0) == 0) return status;
  // Not found anywhere the show looks: the file system says why at the path it resolved to.
  std::vector<std::uint8_t> bytes;
  std::string reason;
  // When the bytes do read, the file exists and its content is what failed; otherwise `reason`
  // already holds the system's words.
  if (ReadWholeFile(resolved, bytes, &reason)) reason = "not readable as a synth track";
  return "could not read synth track " + track + ": " + reason;
}
