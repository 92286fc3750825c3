// The program Gimro-Tal.
#include "app/main/singleinstance.h"

int main(int argc, char** argv) { return GtRunProgram(argc, argv); }
