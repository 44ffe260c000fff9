// bt-learn: the training data of the trained models from the strong engine's search records,
// and the check that a trained model gives here what the training program computed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/learn/dataset.h"
#include "tools/support/cli.h"
#include "tools/support/output.h"
#include "utils/files.h"

namespace {

// The exit status of a refusal: 2 for a file that could not be read, 1 for one whose text is
// refused.
int status_of(learn::Outcome outcome) { return outcome == learn::Outcome::kUnreadable ? 2 : 1; }

// Returns the status it is given, so that a caller can print the reason and leave in one
// statement.
int refuse(const std::string& why, int status) {
  std::fprintf(stderr, "bt-learn: %s\n", why.c_str());
  return status;
}

// Exit status 0 for success, 1 for content that is refused or a model outside the tolerance, 2 for
// files that cannot be read, written or used together.
int learn_main(int argc, char** argv) {
  CLI::App app{
      "Turns the search records that vodovorev --strong --record writes into the feature arrays "
      "that tools/train/train.py reads, and checks a trained model's predictions."};
  setup_app(app, "bt-learn");
  // Exactly one subcommand gets through parsing, so whatever is not features below must be check.
  app.require_subcommand(1);

  // The options write into these variables during parsing, so they must live until
  // parse_command_line has run.
  std::vector<std::string> records;
  std::string out;
  CLI::App* features =
      app.add_subcommand("features", "merge records by position and write features");
  features->add_option("records", records, "record files")->required();
  features->add_option("--out", out, "the features file to write")->required();

  std::string weightsPath, featuresPath, predictionsPath;
  double tolerance = 1e-4;
  CLI::App* check = app.add_subcommand(
      "check", "compare the training program's predictions with this program's model outputs");
  check->add_option("--weights", weightsPath, "the weights file")->required();
  check->add_option("--features", featuresPath, "the features file")->required();
  check->add_option("--predictions", predictionsPath, "the predictions file")->required();
  check
      ->add_option("--tolerance", tolerance,
                   "largest difference allowed, from 0 to 1 (default 1e-4)")
      ->check(real_range(0.0, 1.0));

  // A status of 0 or more means that the program ends here with it; a negative one means go on.
  const int status = parse_command_line(app, argc, argv, stdout, stderr);
  if (status >= 0) return status;

  std::string why;
  if (features->parsed()) {
    // Before anything is read: the features never overwrite the records.
    RunFiles files;
    for (const std::string& path : records) files.input("records", path);
    files.output("--out", out);
    if (!files.check(why)) return refuse(why, 2);
    // One data set and one summary for all the record files, so a position found in two files is
    // merged into one entry.
    learn::DataSet data;
    learn::ReadSummary summary;
    for (const std::string& path : records) {
      const learn::Outcome read = learn::read_records(path, data, summary, why);
      if (read != learn::Outcome::kRead) return refuse(why, status_of(read));
    }
    // Also keeps the division below sound: a position exists only once a record has been counted.
    if (data.positions.empty()) return refuse("the records hold no position", 1);
    if (!learn::write_features(data, out, why)) return refuse(why, 2);
    // For example, 200 records on 150 positions give 1 - 150 / 200 = 0.25, printed as 25.0%.
    const double repeated =
        1.0 - static_cast<double>(data.positions.size()) / static_cast<double>(summary.records);
    std::printf(
        "%llu records, %zu positions (%.1f%% of the records repeat a position; the most "
        "repeated one %u times) -> %s\n",
        static_cast<unsigned long long>(summary.records), data.positions.size(), 100.0 * repeated,
        summary.mostSeen, escape_bytes(out).c_str());
    return 0;
  }
  model::Weights weights;
  learn::Positions positions;
  learn::CheckSummary summary;
  std::string text;
  if (!read_file(weightsPath, kWeightsLimit, text, why)) {
    return refuse("cannot read the weights file " + why, 2);
  }
  if (!model::Weights::parse(text, weights, why)) {
    return refuse("'" + escape_bytes(weightsPath) + "': " + why, 1);
  }
  // The positions come before the predictions, whose lines name them by index and are checked
  // against their move counts.
  learn::Outcome read = learn::read_positions(featuresPath, positions, why);
  if (read != learn::Outcome::kRead) return refuse(why, status_of(read));
  read = learn::check_predictions(weights, positions, predictionsPath, summary, why);
  if (read != learn::Outcome::kRead) return refuse(why, status_of(read));
  // Printed before the verdict, so the differences can be seen when the check fails too.
  std::printf("%llu positions: largest difference %.3g in a value, %.3g in a move probability\n",
              static_cast<unsigned long long>(summary.positions), summary.valueError,
              summary.moveError);
  // With no position checked both differences are still 0 and would pass, so that case is refused
  // by itself. A difference equal to the tolerance passes.
  if (summary.positions == 0 || summary.valueError > tolerance || summary.moveError > tolerance) {
    return refuse(summary.positions == 0 ? "no position was checked"
                                         : "the outputs differ by more than the tolerance",
                  1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return guarded_main("bt-learn", [&] { return learn_main(argc, argv); });
}
