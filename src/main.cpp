/*
 * Hands the command line to runApplication and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return lorvane::runApplication(argc, argv); }
