// Numbers read from command-line words: whole words only, within a range.
#pragma once

// A whole decimal number in [low, high] (digits only, no sign or space); false otherwise.
bool parse_number(const char* text, unsigned long long low, unsigned long long high,
                  unsigned long long& value);
// A decimal number in [low, high] as strtod reads it (digits, sign, point and exponent only:
// no hexadecimal, infinity or NaN), the whole word; false otherwise.
bool parse_real(const char* text, double low, double high, double& value);

// The unit a time option's bare number counts in.
enum class TimeUnit { kMilliseconds, kSeconds };

// A time word: a number as parse_real reads it, not negative, then "ms", "s" or no unit (the
// bare number counts in bare). value is the time in bare's unit, within [low, high]; false for
// anything else (another unit, a sign before the unit's number, NaN, infinities, overflow).
bool parse_duration(const char* text, TimeUnit bare, double low, double high, double& value);
