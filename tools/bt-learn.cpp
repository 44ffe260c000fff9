// bt-learn: the training data of the trained models from the strong engine's search records,
// and the check that a trained model gives here what the training program computed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/learn/dataset.h"

// Offers two jobs, one per run. The features job reads the record files into one data set, writes
// it as a features file and prints how much the records overlapped. The check job loads weights
// and positions, compares the model's outputs with a predictions file and judges the largest
// differences against the tolerance. Either job stops at its first failure with the reason on
// standard error and status 1.
int main(int argc, char** argv) {
  CLI::App app{
      "Turns the search records that vodovorev --strong --record writes into the feature arrays "
      "that tools/train/train.py reads, and checks a trained model's predictions."};
  setup_app(app, "bt-learn");
  // Exactly one subcommand must be given, so once parsing succeeds, anything that is not features
  // is check.
  app.require_subcommand(1);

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
  check->add_option("--tolerance", tolerance, "largest difference allowed (default 1e-4)");

  const int status = parse_command_line(app, argc, argv, stdout, stderr);
  if (status >= 0) return status;

  std::string why;
  if (features->parsed()) {
    // Shared by all the files, so a position that occurs in several of them is merged as well.
    learn::DataSet data;
    learn::ReadSummary summary;
    for (const std::string& path : records) {
      if (!learn::read_records(path, data, summary, why)) {
        std::fprintf(stderr, "bt-learn: %s\n", why.c_str());
        return 1;
      }
    }
    if (data.positions.empty()) {
      std::fprintf(stderr, "bt-learn: the records hold no position\n");
      return 1;
    }
    if (!learn::write_features(data, out, why)) {
      std::fprintf(stderr, "bt-learn: %s\n", why.c_str());
      return 1;
    }
    // The share of records that added no new position: 1000 records giving 800 positions make 1 -
    // 0.8, printed as 20.0%.
    const double repeated =
        1.0 - static_cast<double>(data.positions.size()) / static_cast<double>(summary.records);
    std::printf(
        "%llu records, %zu positions (%.1f%% of the records repeat a position; the most "
        "repeated one %u times) -> %s\n",
        static_cast<unsigned long long>(summary.records), data.positions.size(), 100.0 * repeated,
        summary.mostSeen, out.c_str());
    return 0;
  }
  model::Weights weights;
  learn::Positions positions;
  learn::CheckSummary summary;
  // The order matters: the comparison needs both the weights and the positions. The chain stops at
  // the first failure, so why holds that step's message.
  if (!model::Weights::load(weightsPath, weights, why) ||
      !learn::read_positions(featuresPath, positions, why) ||
      !learn::check_predictions(weights, positions, predictionsPath, summary, why)) {
    std::fprintf(stderr, "bt-learn: %s\n", why.c_str());
    return 1;
  }
  // Printed before the verdict, so the figures are there to read when the check fails too.
  std::printf("%llu positions: largest difference %.3g in a value, %.3g in a move probability\n",
              static_cast<unsigned long long>(summary.positions), summary.valueError,
              summary.moveError);
  // Zero positions must fail by itself, as there would be no difference to exceed the tolerance. A
  // difference equal to the tolerance still passes.
  if (summary.positions == 0 || summary.valueError > tolerance || summary.moveError > tolerance) {
    std::fprintf(stderr, "bt-learn: %s\n",
                 summary.positions == 0 ? "no position was checked"
                                        : "the outputs differ by more than the tolerance");
    return 1;
  }
  return 0;
}
