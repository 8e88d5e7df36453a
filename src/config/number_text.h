#pragma once

// Lenient number reading for options and settings values: like atof and atoi, leading white
// space is skipped, reading stops at the first unusable character and text without a number
// reads as 0. Unlike them, no input has undefined behaviour: out-of-range floats become
// infinities and out-of-range integers saturate, so the callers' clamps handle both.

#include <string>

float ReadFloat(const std::string& text);
long long ReadInt(const std::string& text);

// True when `text` is one number and nothing else: optional leading and trailing white space
// around what strtod reads (`whole`: what strtoll reads in base 10). "3,5", "big" and "" are not.
bool IsNumberText(const std::string& text, bool whole);

// The end of a problem line for a value that is not what its reader takes: "" when `text` is a
// number (`whole`: a whole number), else "is not a number; read as 3" or "is not a whole number;
// read as 3", with the value it was read as.
std::string NumberTextProblem(const std::string& text, bool whole);
