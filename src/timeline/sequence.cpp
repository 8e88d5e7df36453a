/*
 * Turns the text of a sequence file into a timeline of sections and cues, and falls back to a
 * fixed 128-bar timeline when the file cannot be read, fails to parse or has no sections.
 * ParseSequence walks the text one line at a time and splits each line at its first '='. It hands
 * section and cue values to ParseSection and ParseCue, which use the small token and number
 * parsers above them. LoadSequence ties it together: it reads through the asset store and applies
 * the file's music choices before checking whether parsing succeeded. It then installs the sorted
 * result, or calls UseBuiltInSequence with a reason.
 */
#include "timeline/sequence.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "assets/asset_store.h"
#include "assets/printable_text.h"
#include "scenes/scene_table.h"

namespace {

// Casts through unsigned char because passing a negative char, such as a byte above 127 where char
// is signed, to std::isspace is undefined.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Strips whitespace from both ends by moving two indices inward; an empty or all-space string
// gives an empty result. A trailing '\r' is stripped too, so CRLF lines parse the same as LF ones.
std::string Trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsSpace(text[first])) ++first;
    while (last > first && IsSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Splits on runs of whitespace with no quoting, so a label or cue name can never hold a space; "
// 0 16  scene=2 " gives the three tokens "0", "16" and "scene=2".
std::vector<std::string> SplitTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// The whole text is one number (strtod, nothing left over). Bar positions out of float range
// come out infinite and fail the range checks that follow.
bool ParseFloat(const std::string& text, float& out) {
    // strtod would skip leading whitespace, so it is refused here; trailing text is refused by the
    // end-pointer check, so " 4" and "4x" both fail.
    if (text.empty() || IsSpace(text[0])) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end != begin + text.size()) return false;
    out = static_cast<float>(value);
    return true;
}

// A level or length: a whole number that is also finite, so "inf" or "nan" never reaches the
// cue levels the pictures are multiplied by.
bool ParseFiniteFloat(const std::string& text, float& out) {
    return ParseFloat(text, out) && std::isfinite(out);
}

// Base-10 integer, whole text consumed; values beyond int32 are out of the scene range anyway.
bool ParseScene(const std::string& text, std::int32_t& out) {
    if (text.empty() || IsSpace(text[0])) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared first so that an ERANGE seen below can only come from this strtol call.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end != begin + text.size()) return false;
    // Where long is 32 bits an overflow shows as ERANGE, and where it is 64 bits as a value beyond
    // int32. Either way 0 is stored and success is reported, so the caller's 1..kSceneCount check
    // rejects it with the range message instead of a parse message.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        out = 0;  // outside every scene's number
        return true;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// The words of a section's tracker= option.
bool ParseSectionTracker(const std::string& text, std::int32_t& out) {
    // "on" maps to the as-configured value rather than to a display mode of its own; matching is
    // exact and case-sensitive.
    static const struct {
        const char* word;
        SectionTracker value;
    } kWords[] = {{"on", kSectionTrackerAsConfigured}, {"off", kSectionTrackerOff},
                  {"panel", kSectionTrackerPanel},     {"wall", kSectionTrackerWall},
                  {"assembly", kSectionTrackerAssembly}};
    for (const auto& w : kWords) {
        if (text == w.word) {
            out = w.value;
            return true;
        }
    }
    return false;
}

// Splits at the first '=' only, so "label=a=b" gives key "label" and value "a=b". A token without
// '=' returns false and leaves key and value untouched.
bool SplitKeyValue(const std::string& token, std::string& key, std::string& value) {
    const std::size_t equals = token.find('=');
    if (equals == std::string::npos) return false;
    key = token.substr(0, equals);
    value = token.substr(equals + 1);
    return true;
}

// Empty message = the line was accepted.
std::string ParseSection(const std::vector<std::string>& tokens, float loop_bars, SequenceSection& section) {
    // Only three tokens are required, so the scene option may be left out. The SequenceSection
    // default then stays and is range-checked like any given value. Options may repeat; the last
    // one wins.
    if (tokens.size() < 3) return "section expects start end scene=N";
    if (!ParseFloat(tokens[0], section.start) || !ParseFloat(tokens[1], section.end)) {
        return "invalid section bar range";
    }
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        std::string key;
        std::string value;
        if (!SplitKeyValue(tokens[i], key, value) || key.empty()) return "expected section option key=value";
        if (key == "scene") {
            if (!ParseScene(value, section.scene)) return "invalid section scene";
        } else if (key == "label") {
            section.label = value;
        } else if (key == "tracker") {
            if (!ParseSectionTracker(value, section.tracker)) return "invalid section tracker";
        } else {
            return "unknown section option '" + PrintableText(key) + "'";
        }
    }
    // The end is compared with loop_bars as known at this line, with 0.001 bars of slack for float
    // rounding. With the default 128, "120 128.0005" passes and "120 128.01" fails. start < end
    // also rejects NaN bounds.
    const bool in_loop = section.start >= 0.0f && section.start < section.end && section.end <= loop_bars + 0.001f;
    const bool scene_ok = section.scene >= 1 && section.scene <= kSceneCount;
    if (!in_loop || !scene_ok) return "section is outside loop or scene range";
    return {};
}

std::string ParseCue(const std::vector<std::string>& tokens, float loop_bars, SequenceCue& cue) {
    if (tokens.size() < 3) return "cue expects start end name";
    if (!ParseFloat(tokens[0], cue.start) || !ParseFloat(tokens[1], cue.end)) return "invalid cue bar range";

    // Third token: the name, bare or as name=TEXT.
    std::string key;
    std::string value;
    // A third token containing '=' must use the key name; "name=" gets past this point, but its
    // empty name fails the final check.
    if (SplitKeyValue(tokens[2], key, value)) {
        if (key != "name") return "cue third token must be name or name=...";
        cue.name = value;
    } else {
        cue.name = tokens[2];
    }

    // Named options anywhere; bare numbers fill amount, fade_in, fade_out in turn.
    float* const positional[3] = {&cue.amount, &cue.fade_in, &cue.fade_out};
    int positional_used = 0;
    for (std::size_t i = 3; i < tokens.size(); ++i) {
        if (SplitKeyValue(tokens[i], key, value)) {
            if (key == "amount") {
                if (!ParseFiniteFloat(value, cue.amount)) return "invalid cue amount";
            } else if (key == "fade_in") {
                if (!ParseFiniteFloat(value, cue.fade_in)) return "invalid cue fade_in";
            } else if (key == "fade_out") {
                if (!ParseFiniteFloat(value, cue.fade_out)) return "invalid cue fade_out";
            } else {
                return "unknown cue option '" + PrintableText(key) + "'";
            }
            continue;
        }
        float number = 0.0f;
        // The token is parsed before the count is checked, so a fourth bare word that is not a
        // number reports an invalid positional value rather than too many.
        if (!ParseFiniteFloat(tokens[i], number)) return "invalid positional cue value";
        if (positional_used == 3) return "too many positional cue values";
        *positional[positional_used++] = number;
    }

    const bool in_loop = cue.start >= 0.0f && cue.start < cue.end && cue.end <= loop_bars + 0.001f;
    // amount has no range check here; only the fades must not be negative.
    const bool fades_ok = cue.fade_in >= 0.0f && cue.fade_out >= 0.0f;
    if (cue.name.empty() || !in_loop || !fades_ok) return "cue is outside loop or has invalid values";
    return {};
}

}  // namespace

SequenceParseResult ParseSequence(const std::string& text) {
    SequenceParseResult result;
    // The end bar and line of every section and cue, in file order: a loop_bars line further down
    // can shorten the loop below them, so they are checked once more against the final loop.
    struct Placed {
        float end;
        int line;
        bool section;
    };
    std::vector<Placed> placed;
    int line_number = 0;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(line_start, line_end - line_start);
        // Steps past the newline. For a last line without one, line_start becomes size + 1 and the
        // loop ends, so a trailing newline adds no extra empty line.
        line_start = line_end + 1;
        ++line_number;

        // Comment, trim, skip empty lines.
        const std::size_t hash = line.find('#');
        // Everything from the first '#' on is dropped, even inside a value, so label=a#b keeps
        // only "a".
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;

        // Each failure returns a copy of result with ok false, so music choices gathered from
        // earlier lines travel with the error.
        auto fail = [&](const std::string& message) {
            result.ok = false;
            result.error_line = line_number;
            result.error = message;
            return result;
        };
        // For "section 0 16 scene=2" the key is "section" and the value "0 16 scene=2"; the
        // value's own '=' is left for ParseSection.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return fail("expected key=value");
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));

        if (key == "audio_source") {
            if (value == "xm" || value == "XM" || value == "module") {
                result.music.has_audio_source = true;
                result.music.audio_source = 0;
            } else if (value == "synth" || value == "SYNTH") {
                result.music.has_audio_source = true;
                result.music.audio_source = 1;
            } else {
                // An unrecognised word keeps any earlier audio_source choice and becomes a note
                // rather than an error.
                result.notes.push_back({line_number, "audio_source '" + PrintableText(value) +
                                                         "' is not xm, XM, module, synth or SYNTH (ignored)"});
            }
        } else if (key == "xm_path") {
            result.music.has_xm_path = true;
            result.music.xm_path = value.empty() ? std::string(kDefaultModulePath) : value;
        } else if (key == "loop_bars") {
            float loop_bars = 0.0f;
            // The loop must be at least one bar long. A later loop_bars line replaces an earlier
            // one, and entries already placed are rechecked against the final value after the last
            // line.
            if (!ParseFiniteFloat(value, loop_bars) || !(loop_bars >= 1.0f)) return fail("invalid loop_bars");
            result.loop_bars = loop_bars;
        } else if (key == "section") {
            SequenceSection section;
            const std::string message = ParseSection(SplitTokens(value), result.loop_bars, section);
            if (!message.empty()) return fail(message);
            // Recorded for that recheck, since this section was only checked against the loop
            // length known when it was read.
            placed.push_back({section.end, line_number, true});
            result.sections.push_back(std::move(section));
        } else if (key == "cue") {
            SequenceCue cue;
            const std::string message = ParseCue(SplitTokens(value), result.loop_bars, cue);
            if (!message.empty()) return fail(message);
            placed.push_back({cue.end, line_number, false});
            // An unknown name is not an error: the cue is kept and only a note is added.
            const bool read = std::any_of(std::begin(kCueNames), std::end(kCueNames),
                                          [&](const char* name) { return cue.name == name; });
            if (!read) {
                result.notes.push_back({line_number, "unknown cue name '" + PrintableText(cue.name) +
                                                         "' (no picture reads it)"});
            }
            result.cues.push_back(std::move(cue));
        } else {
            return fail("unknown key '" + PrintableText(key) + "'");
        }
    }
    // The first entry in file order that ends past the final loop is reported, so error_line
    // points at that section or cue, not at the loop_bars line that shortened the loop. Only the
    // end needs checking, because start >= 0 and start < end were enforced when the line was read.
    for (const Placed& p : placed) {
        if (p.end <= result.loop_bars + 0.001f) continue;
        result.ok = false;
        result.error_line = p.line;
        result.error = p.section ? "section is outside loop or scene range" : "cue is outside loop or has invalid values";
        return result;
    }
    result.ok = true;
    return result;
}

void UseBuiltInSequence(const std::string& reason, SequenceTimeline& timeline) {
    // Canyon, dot field and arena alternate in 16-bar sections; the club look and the finale are
    // cued over the last two.
    timeline.loop_bars = kBuiltInLoopBars;
    // Each entry is start, end, scene and label, with tracker left as configured. The sections run
    // back to back in 16-bar steps from bar 0 to kBuiltInLoopBars, with no gaps.
    timeline.sections = {
        {0.0f, 16.0f, 1, "canyon_intro"},    {16.0f, 32.0f, 3, "dot_lift"},
        {32.0f, 48.0f, 2, "object_drop"},    {48.0f, 64.0f, 3, "dot_breakdown"},
        {64.0f, 80.0f, 1, "canyon_return"},  {80.0f, 96.0f, 2, "object_return"},
        {96.0f, 112.0f, 2, "club_stage"},    {112.0f, 128.0f, 3, "dot_finale"},
    };
    // Entries follow SequenceCue's field order: start, end, amount, fade_in, fade_out, name. For
    // example, "title" rises over 0.45 bars to full level at bar 4.25 and falls over 3 bars after
    // bar 12.
    timeline.cues = {
        {0.0f, 3.65f, 1.0f, 0.0f, 0.7f, "intro"},
        {4.25f, 12.0f, 1.0f, 0.45f, 3.0f, "title"},
        {96.0f, 112.0f, 1.0f, 4.0f, 6.0f, "club"},
        {112.0f, 128.0f, 1.0f, 1.0f, 4.0f, "finale"},
    };
    timeline.status = reason + "; using built-in sequence";
    // Notes describe lines of a loaded file, so they are cleared here even when reason names that
    // file's error.
    timeline.notes.clear();
}

void ApplySequenceMusicChoice(const SequenceMusicChoice& choice, MusicSelection music) {
    // MusicSelection holds references, so these assignments reach the caller's settings even
    // though it is passed by value. A choice flagged as explicit on the command line is never
    // overridden by the file.
    if (choice.has_audio_source && !music.audio_source_explicit) music.audio_source = choice.audio_source;
    if (choice.has_xm_path && !music.xm_path_explicit) music.xm_path = choice.xm_path;
}

void LoadSequence(AssetStore& assets, const std::string& path, MusicSelection music, SequenceTimeline& timeline) {
    std::string text;
    if (!assets.ReadText(path, text)) {
        UseBuiltInSequence("No sequence file " + path, timeline);
        return;
    }
    SequenceParseResult parsed = ParseSequence(text);
    // Applied before ok is checked, so audio_source and xm_path lines before a failing line still
    // take effect while the timeline falls back to the built-in one.
    ApplySequenceMusicChoice(parsed.music, music);
    if (!parsed.ok) {
        UseBuiltInSequence("Invalid sequence " + path + " line " + std::to_string(parsed.error_line) + ": " +
                               parsed.error,
                           timeline);
        return;
    }
    // A file with cues but no sections also falls back, and its cues are dropped with it.
    if (parsed.sections.empty()) {
        UseBuiltInSequence("Sequence " + path + " has no sections", timeline);
        return;
    }
    // stable_sort keeps file order among sections with equal starts; overlapping sections are not
    // rejected. Cues stay in file order.
    std::stable_sort(parsed.sections.begin(), parsed.sections.end(),
                     [](const SequenceSection& a, const SequenceSection& b) { return a.start < b.start; });
    timeline.loop_bars = parsed.loop_bars;
    timeline.sections = std::move(parsed.sections);
    timeline.cues = std::move(parsed.cues);
    timeline.status = "Loaded sequence " + path + " sections=" + std::to_string(timeline.sections.size()) +
                      " cues=" + std::to_string(timeline.cues.size());
    timeline.notes.clear();
    // The path and line are prefixed here because ParseSequence only knows line numbers.
    for (const auto& [line, message] : parsed.notes) {
        timeline.notes.push_back("Sequence " + path + " line " + std::to_string(line) + ": " + message);
    }
}
