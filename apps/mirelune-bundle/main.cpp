/*
 * Hands the command line to RunProgram and returns what it gives as the process's exit code.
 */
#include "apps/mirelune-bundle/program.h"

int main(int argc, char** argv) { return mirelune::bundle::RunProgram(argc, argv); }
