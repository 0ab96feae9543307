/*
 * Hands the process arguments to RunProgram and returns its exit code.
 */
#include "apps/hrvpack/program.h"

int main(int argc, char** argv) { return mirelune::hrvpack::RunProgram(argc, argv); }
