// bt-report: the summary of a match from its results files, and its HTML report.
#include <cstdio>

#include "tools/referee/descriptors.h"
#include "tools/referee/report.h"
#include "tools/support/cli.h"

int main(int argc, char** argv) {
  return guarded_main("bt-report", [&] {
    // Closed standard descriptors would be taken by the files it opens.
    if (!open_standard_descriptors()) return 2;
    return report_main(argc, argv, stdout, stderr);
  });
}
