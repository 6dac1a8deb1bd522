// kexpack-docs: prints the man page or the bash completion, both made from the
// texts of kexpack --help. Run by the build; not installed.
#include <cstdio>
#include <cstring>

#include "help_text.h"
#include "kexsfx_version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "man") == 0) {
    std::fputs(manPage(KEXSFX_VERSION).c_str(), stdout);
  } else if (argc == 2 && std::strcmp(argv[1], "completion") == 0) {
    std::fputs(bashCompletion().c_str(), stdout);
  } else {
    std::fputs("Usage: kexpack-docs man|completion\n", stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
