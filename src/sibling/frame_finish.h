#pragma once
// The end of the sibling production's frame: a half-resolution bloom.

#include "render/framebuffer.h"

class App;

// Half-resolution bloom: the image reduced to ceil(w/2) x ceil(h/2), the light above `threshold`
// blurred there and added back with `strength`. Nothing when strength is not positive.
void Bloom(Framebuffer& fb, float threshold, float strength);

// The end of the sibling's frame (Bloom(frame, 0.38, 0.18)); nothing in other productions.
void FinishSiblingFrame(App& app);
