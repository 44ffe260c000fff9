// bt-report: the summary of a match from its results files, and its HTML report.
#include <cstdio>

#include "tools/referee/report.h"

int main(int argc, char** argv) { return report_main(argc, argv, stdout, stderr); }
