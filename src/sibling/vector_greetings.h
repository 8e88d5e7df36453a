#pragma once
// The sibling production's overlay: title cards with orbiting rings and a greetings page, written
// on in the stroke font.

#include "render/framebuffer.h"
#include "timeline/music_viz.h"

class App;

// The sibling's overlay for loop bar `loop_bar`: start fade, title cards with their rings and
// strokes, the greetings page.
void DrawVectorGreetings(Framebuffer& fb, float time, float loop_bar, const MusicViz& mv);
// The frame loop's entry: nothing outside the sibling production.
void DrawVectorGreetings(App& app, float time, const MusicViz& mv);
