// Kestrane: a file migration and retrieval system.
#include "shell/kestrane.h"

int main(int argc, char** argv) { return KestraneMain(argc, argv); }
