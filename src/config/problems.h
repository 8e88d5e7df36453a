#pragma once

// Problems in what an author wrote: a file the show reads, an option, a value. The show carries on
// exactly as before (the same fallbacks and clamping, exit status 0); each problem only becomes one
// line on standard error, printed once, so a typo never passes for a change that had no effect.
// `--check` gathers the same lines instead of running the show.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct ProblemLog {
  std::vector<std::string> lines;  // in the order found, each once
  bool echo = true;                // print each new line to standard error as it comes

  void Report(const std::string& line) {
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return;
    lines.push_back(line);
    if (echo) std::fprintf(stderr, "%s\n", line.c_str());
  }
};
