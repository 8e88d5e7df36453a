// Every tool, run for real with one mistake at a time: standard error holds one line naming the
// tool and the reason (followed by the usage text for a bad command line), standard output stays
// empty and the exit status is 1 (2 for bad usage).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../cli/process.h"
#include "assets/asset_pack.h"

namespace fs = std::filesystem;

namespace {

struct Mistake {
  std::string tool;               // a program of the build tree, or a script under tools/
  std::vector<std::string> args;  // run in the fixture's directory
  int status;
  std::string line;  // the whole of standard error; with `usage`, its first line
  // With usage set, Check compares only the first line of standard error to `line`, then wants the
  // rest to start with "usage: " or "Usage: " and to name the tool; without it, standard error
  // must be exactly `line` and one newline.
  bool usage = false;
};

// Names ending in ".sh" are scripts under the source tree's tools/, so "make_oracle_voices.sh"
// becomes KESTREL_SOURCE_DIR/tools/make_oracle_voices.sh; any other name, such as "kestrel_pack",
// is a program in the build tree. The size test keeps the three-character compare inside the
// string, so a name that is just ".sh" goes to the build tree.
std::string ToolPath(const std::string& tool) {
  if (tool.size() > 3 && tool.compare(tool.size() - 3, 3, ".sh") == 0)
    return std::string(KESTREL_SOURCE_DIR) + "/tools/" + tool;
  return std::string(KESTREL_BINARY_DIR) + "/" + tool;
}

void WriteText(const fs::path& path, const std::string& text) {
  // Parent folders are made first, so a file can be written at any depth under the scratch
  // directory.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// The shipped synth track with one step missing from its first bass pattern, as an author might
// leave it; `line` receives that pattern's line number.
std::string TrackWithShortPattern(int& line) {
  // The path is fixed to the shipped track in the source tree. If it cannot be opened, getline
  // fails at once, `line` stays 0 and the fixture's ASSERT_GT stops the test.
  std::ifstream in(std::string(KESTREL_SOURCE_DIR) + "/data/kestrel/kestrel_synth_track.txt");
  std::ostringstream out;
  std::string text;
  line = 0;
  for (int number = 1; std::getline(in, text); ++number) {
    // The rfind at position 0 is a prefix test. The line == 0 guard means only the first
    // bass_pattern line is shortened and later patterns are copied unchanged.
    if (line == 0 && text.rfind("bass_pattern", 0) == 0) {
      line = number;
      // Trailing spaces are stripped first, so find_last_of finds the space before the last step
      // rather than a trailing one. Erasing from that space drops the final token and leaves 15
      // steps.
      text.erase(text.find_last_not_of(' ') + 1);
      text.erase(text.find_last_of(' '));  // the sixteenth step
    }
    // Every line is written back with a newline, so only the one pattern differs from the shipped
    // file.
    out << text << '\n';
  }
  return out.str();
}

// The fixture builds four things. A track that fails to load, a plain file "afile" for where a
// folder is expected, an empty folder "adir" for where a file is expected, and a one-entry pack
// for commands that need a readable pack.
class ToolErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    track_ = TrackWithShortPattern(track_line_);
    ASSERT_GT(track_line_, 0);
    WriteText(dir / "broken.txt", track_);
    WriteText(dir / "afile", "not a folder\n");
    fs::create_directories(dir / "adir");
    std::string error;
    // The pack holds one entry, data/a.txt, which the extract cases ask for by name.
    ASSERT_TRUE(WritePack((dir / "good.pack").string(), {{"data/a.txt", {'a', '\n'}}}, &error)) << error;
  }

  void Check(const Mistake& m) {
    SCOPED_TRACE(m.tool);
    // The tool's path goes first as argv[0], followed by the case's arguments unchanged.
    std::vector<std::string> argv = {ToolPath(m.tool)};
    argv.insert(argv.end(), m.args.begin(), m.args.end());
    std::string shown;
    for (const std::string& arg : m.args) shown += " " + arg;
    // The two traces make a failure report both the tool and its arguments joined by spaces.
    SCOPED_TRACE(shown);
    // The tool runs inside the scratch directory, so relative names such as "missing.txt", "adir"
    // or "nodir/out.wav" resolve against the fixture's files.
    const ProcessResult r = RunProcess(argv, dir.path);
    EXPECT_EQ(r.status, m.status);
    EXPECT_EQ(r.out, "");
    if (!m.usage) {
      EXPECT_EQ(r.err, m.line + "\n");
      return;
    }
    // The reason, then the usage text, which names the tool.
    const std::size_t end = r.err.find('\n');
    // A reason without any newline stops this check here, before the usage text is examined.
    ASSERT_NE(end, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(0, end), m.line);
    const std::string rest = r.err.substr(end + 1);
    EXPECT_TRUE(rest.rfind("usage: ", 0) == 0 || rest.rfind("Usage: ", 0) == 0) << rest;
    // The usage text must contain the tool's own name, for example "kestrel_xm_export".
    EXPECT_NE(rest.find(m.tool), std::string::npos) << rest;
  }

  // This is where every tool runs and every fixture file lives; its path is the working directory
  // passed to RunProcess.
  ScratchDir dir;
  std::string track_;
  // TrackWithShortPattern fills this with the 1-based line of the shortened pattern, and the
  // expected loader message uses it.
  int track_line_ = 0;
};

TEST_F(ToolErrors, TheMusicToolsNameThemselvesAndTheReason) {
  const std::string invalid =
      "Invalid synth track broken.txt: line " + std::to_string(track_line_) + ": expected 16 pattern steps";
  const Mistake mistakes[] = {
      // Bad usage.
      {"kestrel_render_audio",
       {"--bpm", "300", "out.wav"},
       2,
       "kestrel_render_audio: --bpm must be between 80 and 180",
       true},
      {"kestrel_render_audio", {}, 2, "kestrel_render_audio: no output file", true},
      {"kestrel_xm_export",
       {"--bpm", "95.5", "out.xm"},
       2,
       "kestrel_xm_export: --bpm must be a whole number from 80 to 180",
       true},
      // Unreadable and invalid inputs, in the loaders' words.
      {"kestrel_render_audio",
       {"--track", "missing.txt", "out.wav"},
       1,
       "kestrel_render_audio: could not read synth track missing.txt: No such file or directory"},
      {"kestrel_render_audio",
       {"--track", "adir", "out.wav"},
       1,
       "kestrel_render_audio: could not read synth track adir: Is a directory"},
      {"kestrel_render_audio", {"--track", "broken.txt", "out.wav"}, 1, "kestrel_render_audio: " + invalid},
      {"kestrel_render_audio",
       {"--source", "xm", "--xm-path", "missing.xm", "out.wav"},
       1,
       "kestrel_render_audio: could not read module missing.xm: No such file or directory"},
      {"kestrel_render_audio",
       {"--source", "xm", "--xm-path", "broken.txt", "out.wav"},
       1,
       "kestrel_render_audio: XM load failed (-3): broken.txt"},
      {"kestrel_xm_export",
       {"--track", "missing.txt", "out.xm"},
       1,
       "kestrel_xm_export: could not read synth track missing.txt: No such file or directory"},
      {"kestrel_xm_export", {"--track", "broken.txt", "out.xm"}, 1, "kestrel_xm_export: " + invalid},
      // Unwritable outputs: where the file cannot be made, where it is a folder, a full device.
      {"kestrel_render_audio",
       {"--to", "1", "nodir/out.wav"},
       1,
       "kestrel_render_audio: could not save nodir/out.wav: No such file or directory"},
      {"kestrel_render_audio",
       {"--to", "1", "adir"},
       1,
       "kestrel_render_audio: could not save adir: Is a directory"},
      {"kestrel_render_audio",
       {"--to", "1", "/dev/full"},
       1,
       "kestrel_render_audio: could not save /dev/full: No space left on device"},
      {"kestrel_xm_export",
       {"nodir/out.xm"},
       1,
       "kestrel_xm_export: could not save nodir/out.xm: No such file or directory"},
      {"kestrel_xm_export", {"adir"}, 1, "kestrel_xm_export: could not save adir: Is a directory"},
  };
  // All cases run one after another in the same directory, so the leftover checks below cover
  // every failed run together.
  for (const Mistake& m : mistakes) Check(m);
  // Nothing half-written is left behind: no WAV, no temporary module beside a failed export.
  for (const char* left : {"out.wav", "out.xm", "adir.tmp", "nodir"})
    EXPECT_FALSE(fs::exists(dir / left)) << left;
  // Attempts to save onto the folder "adir" must not leave anything inside it.
  EXPECT_TRUE(fs::is_empty(dir / "adir"));
}

TEST_F(ToolErrors, ThePackToolNamesItselfAndTheReason) {
  const Mistake mistakes[] = {
      {"kestrel_pack", {}, 2, "kestrel_pack: missing command", true},
      {"kestrel_pack", {"unpack", "good.pack"}, 2, "kestrel_pack: unknown command 'unpack'", true},
      {"kestrel_pack",
       {"create", "out.pack", "missing.txt"},
       1,
       "kestrel_pack: could not read missing.txt: No such file or directory"},
      {"kestrel_pack",
       {"create", "out.pack", "--root", "missing", "afile"},
       1,
       "kestrel_pack: could not read root missing: No such file or directory"},
      {"kestrel_pack",
       {"create", "nodir/out.pack", "afile"},
       1,
       "kestrel_pack: could not save nodir/out.pack: No such file or directory"},
      {"kestrel_pack", {"create", "adir", "afile"}, 1, "kestrel_pack: could not save adir: Is a directory"},
      {"kestrel_pack",
       {"list", "missing.pack"},
       1,
       "kestrel_pack: could not read missing.pack: No such file or directory"},
      {"kestrel_pack", {"list", "adir"}, 1, "kestrel_pack: could not read adir: Is a directory"},
      {"kestrel_pack",
       {"list", "afile"},
       1,
       "kestrel_pack: afile is not a pack or its first entry is damaged"},
      {"kestrel_pack",
       {"extract", "missing.pack", "data/a.txt", "a.txt"},
       1,
       "kestrel_pack: could not read missing.pack: No such file or directory"},
      {"kestrel_pack",
       {"extract", "good.pack", "data/a.txt", "nodir/a.txt"},
       1,
       "kestrel_pack: could not save nodir/a.txt: No such file or directory"},
      {"kestrel_pack",
       {"extract", "good.pack", "data/a.txt", "/dev/full"},
       1,
       "kestrel_pack: could not save /dev/full: No space left on device"},
  };
  for (const Mistake& m : mistakes) Check(m);
  // Temporary names are checked as well as final ones, so a failed pack write leaves neither a
  // finished file nor a partial one.
  for (const char* left : {"out.pack", "out.pack.tmp", "adir.tmp", "a.txt"})
    EXPECT_FALSE(fs::exists(dir / left)) << left;
}

TEST_F(ToolErrors, TheDataMakersNameThemselvesAndTheReason) {
  // A file where make_storyboard's first picture goes, a folder where the first voice goes.
  const std::string picture = "story/data/marlin/storyboard_frames/background/marlin_scene_01_background.png";
  // A folder at the exact path of the first picture lets the parent folders be created but makes
  // that save fail with "Is a directory".
  fs::create_directories(dir / picture);
  // The same trick for the first voice file makes the script's first save fail.
  fs::create_directories(dir / "voices/oracle_01_wake_the_stone.wav");
  const Mistake mistakes[] = {
      {"make_storyboard", {"--colour"}, 2, "make_storyboard: unknown option --colour", true},
      {"make_storyboard", {"a", "b"}, 2, "make_storyboard: more than one directory", true},
      {"make_storyboard",
       {"afile"},
       1,
       "make_storyboard: could not create afile/data/marlin/storyboard_frames/background: Not a directory"},
      {"make_storyboard", {"story"}, 1, "make_storyboard: could not save " + picture + ": Is a directory"},
      {"make_dropship", {"--points"}, 2, "make_dropship: unknown option --points", true},
      {"make_dropship", {"a.cpp", "b.cpp"}, 2, "make_dropship: more than one output file", true},
      {"make_dropship",
       {"nodir/model.cpp"},
       1,
       "make_dropship: could not save nodir/model.cpp: No such file or directory"},
      {"make_dropship", {"/dev/full"}, 1, "make_dropship: could not save /dev/full: No space left on device"},
      {"make_oracle_voices.sh", {"--voice"}, 2, "make_oracle_voices.sh: unknown option --voice", true},
      {"make_oracle_voices.sh", {"a", "b"}, 2, "make_oracle_voices.sh: more than one output directory", true},
      {"make_oracle_voices.sh",
       {"afile/voices"},
       1,
       "make_oracle_voices.sh: could not create afile/voices: Not a directory"},
      {"make_oracle_voices.sh",
       {"voices"},
       1,
       "make_oracle_voices.sh: could not save voices/oracle_01_wake_the_stone.wav: Is a directory"},
  };
  for (const Mistake& m : mistakes) Check(m);
  // Bad-usage runs must create neither the named outputs nor any folder.
  for (const char* left : {"nodir", "a", "b", "a.cpp", "b.cpp"}) EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// The voice script checks its programs before it touches anything: run where only bash and
// dirname can be found, it names the first missing one and makes no folder.
TEST_F(ToolErrors, TheVoiceScriptNamesAMissingProgram) {
  // The bin folder holds only links to bash and dirname. Each is linked from /usr/bin if present,
  // else /bin, and a program found in neither place gets no link.
  fs::create_directories(dir / "bin");
  for (const char* program : {"bash", "dirname"}) {
    for (const char* place : {"/usr/bin/", "/bin/"}) {
      if (!fs::exists(std::string(place) + program)) continue;
      fs::create_symlink(std::string(place) + program, dir / "bin" / program);
      break;
    }
  }
  // env replaces PATH with the bin folder alone before starting the script, which is named by its
  // absolute path so it needs no PATH lookup.
  const ProcessResult r = RunProcess(
      {"/usr/bin/env", "PATH=" + (dir / "bin").string(), ToolPath("make_oracle_voices.sh"), "voices"},
      dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "make_oracle_voices.sh: espeak-ng is missing (run scripts/setup)\n");
  // The missing voices folder shows the program check ran before the script created anything.
  EXPECT_FALSE(fs::exists(dir / "voices"));
}

}  // namespace
