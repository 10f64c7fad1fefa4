// The program's entry.

#include "StartUp.h"

int main(int argc, char** argv) { return StartProgram(argc, argv); }
