// The tools' command lines.
#include "tools/support/cli.h"

#include "bt_version.h"
#include "utils/escape.h"
#include "utils/parse_number.h"

// Builds the shared command-line behaviour of the tools: naming the app, parsing its arguments
// into an exit status, and checking option words. The validators follow CLI11's convention that an
// empty string accepts a word and other text is the error shown. parse_command_line() is where
// such an error surfaces, as a ParseError that ends in status 2.
std::string version_text(const std::string& program) {
  return program + " " + BT_VERSION + " (commit " + BT_COMMIT + ")";
}

void setup_app(CLI::App& app, const std::string& program) {
  app.name(program);
  app.set_version_flag("--version", version_text(program),
                       "Print the version and the commit, then exit");
}

int parse_command_line(CLI::App& app, int argc, const char* const* argv, FILE* out, FILE* err) {
  try {
    app.parse(argc, argv);
    return -1;
  } catch (const CLI::CallForHelp&) {
    // Help and version requests are themselves kinds of ParseError in CLI11, so their handlers
    // must precede the general one or they would end in status 2.
    fputs(app.help().c_str(), out);
    fflush(out);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    fprintf(out, "%s\n", e.what());
    fflush(out);
    return 0;
  } catch (const CLI::ParseError& e) {
    fprintf(err, "%s: %s\nRun %s --help for the options.\n", app.get_name().c_str(), e.what(),
            app.get_name().c_str());
    fflush(err);
    return 2;
  }
}

// Splits at the first '=', so "a=b=c" gives "a" and "b=c", and an empty key or value is accepted.
// On failure settings holds the words before the bad one.
bool split_settings(const std::vector<std::string>& words,
                    std::vector<std::pair<std::string, std::string>>& settings, std::string& bad) {
  settings.clear();
  for (const std::string& w : words) {
    const size_t eq = w.find('=');
    if (eq == std::string::npos) {
      bad = w;
      return false;
    }
    settings.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  return true;
}

CLI::Validator whole_range(unsigned long long low, unsigned long long high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) {
        unsigned long long v;
        // CLI11 reads a leading 0 as octal: "010" would become 8.
        const bool octal = text.size() > 1 && text[0] == '0';
        // A lone "0" passes the octal test because of its length.
        if (!octal && parse_number(text.c_str(), low, high, v)) return std::string();
        return "needs a whole number from " + range + ", not '" + text + "'";
      },
      "", "whole number");
}

CLI::Validator real_range(double low, double high) {
  char range[80];
  snprintf(range, sizeof range, "%g to %g", low, high);
  return CLI::Validator(
      [low, high, text = std::string(range)](std::string& word) {
        double v;
        if (parse_real(word.c_str(), low, high, v)) return std::string();
        return "needs a number from " + text + ", not '" + word + "'";
      },
      "", "number");
}

const char* bare_unit_name(TimeUnit bare) {
  return bare == TimeUnit::kSeconds ? "seconds" : "milliseconds";
}

CLI::Validator time_range(TimeUnit bare, double low, double high, const std::string& needs,
                          bool above_low) {
  return CLI::Validator(
      [bare, low, high, above_low, needs](std::string& word) {
        double v;
        if (parse_duration(word.c_str(), bare, low, high, v) && !(above_low && v <= low)) {
          // A trailing letter marks a unit. With milliseconds as the bare unit, "2s" is rewritten
          // as "2000"; 17 significant digits let the double be read back exactly.
          if (!word.empty() && isalpha(static_cast<unsigned char>(word.back()))) {
            char exact[40];
            snprintf(exact, sizeof exact, "%.17g", v);
            word = exact;
          }
          return std::string();
        }
        return "needs " + needs + ", not '" + escape_bytes(word) + "'";
      },
      "", "time");
}
