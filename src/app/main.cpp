// Marlocasters: the process entry. Everything happens in the program's
// start-up sequence (program.h).
#include "app/program.h"

int main(int argc, char** argv) { return marlo::app::runProgram(argc, argv); }
