// The stroke font's glyph table, the anti-aliased stroke and stroke text.

#include "sibling/stroke_font.h"

#include <algorithm>
#include <cmath>

namespace {

// Each glyph: strokes (x0, y0, x1, y1) on a 4-unit wide, 7-unit high cap box (M and W wider).
constexpr float kA[] = {0, 7, 0, 2, 0, 2, 2, 0, 2, 0, 4, 2, 4, 2, 4, 7, 0, 4.2f, 4, 4.2f};
constexpr float kB[] = {0, 0, 0, 7, 0, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 2.5f, 4, 2.5f, 3, 3.5f, 0, 3.5f, 3, 3.5f,
                        3, 3.5f, 4, 4.5f, 4, 4.5f, 4, 6, 4, 6, 3, 7, 3, 7, 0, 7};
constexpr float kC[] = {4, 1, 3, 0, 3, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 6, 0, 6, 1, 7, 1, 7, 3, 7, 3, 7, 4, 6};
constexpr float kD[] = {0, 0, 0, 7, 0, 0, 2.5f, 0, 2.5f, 0, 4, 1.5f, 4, 1.5f, 4, 5.5f, 4, 5.5f, 2.5f, 7, 2.5f, 7, 0, 7};
constexpr float kE[] = {4, 0, 0, 0, 0, 0, 0, 7, 0, 7, 4, 7, 0, 3.5f, 3, 3.5f};
constexpr float kF[] = {4, 0, 0, 0, 0, 0, 0, 7, 0, 3.5f, 3, 3.5f};
constexpr float kG[] = {4, 1, 3, 0, 3, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 6, 0, 6, 1, 7,
                        1, 7, 3, 7, 3, 7, 4, 6, 4, 6, 4, 4, 4, 4, 2, 4};
constexpr float kH[] = {0, 0, 0, 7, 4, 0, 4, 7, 0, 3.5f, 4, 3.5f};
constexpr float kI[] = {0, 0, 2, 0, 1, 0, 1, 7, 0, 7, 2, 7};
constexpr float kJ[] = {4, 0, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6};
constexpr float kK[] = {0, 0, 0, 7, 4, 0, 0, 4.2f, 1.3f, 3.1f, 4, 7};
constexpr float kL[] = {0, 0, 0, 7, 0, 7, 4, 7};
constexpr float kM[] = {0, 7, 0, 0, 0, 0, 2.75f, 3.8f, 2.75f, 3.8f, 5.5f, 0, 5.5f, 0, 5.5f, 7};
constexpr float kN[] = {0, 7, 0, 0, 0, 0, 4, 7, 4, 7, 4, 0};
constexpr float kO[] = {1, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6, 0, 6, 0, 1, 0, 1, 1, 0};
constexpr float kP[] = {0, 7, 0, 0, 0, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 2.5f, 4, 2.5f, 3, 3.5f, 3, 3.5f, 0, 3.5f};
constexpr float kQ[] = {1, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6,
                        0, 6, 0, 1, 0, 1, 1, 0, 2.5f, 5, 4.2f, 7.4f};
constexpr float kR[] = {0, 7, 0, 0, 0, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 2.5f, 4, 2.5f, 3, 3.5f, 3, 3.5f, 0, 3.5f,
                        2, 3.5f, 4, 7};
constexpr float kS[] = {4, 1, 3, 0, 3, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 2.5f, 0, 2.5f, 1, 3.5f, 1, 3.5f, 3, 3.5f,
                        3, 3.5f, 4, 4.5f, 4, 4.5f, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6};
constexpr float kT[] = {0, 0, 4, 0, 2, 0, 2, 7};
constexpr float kU[] = {0, 0, 0, 6, 0, 6, 1, 7, 1, 7, 3, 7, 3, 7, 4, 6, 4, 6, 4, 0};
constexpr float kV[] = {0, 0, 2, 7, 2, 7, 4, 0};
constexpr float kW[] = {0, 0, 1.3f, 7, 1.3f, 7, 2.75f, 3, 2.75f, 3, 4.2f, 7, 4.2f, 7, 5.5f, 0};
constexpr float kX[] = {0, 0, 4, 7, 4, 0, 0, 7};
constexpr float kY[] = {0, 0, 2, 3.5f, 4, 0, 2, 3.5f, 2, 3.5f, 2, 7};
constexpr float kZ[] = {0, 0, 4, 0, 4, 0, 0, 7, 0, 7, 4, 7};
constexpr float k0[] = {1, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6,
                        0, 6, 0, 1, 0, 1, 1, 0, 0.8f, 5.8f, 3.2f, 1.2f};
constexpr float k1[] = {0.8f, 1.2f, 2, 0, 2, 0, 2, 7, 0.8f, 7, 3.2f, 7};
constexpr float k2[] = {0, 1, 1, 0, 1, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 2.5f, 4, 2.5f, 0, 7, 0, 7, 4, 7};
constexpr float k3[] = {0, 1, 1, 0, 1, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 2.5f, 4, 2.5f, 3, 3.5f, 1.5f, 3.5f, 3, 3.5f,
                        3, 3.5f, 4, 4.5f, 4, 4.5f, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6};
constexpr float k4[] = {3, 7, 3, 0, 3, 0, 0, 5, 0, 5, 4, 5};
constexpr float k5[] = {4, 0, 0, 0, 0, 0, 0, 3, 0, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 6, 4, 6, 3, 7, 3, 7, 1, 7, 1, 7, 0, 6};
constexpr float k6[] = {3.5f, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 6, 0, 6, 1, 7, 1, 7, 3, 7,
                        3, 7, 4, 6, 4, 6, 4, 4.5f, 4, 4.5f, 3, 3.5f, 3, 3.5f, 0, 3.5f};
constexpr float k7[] = {0, 0, 4, 0, 4, 0, 1.5f, 7};
constexpr float k8[] = {1, 0, 3, 0, 3, 0, 4, 1, 4, 1, 4, 2.5f, 4, 2.5f, 3, 3.5f, 3, 3.5f, 1, 3.5f,
                        1, 3.5f, 0, 2.5f, 0, 2.5f, 0, 1, 0, 1, 1, 0, 1, 3.5f, 0, 4.5f, 0, 4.5f, 0, 6,
                        0, 6, 1, 7, 1, 7, 3, 7, 3, 7, 4, 6, 4, 6, 4, 4.5f, 4, 4.5f, 3, 3.5f};
constexpr float k9[] = {0.5f, 7, 3, 7, 3, 7, 4, 6, 4, 6, 4, 1, 4, 1, 3, 0, 3, 0, 1, 0,
                        1, 0, 0, 1, 0, 1, 0, 2.5f, 0, 2.5f, 1, 3.5f, 1, 3.5f, 4, 3.5f};
constexpr float kBang[] = {0.5f, 0, 0.5f, 4.8f, 0.5f, 6.4f, 0.5f, 7};
constexpr float kQuote[] = {0.5f, 0, 0.5f, 2};
constexpr float kPlus[] = {0, 3.5f, 4, 3.5f, 2, 1.5f, 2, 5.5f};
constexpr float kMinus[] = {0.4f, 3.5f, 3.9f, 3.5f};
constexpr float kDot[] = {0.5f, 6.4f, 0.5f, 7};
constexpr float kSlash[] = {0, 7, 3.5f, 0};

// Each stroke is four floats, so the count is N / 4 by integer division; the glyph keeps a pointer
// to the array itself, a namespace-scope constant that lives for the whole program.
template <size_t N>
constexpr StrokeGlyph Glyph(const float (&strokes)[N], float advance) {
  return StrokeGlyph{strokes, static_cast<int>(N / 4), advance};
}

// The advance is the pen step in glyph units before spacing; 5.7 leaves 1.7 units after a 4-unit
// letter.
constexpr float kLetterAdvance = 5.7f;
// No strokes and a count of 0, so the stroke loops never read the null pointer; StrokeGlyphFor
// returns it for every character without a glyph, which then only moves the pen by 3.1 units.
constexpr StrokeGlyph kSpaceGlyph{nullptr, 0, 3.1f};
// Indexed by c - 'A', so the rows must stay in alphabetical order; I, L, M, O, Q and W get their
// own advances.
constexpr StrokeGlyph kLetters[26] = {
    Glyph(kA, kLetterAdvance), Glyph(kB, kLetterAdvance), Glyph(kC, kLetterAdvance), Glyph(kD, kLetterAdvance),
    Glyph(kE, kLetterAdvance), Glyph(kF, kLetterAdvance), Glyph(kG, kLetterAdvance), Glyph(kH, kLetterAdvance),
    Glyph(kI, 3.7f),           Glyph(kJ, kLetterAdvance), Glyph(kK, kLetterAdvance), Glyph(kL, 5.2f),
    Glyph(kM, 7.2f),           Glyph(kN, kLetterAdvance), Glyph(kO, 6.0f),           Glyph(kP, kLetterAdvance),
    Glyph(kQ, 6.0f),           Glyph(kR, kLetterAdvance), Glyph(kS, kLetterAdvance), Glyph(kT, kLetterAdvance),
    Glyph(kU, kLetterAdvance), Glyph(kV, kLetterAdvance), Glyph(kW, 7.2f),           Glyph(kX, kLetterAdvance),
    Glyph(kY, kLetterAdvance), Glyph(kZ, kLetterAdvance)};
// Indexed by c - '0'; only 0, 1 and 7 differ from the common 5.7.
constexpr StrokeGlyph kDigits[10] = {Glyph(k0, 6.0f), Glyph(k1, 4.6f), Glyph(k2, 5.7f), Glyph(k3, 5.7f),
                                     Glyph(k4, 5.7f), Glyph(k5, 5.7f), Glyph(k6, 5.7f), Glyph(k7, 5.5f),
                                     Glyph(k8, 5.7f), Glyph(k9, 5.7f)};
constexpr StrokeGlyph kBangGlyph = Glyph(kBang, 2.4f);
constexpr StrokeGlyph kQuoteGlyph = Glyph(kQuote, 2.2f);
constexpr StrokeGlyph kPlusGlyph = Glyph(kPlus, 5.6f);
constexpr StrokeGlyph kMinusGlyph = Glyph(kMinus, 4.9f);
constexpr StrokeGlyph kDotGlyph = Glyph(kDot, 2.2f);
constexpr StrokeGlyph kSlashGlyph = Glyph(kSlash, 4.5f);

}  // namespace

// Lower case is folded to upper case before the range tests, so 'a' and 'A' share a glyph; a
// negative char (a byte above 127 where char is signed) fails every test and gets the space.
const StrokeGlyph& StrokeGlyphFor(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  switch (c) {
    case '!': return kBangGlyph;
    case '\'': return kQuoteGlyph;
    case '+': return kPlusGlyph;
    case '-': return kMinusGlyph;
    case '.': return kDotGlyph;
    case '/': return kSlashGlyph;
    default: return kSpaceGlyph;
  }
}

void DrawStroke(Framebuffer& fb, float x0, float y0, float x1, float y1, Vec3 colour, float intensity,
                float width) {
  if (!(intensity > 0.0f) || !(width > 0.0f)) return;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
      !std::isfinite(intensity) || !std::isfinite(width))
    return;
  // The box reaches one pixel past reach on each side, so no pixel that can receive light lies
  // outside it.
  const float pad = width + 2.0f;
  const float reach = width + 1.0f;
  const float W = static_cast<float>(fb.width);
  const float H = static_cast<float>(fb.height);
  const float bx0 = std::max(0.0f, std::floor(std::min(x0, x1) - pad));
  const float bx1 = std::min(W - 1.0f, std::ceil(std::max(x0, x1) + pad));
  const float by0 = std::max(0.0f, std::floor(std::min(y0, y1) - pad));
  const float by1 = std::min(H - 1.0f, std::ceil(std::max(y0, y1) + pad));
  // A segment wholly off the frame, or a frame of zero width or height (W - 1 is then -1), leaves
  // an empty box.
  if (bx0 > bx1 || by0 > by1) return;
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  // A zero-length segment gets an inverse of 0, so along is always 0 and the stroke becomes a
  // round dot of radius reach around (x0, y0).
  const float inv_len2 = len2 > 1e-12f ? 1.0f / len2 : 0.0f;
  for (int y = static_cast<int>(by0); y <= static_cast<int>(by1); ++y) {
    for (int x = static_cast<int>(bx0); x <= static_cast<int>(bx1); ++x) {
      // Distance from the pixel to the nearest point of the segment.
      const float px = static_cast<float>(x) - x0;
      const float py = static_cast<float>(y) - y0;
      // Clamping the projection to 0..1 measures past either end to the endpoint itself, which
      // rounds the ends.
      const float along = Clamp01((px * dx + py * dy) * inv_len2);
      const float ex = px - along * dx;
      const float ey = py - along * dy;
      const float d = std::sqrt(ex * ex + ey * ey);
      const float f = 1.0f - d / reach;
      if (f <= 0.0f) continue;
      fb.AddPixel(x, y, colour, intensity * f * f);
    }
  }
}

// The pen travel in pixels without the spacing after the last glyph. For "AB" at scale 2 and
// spacing 0.5: 11.4 units, so 22.8 + 2 * 0.5 * 1 = 23.8.
float StrokeTextWidth(const char* text, float scale, float spacing) {
  // The early return also keeps count - 1 from wrapping round in size_t for an empty string.
  if (text == nullptr || *text == '\0') return 0.0f;
  float units = 0.0f;
  size_t count = 0;
  for (const char* p = text; *p; ++p, ++count) units += StrokeGlyphFor(*p).advance;
  return units * scale + scale * spacing * static_cast<float>(count - 1);
}

namespace {

// One pass over the first `limit` strokes of a string.
void StrokePass(Framebuffer& fb, float x, float y, const char* text, Vec3 colour, float intensity, float scale,
                float width, float spacing, int limit) {
  // drawn counts strokes across the whole string, not per glyph, so the limit can stop part-way
  // through a glyph.
  int drawn = 0;
  float pen = x;
  for (const char* p = text; *p && drawn < limit; ++p) {
    const StrokeGlyph& g = StrokeGlyphFor(*p);
    for (int s = 0; s < g.count && drawn < limit; ++s, ++drawn) {
      // Glyph units times scale, offset by the pen for x and by y for y, so (pen, y) is the
      // glyph's unit origin.
      const float* k = g.strokes + s * 4;
      DrawStroke(fb, pen + k[0] * scale, y + k[1] * scale, pen + k[2] * scale, y + k[3] * scale, colour,
                 intensity, width);
    }
    // The pen moves after every glyph, strokeless ones included; once the limit is reached the
    // outer test ends the loop, so later glyphs are not stepped over.
    pen += (g.advance + spacing) * scale;
  }
}

}  // namespace

// Draws the first limit strokes of text, limit being reveal (clamped to 0..1) times the total
// stroke count, so a rising reveal writes the text stroke by stroke in string order.
void DrawStrokeText(Framebuffer& fb, float x, float y, const char* text, Vec3 colour, float intensity,
                    float scale, float width, float spacing, float reveal, float glow) {
  // Repeats DrawStroke's intensity and width test so the text is not walked when nothing would be
  // drawn.
  if (text == nullptr || !(intensity > 0.0f) || !(width > 0.0f)) return;
  int total = 0;
  for (const char* p = text; *p; ++p) total += StrokeGlyphFor(*p).count;
  // The 1e-4 keeps a product that rounds to just under a whole number from losing a stroke; reveal
  // 0.5 on 13 strokes gives floor(6.5001) = 6.
  const int limit = static_cast<int>(std::floor(Clamp01(reveal) * static_cast<float>(total) + 1e-4f));
  if (limit <= 0) return;
  // Glow passes first, under the core.
  if (glow > 0.0f) {
    // A faint pass at 0.22 * glow * intensity and 1.23 times the width, then 0.45 * glow *
    // intensity at 0.91 times it; a glow of 0 or NaN skips both.
    StrokePass(fb, x, y, text, colour, 0.22f * glow * intensity, scale, 1.23f * width, spacing, limit);
    StrokePass(fb, x, y, text, colour, 0.45f * glow * intensity, scale, 0.91f * width, spacing, limit);
  }
  StrokePass(fb, x, y, text, colour, intensity, scale, width, spacing, limit);
}
