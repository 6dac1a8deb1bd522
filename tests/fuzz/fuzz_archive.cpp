// Arbitrary bytes as an installer: the comment as the module reads it at start,
// then extraction, in test mode or for real into a sandbox folder whose
// surroundings must stay untouched.
#include "archive_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The last byte chooses the command, so that the fuzzer can flip it.
  runArchive(data, size, size > 0 && (data[size - 1] & 1) ? COMMAND_TEST : COMMAND_EXTRACT);
  return 0;
}
