#pragma once
// The sibling production's stroke font: glyphs as line segments, an anti-aliased stroke, and text
// that writes itself on stroke by stroke.

#include "render/framebuffer.h"
#include "render/math.h"

// A glyph of the stroke font: line segments (x0, y0, x1, y1) in font units, y downward, the cap
// height 7 units, and the advance to the next glyph.
struct StrokeGlyph {
  const float* strokes = nullptr;
  int count = 0;
  float advance = 0;
};
// The glyph of a character, lower case folded to upper case; unknown characters get the space.
const StrokeGlyph& StrokeGlyphFor(char c);

// An anti-aliased line: every pixel of the segment's box widened by width + 2 is lit with a weight
// that falls off with its distance from the segment relative to width + 1. Nothing when intensity
// or width is not positive.
void DrawStroke(Framebuffer& fb, float x0, float y0, float x1, float y1, Vec3 colour, float intensity,
                float width);

// Width in pixels of a string: the advances times scale, plus scale * spacing between characters.
float StrokeTextWidth(const char* text, float scale, float spacing);

// A string of strokes with its top-left corner at (x, y), font units times scale. Only the first
// `reveal` share (0..1) of all its strokes is drawn, in order, so the text writes itself on. With
// glow > 0 two wider, dimmer passes (1.23 and 0.91 times the width) go under the core.
void DrawStrokeText(Framebuffer& fb, float x, float y, const char* text, Vec3 colour, float intensity,
                    float scale, float width, float spacing, float reveal, float glow);
