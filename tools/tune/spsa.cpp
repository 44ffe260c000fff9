// SPSA's schedules, perturbations and update.
#include "tools/tune/spsa.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/support/output.h"
#include "utils/parse_number.h"

namespace {

// Reads the tuned parameters and does the arithmetic of an SPSA step. For step k, counted from 0,
// draw_signs picks a direction per parameter, perturbed gives the two engines' values, and
// spsa_update moves theta by the score between them. The update needs the same theta, signs and k
// that the values were made from. Only draw_signs changes a state, the stream's; theta itself is
// kept unrounded, and engine_value rounds just what an engine is given.
constexpr double kLimit = 1e12;

// The name also serves as {NAME} in the engine's command, so the placeholders with another meaning
// are refused at the end.
bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '-') return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    if (!ok) return false;
  }
  // Placeholders of their own in the engine's command.
  return name != "name" && name != "params" && name != "seed" && name != "opening";
}

}  // namespace

bool parse_param(const std::string& text, TuneParam& param, std::string& error) {
  param = TuneParam();
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    // At the last part comma is npos, and substr cuts the huge length to what is left. Even an
    // empty text gives one part, so parts[0] exists.
    parts.push_back(text.substr(begin, comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  const size_t eq = parts[0].find('=');
  if (eq == std::string::npos) {
    error = "'" + escape_bytes(text) + "': expected NAME=START,min=LO,max=HI,c=C[,int]";
    return false;
  }
  param.name = parts[0].substr(0, eq);
  if (!valid_name(param.name)) {
    error = "'" + escape_bytes(text) +
            "': a parameter's name is letters, digits, '-' and '_' (not first a '-'), up to 64, "
            "and not name, params, seed or opening";
    return false;
  }
  bool has[3] = {false, false, false};
  std::string value = parts[0].substr(eq + 1);
  if (!parse_real(value.c_str(), -kLimit, kLimit, param.start)) {
    error = "'" + escape_bytes(text) + "': the start '" + escape_bytes(value) + "' is not a number";
    return false;
  }
  for (size_t k = 1; k < parts.size(); k++) {
    const std::string& part = parts[k];
    if (part == "int") {
      param.integer = true;
      continue;
    }
    const size_t e = part.find('=');
    const std::string key = part.substr(0, e);
    double* target = key == "min"   ? &param.min
                     : key == "max" ? &param.max
                     : key == "c"   ? &param.c
                                    : nullptr;
    // A bare "min" has no '=' but still yields the key "min", so the position is tested as well as
    // the target.
    if (e == std::string::npos || target == nullptr) {
      error = "'" + escape_bytes(text) + "': unknown part '" + escape_bytes(part) +
              "' (min=, max=, c= or int)";
      return false;
    }
    const int index = key == "min" ? 0 : key == "max" ? 1 : 2;
    if (has[index]) {
      error = "'" + escape_bytes(text) + "': " + key + " given twice";
      return false;
    }
    has[index] = true;
    value = part.substr(e + 1);
    if (!parse_real(value.c_str(), -kLimit, kLimit, *target)) {
      error =
          "'" + escape_bytes(text) + "': " + key + " '" + escape_bytes(value) + "' is not a number";
      return false;
    }
  }
  if (!has[0] || !has[1] || !has[2]) {
    error = "'" + escape_bytes(text) + "': min=, max= and c= are all needed";
    return false;
  }
  // Equal bounds are refused, while a start on a bound is accepted.
  if (!(param.min < param.max) || param.start < param.min || param.start > param.max) {
    error = "'" + escape_bytes(text) + "': needs min < max and the start within them";
    return false;
  }
  if (!(param.c > 0.0)) {
    error = "'" + escape_bytes(text) + "': c must be above 0";
    return false;
  }
  // Bounds 0.2 and 0.8 give 1 > 0 and are refused. engine_value relies on this, as std::clamp
  // needs its low end not above its high end.
  if (param.integer && std::ceil(param.min) > std::floor(param.max)) {
    error = "'" + escape_bytes(text) + "': an integer parameter needs an integer within its bounds";
    return false;
  }
  return true;
}

// Step 0 gives c itself. With c = 2 and gamma = 0.101, step 99 gives 2 / 100^0.101, about 1.26.
double perturbation(const SpsaSettings& s, const TuneParam& p, int k) {
  return p.c / std::pow(k + 1.0, s.gamma);
}

// A larger stability delays the fall: with 100, the gain at k = 101 is still 0.5^0.602, about
// 0.66, of the first.
double step_gain(const SpsaSettings& s, int k) {
  return s.gain * std::pow((s.stability + 1.0) / (s.stability + k + 1.0), s.alpha);
}

double engine_value(const TuneParam& p, double x) {
  x = std::clamp(x, p.min, p.max);
  // Rounding can leave the bounds again, so the result is clamped to the integers within them:
  // with min 0.2, x = 0.2 rounds to 0 and is raised to 1.
  if (p.integer) x = std::clamp(std::round(x), std::ceil(p.min), std::floor(p.max));
  return x;
}

std::string format_value(const TuneParam& p, double x) {
  char buffer[40];
  if (p.integer) {
    snprintf(buffer, sizeof buffer, "%.0f", engine_value(p, x));
  } else {
    // Enough digits that neighbouring steps differ; %g has no trailing zeros.
    snprintf(buffer, sizeof buffer, "%.6g", engine_value(p, x));
  }
  std::string text = buffer;
  // An integer parameter at -0.3 rounds to negative zero, which prints as "-0".
  return text == "-0" ? "0" : text;
}

std::vector<int> draw_signs(TuneStream& stream, size_t count) {
  std::vector<int> signs(count);
  // The top bit of each draw decides. One draw per parameter, in order, keeps a resumed run on the
  // same signs.
  for (int& sign : signs) sign = (stream.next() >> 63) != 0 ? 1 : -1;
  return signs;
}

std::vector<double> perturbed(const SpsaSettings& s, const std::vector<TuneParam>& params,
                              const std::vector<double>& theta, const std::vector<int>& signs,
                              int k, int direction) {
  std::vector<double> values(params.size());
  for (size_t i = 0; i < params.size(); i++) {
    // Clamping can make the two sides uneven: theta 9.5 with max 10, a perturbation of 1 and sign
    // 1 gives 10 and 8.5.
    values[i] = std::clamp(theta[i] + direction * perturbation(s, params[i], k) * signs[i],
                           params[i].min, params[i].max);
  }
  return values;
}

std::vector<double> spsa_update(const SpsaSettings& s, const std::vector<TuneParam>& params,
                                const std::vector<double>& theta, const std::vector<int>& signs,
                                int k, double difference) {
  std::vector<double> next(params.size());
  const double a = step_gain(s, k);
  for (size_t i = 0; i < params.size(); i++) {
    const double ck = perturbation(s, params[i], k);
    // With gain 1, c = 2, D = 0.5 and sign 1, step 0 moves theta by 1 * 4 * 0.5 / (2 * 2) = 0.5. A
    // positive D moves towards the plus side, a negative one towards the minus side, and 0 leaves
    // theta where it is. The divisor is the nominal perturbation, even where a bound cut the
    // played values short.
    next[i] =
        std::clamp(theta[i] + a * params[i].c * params[i].c * difference * signs[i] / (2.0 * ck),
                   params[i].min, params[i].max);
  }
  return next;
}
