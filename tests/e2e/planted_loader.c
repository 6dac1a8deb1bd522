// Loads each DLL named on its command line by the bare name, as a program that takes
// no care does: proof that the planted DLLs are found when nothing keeps them out.
#include <windows.h>

int main(int argc, char** argv) {
  int loaded = 0;
  for (int i = 1; i < argc; i++) loaded += LoadLibraryA(argv[i]) != 0;
  return loaded == argc - 1 ? 0 : 1;
}
