/*
 * Hands the command line to the shared application test runner and returns its result as the exit
 * code.
 */
#include "support/ApplicationTestMain.h"

int main(int argc, char** argv) { return sorvane::testing::runApplicationTests(argc, argv); }
