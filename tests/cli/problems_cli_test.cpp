// An author's mistakes, as the real program meets them: a copy of the shipped data with one
// mistake each, or one wrong option. The show carries on exactly as before (same fallback, exit
// status 0) and says what went wrong in one line on standard error; --check says the same and
// exits 1; with the shipped data it prints "ok".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string kProgram = KESTREL_BINARY_DIR "/kestrel_prod";
const std::filesystem::path kData = std::filesystem::path(KESTREL_SOURCE_DIR) / "data";

// A copy of the show's data in `dir`/data, which the program finds first from that directory.
void CopyShippedData(const ScratchDir& dir) {
  std::filesystem::create_directories(dir / "data");
  for (const char* part : {"kestrel", "modules"}) {
    std::filesystem::copy(kData / part, dir / "data" / part, std::filesystem::copy_options::recursive);
  }
}

// Replaces the first line of `file` that starts with `from` by `to` and returns its number (1-based).
int ReplaceLine(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  int found = 0;
  for (std::string line; std::getline(in, line);) {
    if (found == 0 && line.rfind(from, 0) == 0) {
      line = to;
      found = static_cast<int>(lines.size()) + 1;
    }
    lines.push_back(line);
  }
  in.close();
  std::ofstream out(file, std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
  EXPECT_NE(found, 0) << "no line starts with " << from;
  return found;
}

// Appends `line` to `file` and returns its number.
int AppendLine(const std::filesystem::path& file, const std::string& line) {
  std::ifstream in(file);
  int count = 0;
  for (std::string existing; std::getline(in, existing);) ++count;
  in.close();
  std::ofstream(file, std::ios::app) << line << '\n';
  return count + 1;
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

int ActiveScene(const std::string& bench_out) {
  std::smatch m;
  if (!std::regex_search(bench_out, m, std::regex("active_scene=(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

struct Mistake {
  const char* what;
  // Makes the mistake in the copy at `dir` and returns the line(s) it must print.
  std::function<std::string(const ScratchDir& dir)> make;
  std::vector<std::string> options;  // on both command lines
  float bar;                         // the bench run's bar
  int scene;                         // and the scene it must show: the unchanged fallback
  bool run_reads_it;                 // a bench run reads the file (else only --check does)
};

const std::string kSequence = "data/kestrel/kestrel_sequence.txt";
const std::string kSettings = "data/kestrel/kestrel_settings.txt";
const std::string kTrack = "data/kestrel/kestrel_synth_track.txt";

std::string SequenceEdit(const ScratchDir& dir, const std::string& from, const std::string& to,
                         const std::string& reason) {
  const int line = ReplaceLine(dir / kSequence, from, to);
  return "Invalid sequence " + kSequence + " line " + std::to_string(line) + ": " + reason +
         "; using built-in sequence\n";
}

std::string SettingsLine(const ScratchDir& dir, const std::string& text, const std::string& problem) {
  const int line = AppendLine(dir / kSettings, text);
  return "Settings " + kSettings + " line " + std::to_string(line) + ": " + problem + "\n";
}

const Mistake kMistakes[] = {
    // Sequence: any error replaces the whole file by the built-in sequence, whose bar 52 is the dot
    // field (scene 3) where the shipped file shows the orb stage (scene 4).
    {"section scene out of range",
     [](const ScratchDir& d) {
       return SequenceEdit(d, "section = 50 58", "section = 50 58 scene=9", "section is outside loop or scene range");
     },
     {}, 52.0f, 3, true},
    {"misspelt section option",
     [](const ScratchDir& d) {
       return SequenceEdit(d, "section = 50 58", "section = 50 58 scene=4 lable=x", "unknown section option 'lable'");
     },
     {}, 52.0f, 3, true},
    {"misspelt key",
     [](const ScratchDir& d) { return SequenceEdit(d, "section = 50 58", "sectoin = 50 58 scene=4", "unknown key 'sectoin'"); },
     {}, 52.0f, 3, true},
    {"end bar beyond the loop",
     [](const ScratchDir& d) {
       return SequenceEdit(d, "section = 50 58", "section = 50 800 scene=4", "section is outside loop or scene range");
     },
     {}, 52.0f, 3, true},
    {"bad tracker choice",
     [](const ScratchDir& d) {
       return SequenceEdit(d, "section = 50 58", "section = 50 58 scene=4 tracker=maybe", "invalid section tracker");
     },
     {}, 52.0f, 3, true},
    // A cue nobody reads: the file still loads (bar 52 stays the orb stage).
    {"unknown cue name",
     [](const ScratchDir& d) {
       const int line = ReplaceLine(d / kSequence, "cue = 58 60 nova", "cue = 58 60 novaa fade_in=1 fade_out=1.5");
       return "Sequence " + kSequence + " line " + std::to_string(line) + ": unknown cue name 'novaa' (no picture reads it)\n";
     },
     {}, 52.0f, 4, true},
    // Synth track: replaced whole by the built-in track.
    {"short bass pattern",
     [](const ScratchDir& d) {
       const int line = ReplaceLine(d / kTrack, "bass_pattern =", "bass_pattern = 0 1 2");
       return "Invalid synth track " + kTrack + ": line " + std::to_string(line) +
              ": expected 16 pattern steps; using fallback\n";
     },
     {}, 52.0f, 4, true},
    // Settings: the line sets nothing, or reads as something else.
    {"misspelt settings key",
     [](const ScratchDir& d) { return SettingsLine(d, "scene5_dot_szie=3.5", "unknown key 'scene5_dot_szie' (ignored)"); },
     {}, 52.0f, 4, true},
    {"word for a number",
     [](const ScratchDir& d) { return SettingsLine(d, "scene5_dot_size=big", "scene5_dot_size=big is not a number; read as 0"); },
     {}, 52.0f, 4, true},
    {"decimal comma",
     [](const ScratchDir& d) { return SettingsLine(d, "scene5_dot_size=3,5", "scene5_dot_size=3,5 is not a number; read as 3"); },
     {}, 52.0f, 4, true},
    {"spaces around the sign",
     [](const ScratchDir& d) {
       return SettingsLine(d, "scene5_dot_size = 3.5",
                           "unknown key 'scene5_dot_size ' (ignored: write key=value with no spaces around '=')");
     },
     {}, 52.0f, 4, true},
    {"spaced audio_source",
     [](const ScratchDir& d) {
       return SettingsLine(d, "audio_source = xm",
                           "unknown key 'audio_source ' (ignored: write key=value with no spaces around '=')");
     },
     {}, 52.0f, 4, true},
    // A voice that does not parse stays silent.
    {"voice that is no WAV",
     [](const ScratchDir& d) {
       WriteFile(d / "data/kestrel/oracle_voice/oracle_03_nova_is_signal.wav", "not a wave file");
       return std::string("Oracle voice data/kestrel/oracle_voice/oracle_03_nova_is_signal.wav is missing or not a "
                          "16-bit PCM WAV of at most 30 s; its line stays silent\n");
     },
     {}, 52.0f, 4, true},
    // Only read by the module player (not in a bench run) and by --check.
    {"module that does not load",
     [](const ScratchDir& d) {
       WriteFile(d / "data/modules/KOBALT.XM", "Extended Module: but nothing more");
       return std::string("XM load failed (-4): data/modules/KOBALT.XM\n");
     },
     {"--xm"}, 52.0f, 4, false},
    // The manifest is read as soon as a file is not loose (the local settings file never is).
    {"manifest line without a target",
     [](const ScratchDir& d) {
       WriteFile(d / "data/assets_manifest.txt", "# where the show's files are\ndata/kestrel/x.txt\n");
       return std::string("Manifest data/assets_manifest.txt line 2: expected name = target (ignored)\n");
     },
     {}, 52.0f, 4, true},
    {"damaged pack",
     [](const ScratchDir& d) {
       WriteFile(d / "data/assets.pack", "KPAK but not really a pack");
       return std::string(
           "Pack data/assets.pack is damaged or unreadable; only the entries before the damage are used\n");
     },
     {}, 52.0f, 4, false},  // read only when the manifest or a missing file sends the show there
    // Command line.
    {"misspelt option",
     [](const ScratchDir&) {
       return std::string("kestrel_prod: ignoring unknown option --scen (see --help)\n"
                          "kestrel_prod: ignoring unknown argument 3 (see --help)\n");
     },
     {"--scen", "3"}, 52.0f, 4, true},
    {"decimal comma option",
     [](const ScratchDir&) { return std::string("kestrel_prod: --audio-gain 0,8 is not a number; read as 0\n"); },
     {"--audio-gain", "0,8"}, 52.0f, 4, true},
    {"unknown word",
     [](const ScratchDir&) {
       return std::string("kestrel_prod: --tracker-effect shiny is not one of clean, glow, splat; ignored\n");
     },
     {"--tracker-effect", "shiny"}, 52.0f, 4, true},
    {"value missing at the end",
     [](const ScratchDir&) { return std::string("kestrel_prod: ignoring --trail without its value (see --help)\n"); },
     {"--trail"}, 52.0f, 4, true},
};

TEST(Problems, EachMistakeIsOneLineAndTheShowCarriesOn) {
  for (const Mistake& m : kMistakes) {
    SCOPED_TRACE(m.what);
    ScratchDir dir;
    CopyShippedData(dir);
    const std::string expected = m.make(dir);

    // A bench run: exit status 0, the fallback on screen, the line on standard error once.
    std::vector<std::string> run = {kProgram, "--bench", "--frames", "2", "--bar-offset", std::to_string(m.bar)};
    if (m.options.size() == 1 && m.options[0] == "--xm") {
      // The module is read when its player starts: a one-frame capture starts it.
      run = {kProgram, "--capture", "frames.y4m", "--frames", "1", "--bar-offset", std::to_string(m.bar)};
    }
    run.insert(run.end(), m.options.begin(), m.options.end());
    const ProcessResult shown = RunProcess(run, dir.path);
    EXPECT_EQ(shown.status, 0) << shown.err;
    if (run[1] == "--bench") {
      EXPECT_EQ(ActiveScene(shown.out), m.scene) << shown.out;
    }
    const std::string run_err = std::regex_replace(shown.err, std::regex("capture: [^\n]*\n"), "");
    EXPECT_EQ(run_err, m.run_reads_it || run[1] == "--capture" ? expected : "");

    // --check: the same line, nothing on standard output, exit status 1.
    std::vector<std::string> check = {kProgram, "--check"};
    check.insert(check.end(), m.options.begin(), m.options.end());
    const ProcessResult checked = RunProcess(check, dir.path);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, expected);
    EXPECT_EQ(checked.out, "");
  }
}

TEST(Problems, TheShippedDataChecksOkAndRunsSilently) {
  ScratchDir dir;
  CopyShippedData(dir);
  for (const std::filesystem::path& cwd : {dir.path, std::filesystem::path("/")}) {
    SCOPED_TRACE(cwd);
    const ProcessResult checked = RunProcess({kProgram, "--check"}, cwd);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "ok\n");
    EXPECT_EQ(checked.err, "");
    const ProcessResult module = RunProcess({kProgram, "--check", "--xm"}, cwd);
    EXPECT_EQ(module.status, 0) << module.err;
    EXPECT_EQ(module.err, "");
  }
  // --help keeps its usage text and says nothing else.
  const ProcessResult help = RunProcess({kProgram, "--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: " + kProgram + " [--scene 1..8]", 0), 0u);
  EXPECT_EQ(help.err, "");
}

}  // namespace
