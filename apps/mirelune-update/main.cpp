/*
 * Hands the command line to RunProgram and returns its exit code.
 */
#include "apps/mirelune-update/program.h"

int main(int argc, char** argv) { return mirelune::cli::RunProgram(argc, argv); }
