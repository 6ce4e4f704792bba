// Kestrane: a file migration and retrieval system.
#include "app/kestrane.h"

int main(int argc, char** argv) { return KestraneMain(argc, argv); }
