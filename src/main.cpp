/*
 * Hands the process arguments to app_main and returns its result as the exit status.
 */
#include "shell/app.h"

int main(int argc, char** argv) { return tarvo::app_main(argc, argv); }
