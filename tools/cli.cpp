// The tools' command lines.
#include "tools/cli.h"

#include "bt_version.h"

// Gives the tools a common way to start. setup_app comes first, since parse_command_line reports
// errors under the name it set; the parser then turns CLI11's exceptions into an exit status.
std::string version_text(const std::string& program) {
  return program + " " + BT_VERSION + " (commit " + BT_COMMIT + ")";
}

void setup_app(CLI::App& app, const std::string& program) {
  app.name(program);
  app.set_version_flag("--version", version_text(program),
                       "Print the version and the commit, then exit");
}

int parse_command_line(CLI::App& app, int argc, const char* const* argv, FILE* out, FILE* err) {
  // The help and version exceptions derive from ParseError, so their handlers must stay ahead of
  // it, or --help would end with status 2.
  try {
    app.parse(argc, argv);
    return -1;
  } catch (const CLI::CallForHelp&) {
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

bool split_settings(const std::vector<std::string>& words,
                    std::vector<std::pair<std::string, std::string>>& settings, std::string& bad) {
  settings.clear();
  for (const std::string& w : words) {
    // The first '=' splits, so "a=b=c" gives "a" and "b=c".
    const size_t eq = w.find('=');
    if (eq == std::string::npos) {
      bad = w;
      return false;
    }
    settings.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  return true;
}
