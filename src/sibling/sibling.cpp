// Which production this build is.

#include "sibling/sibling.h"

#include <cstring>

bool SiblingProductionActive(const char* production_name, const char* default_sequence_path) {
  // Either test alone selects the sibling: strstr matches "marlin" anywhere in the name, and a
  // null argument fails only its own test.
  const bool named = production_name != nullptr && std::strstr(production_name, "marlin");
  const bool sequenced = default_sequence_path != nullptr &&
                         std::strcmp(default_sequence_path, "data/marlin/marlin_sequence.txt") == 0;
  return named || sequenced;
}
