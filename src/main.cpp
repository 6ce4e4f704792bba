// Kestrane: a file migration and retrieval system.
#include "app/cli.h"
#include "app/kestrane.h"

int main(int argc, char** argv) {
  int status = CliMain(argc, argv);
  if (status >= 0) return status;
  return KestraneMain(argc, argv);
}
