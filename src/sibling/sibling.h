#pragma once
// The sibling production "marlin": a storyboard of painted images drawn instead of the scenes
// (storyboard.h), a line-drawn ("vector") greetings show in the overlay pass (vector_greetings.h,
// written in the stroke font of stroke_font.h), and a half-resolution bloom at the end of its
// frame (frame_finish.h). The same code is in every build; the two compiled-in production
// constants decide whether any of it runs.

#include "sibling/frame_finish.h"
#include "sibling/storyboard.h"
#include "sibling/stroke_font.h"
#include "sibling/vector_greetings.h"

// True when the production named by the two compiled-in constants is the sibling production: its
// name contains "marlin" or its default sequence is data/marlin/marlin_sequence.txt.
bool SiblingProductionActive(const char* production_name, const char* default_sequence_path);
