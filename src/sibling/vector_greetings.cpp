// The sibling production's vector greetings: start fade, title cards with their rings and sway
// strokes, and the greetings page.

#include "sibling/vector_greetings.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "sibling/sibling.h"
#include "sibling/stroke_font.h"
#include "timeline/director.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr Vec3 kBlack{0.0f, 0.0f, 0.0f};

}  // namespace

namespace {

constexpr float kTextSpacing = 0.6f;

// A line of stroke text centred on the frame at top y.
void CentredStrokeText(Framebuffer& fb, float y, const char* text, Vec3 colour, float intensity, float scale,
                       float width, float reveal, float glow) {
  const float x = 0.5f * (static_cast<float>(fb.width) - StrokeTextWidth(text, scale, kTextSpacing));
  DrawStrokeText(fb, x, y, text, colour, intensity, scale, width, kTextSpacing, reveal, glow);
}

// Three orbiting rings of dashed glowing segments around the screen centre.
void DrawCardRings(Framebuffer& fb, float time, float g, float E) {
  const Vec3 base{0.22f, 0.95f, 1.0f};
  const float cx = 0.5f * static_cast<float>(fb.width);
  const float cy = 0.5f * static_cast<float>(fb.height);
  const float w = 0.42f + 0.18f * g;
  for (int i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    const Vec3 ring = i == 1 ? Vec3{1.0f, 0.72f, 0.26f} : Vec3{0.42f, 1.0f, 0.36f};
    const Vec3 colour = Lerp(base, ring, 0.34f + 0.18f * fi);
    const int segments = 36 + 8 * i;
    const float rx = 205.0f + 22.0f * fi;
    const float ry = 58.0f + 15.0f * fi;
    const float spin = (i == 1 ? -1.0f : 1.0f) * (0.32f - 0.07f * fi) * time;
    const float step = kTwoPi / static_cast<float>(segments);
    for (int j = 0; j < segments; ++j) {
      // Dashes: each segment covers 60% of its share of the ellipse.
      const float a0 = spin + step * static_cast<float>(j);
      const float a1 = a0 + 0.6f * step;
      const float x0 = cx + rx * std::cos(a0), y0 = cy + ry * std::sin(a0);
      const float x1 = cx + rx * std::cos(a1), y1 = cy + ry * std::sin(a1);
      const float k = E * (0.7f + 0.3f * g);
      DrawStroke(fb, x0, y0, x1, y1, colour * 1.05f, 0.035f * k, 7.0f * w);
      DrawStroke(fb, x0, y0, x1, y1, colour * 1.4f, 0.09f * k, 3.2f * w);
      DrawStroke(fb, x0, y0, x1, y1, colour * 2.15f, 0.34f * k, w);
    }
  }
}

// Thirteen faint vertical strokes swaying across the card.
void DrawSwayStrokes(Framebuffer& fb, float time, float g, float E) {
  const float W = static_cast<float>(fb.width);
  const float H = static_cast<float>(fb.height);
  for (int k = 0; k < 13; ++k) {
    const float fk = static_cast<float>(k);
    const float x = 24.0f + (W - 48.0f) * fk / 12.0f;
    const float sway = 10.0f * std::sin(0.9f * time + 0.77f * fk);
    DrawStroke(fb, x + sway, 18.0f, x - 0.4f * sway, H - 18.0f, Vec3{0.22f, 0.95f, 1.0f}, 0.05f * E * (0.6f + 0.4f * g),
               0.6f);
  }
}

}  // namespace

void DrawVectorGreetings(Framebuffer& fb, float time, float loop_bar, const MusicViz& mv) {
  const float b = loop_bar;
  const float g = Clamp01(0.3f * mv.kick + 0.78f * mv.impact + 0.24f * mv.lead + 0.36f * mv.cue_club +
                          0.55f * mv.cue_finale + 0.42f * mv.build);
  const float G = Clamp01(mv.cue_greets + 0.35f * mv.cue_finale);
  const int W = static_cast<int>(fb.width);
  const int H = static_cast<int>(fb.height);

  // Start fade from black at the top of the loop.
  const float start = (1.0f - Smoothstep((b - 0.08f) * 0.5813954f)) * (1.0f - 0.55f * G);
  if (start > 0.0f) fb.BlendRect(0, 0, W, H, kBlack, start);

  // Title cards.
  const float o = Clamp01(0.78f * Smoothstep(b - 0.35f) * (1.0f - Smoothstep((b - 6.75f) * 0.48780483f)) +
                          mv.cue_title);
  const float w = Clamp01(Smoothstep((b - 0.15f) * 1.25f) * (1.0f - Smoothstep((b - 4.8f) * 0.62500006f)) +
                          0.7f * mv.cue_intro);
  if (o > 0.001f || w > 0.001f) {
    const float E = Clamp01(0.55f * w + o);
    fb.BlendRect(0, 0, W, H, Vec3{0.0f, 0.004f, 0.01f}, 0.18f * E);
    DrawCardRings(fb, time, g, E);
    DrawSwayStrokes(fb, time, g, E);
    const Vec3 cyan{0.22f, 0.95f, 1.0f};
    const Vec3 amber{1.0f, 0.72f, 0.26f};
    const Vec3 green{0.42f, 1.0f, 0.36f};
    const float core = 0.9f + 0.5f * g;
    // Early in the loop the cards write themselves on with the bars; a card called up by its cue
    // later in the loop shows whole, fading with its amount.
    auto write_on = [b](float start, float rate) { return b < 8.0f ? Clamp01((b - start) * rate) : 1.0f; };
    if (w > 0.001f)
      CentredStrokeText(fb, 56.0f, "T-BOLT PRESENTS", amber, 0.55f * w * core, 3.0f, 0.7f,
                        write_on(0.15f, 0.9f), 1.0f);
    if (o > 0.001f) {
      CentredStrokeText(fb, 136.0f, "MARLIN", cyan, 0.7f * o * core, 8.0f, 1.3f, write_on(0.35f, 0.7f),
                        1.0f + g);
      // Below the rings.
      CentredStrokeText(fb, 284.0f, "VECTOR GREETINGS", green, 0.5f * o * core, 2.6f, 0.65f,
                        write_on(1.6f, 0.8f), 1.0f);
      CentredStrokeText(fb, 316.0f, "NO SPLATS JUST LINES", cyan, 0.4f * o * core, 2.0f, 0.55f,
                        write_on(2.4f, 0.8f), 1.0f);
    }
  }

  // The greetings page: each line writes itself on in turn as the greetings rise.
  if (G > 0.001f) {
    fb.BlendRect(0, 0, W, H, kBlack, 0.3f * G);
    static constexpr const char* kHandles[6] = {"QUILL7070", "MOSSRIG", "TOV / KLN", "ORVAL / KLN",
                                                "SOLVIK / DNQX", "HARROWX"};
    const float k = 0.9f + 0.5f * g;
    CentredStrokeText(fb, 34.0f, "MARLIN CREW", Vec3{0.22f, 0.95f, 1.0f}, 0.65f * G * k, 4.0f, 0.9f,
                      Clamp01(G * 3.0f), 1.0f + g);
    CentredStrokeText(fb, 84.0f, "THE SCENE", Vec3{1.0f, 0.72f, 0.26f}, 0.5f * G * k, 2.6f, 0.65f,
                      Clamp01(G * 3.0f - 0.5f), 1.0f);
    for (int i = 0; i < 6; ++i) {
      const float fi = static_cast<float>(i);
      const float y = 128.0f + 34.0f * fi;
      const float reveal = Clamp01(G * 3.0f - 0.8f - 0.3f * fi);
      CentredStrokeText(fb, y, kHandles[i], Vec3{0.42f, 1.0f, 0.36f}, 0.5f * G * k, 2.8f, 0.7f, reveal, 1.0f);
    }
  }
}

void DrawVectorGreetings(App& app, float time, const MusicViz& mv) {
  if (!SiblingProductionActive(kProductionName, kDefaultSequencePath)) return;
  DrawVectorGreetings(app.frame, time, WrapBar(mv.bar, app.sequence.loop_bars), mv);
}
