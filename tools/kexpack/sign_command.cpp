/*
 * Builds a shell command from a user template and runs it to sign an installer. signingCommandLine
 * replaces every {in} and {out} with a single-quoted path. signInstaller runs the line through
 * std::system, writing to path plus ".signed", and checks that the result parses as a PE image
 * with a certificate directory. Only then does it rename that file over path. Every failure
 * removes the partial output and throws std::runtime_error.
 */
#include "sign_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pe_image.h"

namespace {

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string signingCommandLine(const std::string& command, const std::string& in, const std::string& out) {
  if (command.find("{in}") == std::string::npos || command.find("{out}") == std::string::npos)
    throw std::runtime_error("the signing command needs both {in} and {out}");
  std::string line;
  for (size_t at = 0; at < command.size();) {
    // Text outside the two placeholders, other braces included, is copied as it is.
    if (command.compare(at, 4, "{in}") == 0) {
      line += shellQuoted(in);
      at += 4;
    } else if (command.compare(at, 5, "{out}") == 0) {
      line += shellQuoted(out);
      at += 5;
    } else {
      line += command[at++];
    }
  }
  return line;
}

void signInstaller(const std::string& command, const std::string& path) {
  std::string signedPath = path + ".signed";
  // A stale file from an earlier run is removed so that it cannot pass for the command's output.
  unlink(signedPath.c_str());
  std::string line = signingCommandLine(command, path, signedPath);
  // Flushing first keeps our buffered output ahead of the command's own.
  std::fflush(stdout);
  std::fflush(stderr);
  int status = std::system(line.c_str());
  auto fail = [&](const std::string& why) {
    unlink(signedPath.c_str());
    throw std::runtime_error("signing failed: " + why + "; the installer was not written");
  };
  if (status == -1) fail(std::string("cannot run the command: ") + std::strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the command ended with status " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  // The module and its headers lie within the archive's reach from the start.
  std::vector<uint8_t> head(1 << 20);
  FILE* result = std::fopen(signedPath.c_str(), "rb");
  if (!result) fail("the command wrote no {out} file");
  // Only the first 1 MiB is read; a shorter file shrinks head to the bytes actually read.
  head.resize(std::fread(head.data(), 1, head.size(), result));
  std::fclose(result);
  try {
    if (PeImage(head).directory(PE_DIR_CERTIFICATE).size == 0) fail("{out} carries no signature");
  } catch (const PeError& e) {
    fail(std::string("{out} is not an executable: ") + e.what());
  }
  // path is replaced only after every check has passed.
  if (std::rename(signedPath.c_str(), path.c_str()) != 0) fail(std::string("cannot rename: ") + std::strerror(errno));
}
