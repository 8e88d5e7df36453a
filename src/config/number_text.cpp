#include "config/number_text.h"

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>

float ReadFloat(const std::string& text) {
  const double x = std::strtod(text.c_str(), nullptr);
  // A double beyond the float range has no float value; keep its direction.
  if (x > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (x < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

long long ReadInt(const std::string& text) {
  // strtoll saturates at the ends of long long instead of overflowing.
  return std::strtoll(text.c_str(), nullptr, 10);
}

bool IsNumberText(const std::string& text, bool whole) {
  const char* begin = text.c_str();
  char* end = nullptr;
  if (whole) {
    std::strtoll(begin, &end, 10);
  } else {
    std::strtod(begin, &end);
  }
  if (end == begin) return false;
  // strtod and strtoll skip leading white space themselves; only white space may follow.
  for (const char* p = end; *p != '\0'; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  // A NUL byte inside the text ends what the readers see: the rest is not part of the number.
  return std::strlen(begin) == text.size();
}

std::string NumberTextProblem(const std::string& text, bool whole) {
  if (IsNumberText(text, whole)) return "";
  const double read = whole ? static_cast<double>(ReadInt(text)) : static_cast<double>(ReadFloat(text));
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", read);
  return std::string(whole ? "is not a whole number" : "is not a number") + "; read as " + shown;
}
