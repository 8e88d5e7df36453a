#pragma once
// One axis of a bilinear lookup, shared by the storyboard's image scaling and the bloom's add-back.

struct LinearTap {
  int i0 = 0;   // the two neighbouring source indices
  int i1 = 0;
  float f = 0.0f;  // the weight of the second
};
