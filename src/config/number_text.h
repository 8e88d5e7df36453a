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

// The number as a problem line shows what a value was read as ("0", "3.5", "inf").
std::string NumberForMessage(double value);
