// The sequence file: every error message at its line, the accepted forms, the built-in fallback
// with its status text, and the music choices a file may make.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../assets/scratch_dir.h"
#include "assets/asset_pack.h"
#include "assets/asset_store.h"
#include "timeline/sequence.h"

namespace {

// Fixture paths are made by appending a file name to this prefix, so it keeps its trailing slash;
// the status texts below quote those full paths.
const std::string kFixtures = std::string(KESTREL_TEST_DATA) + "/sequence/";

// One text that must fail to parse: line is the expected error_line, counted from 1, and message
// is the bare error text; the load status later wraps it as "Invalid sequence <path> line N:
// <message>; using built-in sequence".
struct ErrorCase {
    std::string text;
    int line;
    std::string message;
};

// Each text is parsed on its own, so a case's line number counts only its own lines. Most cases
// are one line; the multi-line cases pin how lines are counted, that loop_bars only limits lines
// after it, and that the first error ends parsing.
TEST(SequenceParse, EveryErrorMessageAtItsLine) {
    const std::vector<ErrorCase> cases = {
        {"section 0 16", 1, "expected key=value"},
        {"section = 0 16", 1, "section expects start end scene=N"},
        {"section =", 1, "section expects start end scene=N"},
        {"section = 0 x scene=1", 1, "invalid section bar range"},
        {"section = 0 16x scene=1", 1, "invalid section bar range"},
        {"section = 0 16 1", 1, "expected section option key=value"},
        {"section = 0 16 =3", 1, "expected section option key=value"},
        {"section = 0 16 scene=2x", 1, "invalid section scene"},
        {"section = 0 16 scene=", 1, "invalid section scene"},
        {"section = 0 16 scene=2.5", 1, "invalid section scene"},
        {"section = 0 16 colour=red", 1, "unknown section option 'colour'"},
        {"section = 0 16 tracker=hidden", 1, "invalid section tracker"},
        {"section = 0 16 tracker=", 1, "invalid section tracker"},
        {"section = 0 16 tracker=Off", 1, "invalid section tracker"},
        {"section = 120 130 scene=2", 1, "section is outside loop or scene range"},
        {"section = -1 16 scene=2", 1, "section is outside loop or scene range"},
        {"section = 16 16 scene=2", 1, "section is outside loop or scene range"},
        {"section = 0 16 scene=9", 1, "section is outside loop or scene range"},
        {"section = 0 16 scene=0", 1, "section is outside loop or scene range"},
        {"section = 0 16 scene=4294967297", 1, "section is outside loop or scene range"},
        {"section = 0 nan scene=1", 1, "section is outside loop or scene range"},
        {"section = 0 inf scene=1", 1, "section is outside loop or scene range"},
        {"cue = 0 8", 1, "cue expects start end name"},
        {"cue = a 8 title", 1, "invalid cue bar range"},
        {"cue = 0 8b title", 1, "invalid cue bar range"},
        {"cue = 0 8 title=x", 1, "cue third token must be name or name=..."},
        {"cue = 0 8 x amount=big", 1, "invalid cue amount"},
        {"cue = 0 8 x amount=inf", 1, "invalid cue amount"},
        {"cue = 0 8 x fade_in=", 1, "invalid cue fade_in"},
        {"cue = 0 8 x fade_out=nan", 1, "invalid cue fade_out"},
        {"cue = 0 8 x colour=1", 1, "unknown cue option 'colour'"},
        {"cue = 0 8 x 1 2 abc", 1, "invalid positional cue value"},
        {"cue = 0 8 x 1 2 3 4", 1, "too many positional cue values"},
        {"cue = 8 4 x", 1, "cue is outside loop or has invalid values"},
        {"cue = 0 8 name=", 1, "cue is outside loop or has invalid values"},
        {"cue = 0 129 x", 1, "cue is outside loop or has invalid values"},
        {"cue = 0 8 x fade_in=-1", 1, "cue is outside loop or has invalid values"},
        {"cue = 0 8 x 1 0 -0.5", 1, "cue is outside loop or has invalid values"},
        {"loop_bars = 0.5", 1, "invalid loop_bars"},
        {"loop_bars = 64 bars", 1, "invalid loop_bars"},
        {"loop_bars =", 1, "invalid loop_bars"},
        {"loop_bars = inf", 1, "invalid loop_bars"},
        {"loop_bars = nan", 1, "invalid loop_bars"},
        {"tempo = 140", 1, "unknown key 'tempo'"},
        {"Section = 0 16 scene=1", 1, "unknown key 'Section'"},
        {"= 4", 1, "unknown key ''"},
        // Text quoted from the file is shown printable and cut short.
        {"ke\x1b[2Jy\xff = 1", 1, "unknown key 'ke\\x1b[2Jy\\xff'"},
        {"section = 0 16 \x07" "bell=1", 1, "unknown section option '\\x07bell'"},
        {std::string(100, 'k') + " = 1", 1, "unknown key '" + std::string(64, 'k') + "...'"},
        // Line numbers count comments, blank lines and carriage-return lines.
        {"# header\n\n   \r\nsection = 0 16 scene=1\nbogus line", 5, "expected key=value"},
        // loop_bars applies from its line on.
        {"loop_bars = 64\nsection = 0 128 scene=1", 2, "section is outside loop or scene range"},
        {"loop_bars = 16\ncue = 0 16.01 x", 2, "cue is outside loop or has invalid values"},
        // The first error stops reading.
        {"section = 0 16 scene=0\nbogus", 1, "section is outside loop or scene range"},
    };
    // All three fields are checked, so a text that fails for a different reason, or on a different
    // line, still fails the test.
    for (const ErrorCase& c : cases) {
        const SequenceParseResult result = ParseSequence(c.text);
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.error_line, c.line) << c.text;
        EXPECT_EQ(result.error, c.message) << c.text;
    }
}

// Accepted spellings: leading blanks, no blanks around '=', a tab between options, a trailing '#'
// comment, an omitted scene, a '+' sign, an empty label, a repeated option, a fractional end bar
// and each tracker word.
TEST(SequenceParse, SectionForms) {
    const SequenceParseResult result = ParseSequence(
        "  section = 0 16 label=a   # scene defaults to 1\n"
        "section=16 32 scene=+3\tlabel=\n"
        "section = 32 48.0005 label=x scene=8 label=y\n"
        "section = 48 50 tracker=off\nsection = 50 52 tracker=panel scene=4\n"
        "section = 52 54 tracker=wall\nsection = 54 56 tracker=assembly\nsection = 56 58 tracker=on\n");
    // Without the ok check, a parse error would surface as a confusing size mismatch.
    ASSERT_TRUE(result.ok) << result.error;
    // Eight "section" lines give eight sections, two of them written on one string line but
    // separated by '\n'.
    ASSERT_EQ(result.sections.size(), 8u);
    // Without the option a section leaves the tracker display as configured.
    EXPECT_EQ(result.sections[0].tracker, kSectionTrackerAsConfigured);
    // These match sections 3 to 7 in file order, so "tracker=on" maps to the same value as leaving
    // the option out.
    const std::int32_t trackers[] = {kSectionTrackerOff, kSectionTrackerPanel, kSectionTrackerWall,
                                     kSectionTrackerAssembly, kSectionTrackerAsConfigured};
    // Sections stay in file order here because their start bars already rise.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result.sections[3 + i].tracker, trackers[i]) << i;
    EXPECT_EQ(result.sections[4].scene, 4);
    EXPECT_EQ(result.sections[0].scene, 1);
    EXPECT_EQ(result.sections[0].label, "a");
    // "+3" is read as 3, and "label=" with nothing after it gives an empty label rather than an
    // error.
    EXPECT_EQ(result.sections[1].scene, 3);
    EXPECT_EQ(result.sections[1].label, "");
    // Exact float equality: the parser must round 48.0005 to the same float as the literal, and it
    // must not snap the end bar to a whole bar.
    EXPECT_EQ(result.sections[2].end, 48.0005f);
    EXPECT_EQ(result.sections[2].scene, 8);
    // label appears twice on this line; the later value, y, is the one kept.
    EXPECT_EQ(result.sections[2].label, "y");
}

// A cue takes start, end and a name, then up to three positional values: amount, fade_in and
// fade_out. Any value not given keeps its default of 1, 0 or 0.
TEST(SequenceParse, CueForms) {
    // amount, fade_in and fade_out are the values the parsed cue must hold.
    struct CueCase {
        std::string line;
        std::string name;
        float amount, fade_in, fade_out;
    };
    // Example: in "name=club fade_out=2 0.5 3" the named options use no positional slot. So 0.5
    // fills amount and 3 fills fade_in, while fade_out stays 2.
    const std::vector<CueCase> cases = {
        {"cue = 4 8 title", "title", 1.0f, 0.0f, 0.0f},
        {"cue = 4 8 title 0.8 1", "title", 0.8f, 1.0f, 0.0f},
        {"cue = 4 8 title 0.8 1 2", "title", 0.8f, 1.0f, 2.0f},
        {"cue = 4 8 name=club fade_out=2 0.5 3", "club", 0.5f, 3.0f, 2.0f},
        // Named options take no positional place; the later value wins.
        {"cue = 4 8 x amount=0.2 0.7", "x", 0.7f, 0.0f, 0.0f},
        {"cue = 4 8 x 0.7 amount=0.2", "x", 0.2f, 0.0f, 0.0f},
        {"cue = 4 8 x fade_in=1 fade_out=2 amount=-0.5", "x", -0.5f, 1.0f, 2.0f},
        {"cue = 0 128 finale 1 1 4   # comment", "finale", 1.0f, 1.0f, 4.0f},
    };
    // Each case is a single cue line with no section. Parsing still succeeds, so sections are
    // required only when a file is loaded, not when it is parsed.
    for (const CueCase& c : cases) {
        // A fresh parse per case keeps cues from earlier lines out of the count.
        const SequenceParseResult result = ParseSequence(c.line);
        ASSERT_TRUE(result.ok) << c.line << ": " << result.error;
        ASSERT_EQ(result.cues.size(), 1u);
        const SequenceCue& cue = result.cues[0];
        EXPECT_EQ(cue.name, c.name) << c.line;
        EXPECT_EQ(cue.amount, c.amount) << c.line;
        EXPECT_EQ(cue.fade_in, c.fade_in) << c.line;
        EXPECT_EQ(cue.fade_out, c.fade_out) << c.line;
    }
}

// A loop_bars line after the sections and cues must not leave them reaching past the loop's end
// (seeking by sections could then jump beyond it): the first one outside the final loop, in file
// order, is the error, on its own line.
TEST(SequenceParse, ALaterLoopBarsLineStillHoldsEverySectionAndCue) {
    struct Case {
        const char* text;
        bool ok;
        int line;
        const char* error;
    };
    const Case cases[] = {
        {"section = 0 100 scene=1\ncue = 50 90 flash\nloop_bars = 10\n", false, 1,
         "section is outside loop or scene range"},
        {"section = 0 10 scene=1\ncue = 50 90 flash\nloop_bars = 10\n", false, 2,
         "cue is outside loop or has invalid values"},
        {"cue = 2 64 x\nsection = 0 128 scene=1\nloop_bars = 64\n", false, 2,
         "section is outside loop or scene range"},
        {"section = 0 64 scene=1\ncue = 2 64.0005 x\nloop_bars = 64\n", true, 0, ""},
        {"loop_bars = 200\nsection = 0 150 scene=1\nloop_bars = 150\n", true, 0, ""},
    };
    // The text is checked once against every result field, so a check that stops at the first line
    // would show up as a wrong line or message.
    for (const Case& c : cases) {
        const SequenceParseResult result = ParseSequence(c.text);
        EXPECT_EQ(result.ok, c.ok) << c.text;
        EXPECT_EQ(result.error_line, c.line) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
    }
    // When loop_bars appears twice, the last value is the one kept.
    EXPECT_EQ(ParseSequence("loop_bars = 200\nsection = 0 150 scene=1\nloop_bars = 150\n").loop_bars, 150.0f);
}

// Compares a timeline with a freshly built built-in one. Sections are compared field by field, but
// cues only by count and the status not at all, so callers check those separately.
void ExpectBuiltIn(const SequenceTimeline& timeline) {
    SequenceTimeline built_in;
    // The text passed here only becomes part of the status, which this helper ignores.
    UseBuiltInSequence("x", built_in);
    EXPECT_EQ(timeline.loop_bars, 128.0f);
    ASSERT_EQ(timeline.sections.size(), 8u);
    ASSERT_EQ(timeline.cues.size(), 4u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(timeline.sections[i].start, built_in.sections[i].start);
        EXPECT_EQ(timeline.sections[i].end, built_in.sections[i].end);
        EXPECT_EQ(timeline.sections[i].scene, built_in.sections[i].scene);
        EXPECT_EQ(timeline.sections[i].label, built_in.sections[i].label);
    }
}

// The built-in status is the given text followed by "; using built-in sequence". Its sections are
// eight 16-bar blocks: section i runs from 16*i to 16*(i+1), so the last one ends at the 128-bar
// loop.
TEST(SequenceBuiltIn, TablesAndTheirFileFormAgree) {
    SequenceTimeline built_in;
    UseBuiltInSequence("No sequence file x", built_in);
    EXPECT_EQ(built_in.status, "No sequence file x; using built-in sequence");
    EXPECT_EQ(built_in.loop_bars, 128.0f);
    const int scenes[] = {1, 3, 2, 3, 1, 2, 2, 3};
    const char* labels[] = {"canyon_intro",  "dot_lift",      "object_drop", "dot_breakdown",
                            "canyon_return", "object_return", "club_stage",  "dot_finale"};
    ASSERT_EQ(built_in.sections.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(built_in.sections[i].start, 16.0f * i);
        EXPECT_EQ(built_in.sections[i].end, 16.0f * (i + 1));
        EXPECT_EQ(built_in.sections[i].scene, scenes[i]);
        EXPECT_EQ(built_in.sections[i].label, labels[i]);
    }

    // The same sequence written as a file parses to the same tables.
    const SequenceParseResult parsed = ParseSequence(ReadFileBytes(kFixtures + "builtin_sequence.txt"));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The aggregate order is loop_bars, sections, cues and status, followed by a trailing member
    // left at its default.
    SequenceTimeline from_file{parsed.loop_bars, parsed.sections, parsed.cues, "", {}};
    ExpectBuiltIn(from_file);
    // Cues are compared here, with exact float equality, because ExpectBuiltIn checks only their
    // count.
    ASSERT_EQ(parsed.cues.size(), built_in.cues.size());
    for (std::size_t i = 0; i < parsed.cues.size(); ++i) {
        EXPECT_EQ(parsed.cues[i].name, built_in.cues[i].name);
        EXPECT_EQ(parsed.cues[i].start, built_in.cues[i].start) << i;
        EXPECT_EQ(parsed.cues[i].end, built_in.cues[i].end) << i;
        EXPECT_EQ(parsed.cues[i].amount, built_in.cues[i].amount) << i;
        EXPECT_EQ(parsed.cues[i].fade_in, built_in.cues[i].fade_in) << i;
        EXPECT_EQ(parsed.cues[i].fade_out, built_in.cues[i].fade_out) << i;
    }
}

// LoadSequence through the asset store, from a scratch working directory.
class SequenceLoad : public ::testing::Test {
protected:
    // Files are written through dir with paths relative to its root.
    ScratchDir dir;
    // audio_source and xm_path act as the command line's music settings. The music test reads them
    // back after a load, so LoadSequence can change them through MusicSelection.
    std::int32_t audio_source = 1;
    std::string xm_path = kDefaultModulePath;
    SequenceTimeline timeline;

    // The two flags say whether the command line chose the source or the module path; when set,
    // the file's choice for that setting is not applied.
    void Load(const std::string& path, bool source_explicit = false, bool path_explicit = false) {
        WorkingDirectory cd(dir.Path());
        // A new store is built after the directory change, for each load, so nothing found by an
        // earlier load carries over.
        AssetStore store;
        LoadSequence(store, path, MusicSelection{audio_source, source_explicit, xm_path, path_explicit}, timeline);
    }
};

// Each way a file can be unusable must end in the built-in timeline with a status that says so.
TEST_F(SequenceLoad, StatusTextsAndFallback) {
    dir.Write("bad.txt", "section = 0 16 scene=1\nsection = 16 32 scene=12\n");
    dir.Write("cues_only.txt", "cue = 0 8 title\n");
    dir.Write("empty.txt", "");
    struct Case {
        std::string path;
        std::string status;
    };
    const Case cases[] = {
        {"missing.txt", "No sequence file missing.txt; using built-in sequence"},
        {"bad.txt", "Invalid sequence bad.txt line 2: section is outside loop or scene range; using built-in sequence"},
        {"cues_only.txt", "Sequence cues_only.txt has no sections; using built-in sequence"},
        {"empty.txt", "Sequence empty.txt has no sections; using built-in sequence"},
        {kFixtures + "binary_garbage.bin", ""},
        {kFixtures + "utf16_sequence.txt", ""},
        {kFixtures + "nul_bytes.txt",
         "Invalid sequence " + kFixtures + "nul_bytes.txt line 1: invalid section scene; using built-in sequence"},
    };
    for (const Case& c : cases) {
        // Resets the timeline and sets loop_bars to 7 so that ExpectBuiltIn's check for 128 proves
        // the fallback replaced the old value.
        timeline = SequenceTimeline{};
        timeline.loop_bars = 7.0f;
        Load(c.path);
        if (!c.status.empty()) {
            EXPECT_EQ(timeline.status, c.status);
        }
        // This suffix is checked for every case, including those whose full status text is not
        // pinned.
        EXPECT_NE(timeline.status.find("; using built-in sequence"), std::string::npos) << c.path;
        ExpectBuiltIn(timeline);
    }
}

// After a successful load the status has the form "Loaded sequence <path> sections=N cues=M". The
// CRLF fixture has to parse as if its line endings were plain.
TEST_F(SequenceLoad, LoadedFileIsSortedAndKeepsCueOrder) {
    Load(kFixtures + "crlf_sequence.txt");
    EXPECT_EQ(timeline.status, "Loaded sequence " + kFixtures + "crlf_sequence.txt sections=2 cues=1");
    EXPECT_EQ(timeline.loop_bars, 32.0f);
    ASSERT_EQ(timeline.sections.size(), 2u);
    EXPECT_EQ(timeline.sections[0].label, "orbs_a");
    EXPECT_EQ(timeline.sections[0].scene, 4);
    EXPECT_EQ(timeline.sections[1].label, "orbs_b");
    ASSERT_EQ(timeline.cues.size(), 1u);
    EXPECT_EQ(timeline.cues[0].amount, 0.5f);

    // Cue b starts at bar 9 and cue a at bar 1, but the load still keeps them in file order, b
    // then a.
    dir.Write("cues.txt", "section = 0 4 scene=2\ncue = 9 10 b\ncue = 1 2 a\n");
    Load("cues.txt");
    ASSERT_EQ(timeline.cues.size(), 2u);
    EXPECT_EQ(timeline.cues[0].name, "b");
    EXPECT_EQ(timeline.cues[1].name, "a");
}

// The only copy of the file is inside data/assets.pack. The status still names the default
// relative path, not the pack.
TEST_F(SequenceLoad, SequenceFoundOnlyInThePack) {
    std::filesystem::create_directories(dir / "data");
    std::string error;
    ASSERT_TRUE(WritePack(dir / "data/assets.pack",
                          {{"data/kestrel/kestrel_sequence.txt", Bytes("section = 0 8 scene=6 label=packed\n")}},
                          &error))
        << error;
    Load(kDefaultSequencePath);
    EXPECT_EQ(timeline.status, "Loaded sequence data/kestrel/kestrel_sequence.txt sections=1 cues=0");
    ASSERT_EQ(timeline.sections.size(), 1u);
    EXPECT_EQ(timeline.sections[0].scene, 6);
}

// In these expectations, audio_source 0 stands for the xm choice and 1 for the default. Source
// words match regardless of case, and an unknown word such as flac leaves 1. An empty xm_path puts
// the default path back, and spaces inside a path are kept. Several files here have no sections,
// yet their music lines still take effect while the timeline falls back.
TEST_F(SequenceLoad, MusicChoicesApplyUnlessTheCommandLineChose) {
    struct Case {
        std::string text;
        bool source_explicit, path_explicit;
        std::int32_t audio_source;
        std::string xm_path;
    };
    const std::vector<Case> cases = {
        {"audio_source = xm\nxm_path = mods/a.xm\nsection = 0 4 scene=1", false, false, 0, "mods/a.xm"},
        {"audio_source = module", false, false, 0, kDefaultModulePath},
        {"audio_source = XM\naudio_source = SYNTH", false, false, 1, kDefaultModulePath},
        {"audio_source = flac", false, false, 1, kDefaultModulePath},
        {"xm_path = mods/b.xm\nxm_path =", false, false, 1, kDefaultModulePath},
        {"xm_path = my mods/c d.xm", false, false, 1, "my mods/c d.xm"},
        // Lines before the first error keep their effect; lines after it are never read.
        {"audio_source = xm\nxm_path = mods/a.xm\nbogus\naudio_source = synth", false, false, 0, "mods/a.xm"},
        {"bogus\naudio_source = xm", false, false, 1, kDefaultModulePath},
        // The command line's choices stand.
        {"audio_source = xm\nxm_path = mods/a.xm", true, false, 1, "mods/a.xm"},
        {"audio_source = xm\nxm_path = mods/a.xm", false, true, 0, "cli.xm"},
    };
    for (const Case& c : cases) {
        dir.Write("music.txt", c.text);
        // Both settings are reset before each case, because the fixture keeps them between loads.
        audio_source = 1;
        // With path_explicit the preset is cli.xm, so the expected cli.xm shows that the file's
        // xm_path was not applied.
        xm_path = c.path_explicit ? "cli.xm" : kDefaultModulePath;
        Load("music.txt", c.source_explicit, c.path_explicit);
        EXPECT_EQ(audio_source, c.audio_source) << c.text;
        EXPECT_EQ(xm_path, c.xm_path) << c.text;
    }
}

// Only requires that parsing returns without crashing, and that any failure comes with a non-empty
// error.
TEST(SequenceParse, HostileTextNeverCrashes) {
    // Long lines, many tokens, lone separators, control bytes and a huge number of lines.
    const std::vector<std::string> texts = {
        std::string(100000, '='),
        "section = " + std::string(50000, '1') + " 2 scene=1",
        "cue = 0 8 x " + std::string(20000, ' ') + "1",
        std::string("\0\0\0=\0", 5),
        std::string(100000, '\n') + "section = 0 1 scene=1",
        "section = 0 16 scene=1 label=" + std::string(3000, '\xff'),
        "#=\n=#\n\r=\r",
    };
    for (const std::string& text : texts) {
        const SequenceParseResult result = ParseSequence(text);
        if (!result.ok) {
            EXPECT_FALSE(result.error.empty());
        }
    }
    // texts[4] holds 100000 newlines followed by one section line. It must still yield exactly
    // that section, so a long run of blank lines neither stops parsing nor loses the line after
    // it.
    EXPECT_EQ(ParseSequence(texts[4]).sections.size(), 1u);
}

}  // namespace
