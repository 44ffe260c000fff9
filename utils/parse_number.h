// Numbers read from command-line words: whole words only, within a range.
#pragma once

// A whole decimal number in [low, high] (digits only, no sign or space); false otherwise.
bool parse_number(const char* text, unsigned long long low, unsigned long long high,
                  unsigned long long& value);
// A decimal number in [low, high] as strtod reads it (digits, sign, point and exponent only:
// no hexadecimal, infinity or NaN), the whole word; false otherwise.
bool parse_real(const char* text, double low, double high, double& value);
