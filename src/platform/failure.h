// How the platform layer reports what it cannot do itself. Declared here and
// defined above it (core/), so the file layer reports failures without knowing
// the message texts, the error codes or the user interface.
#pragma once
#include "platform/types.h"

enum class FileFailure { Open, Create, Read, Write, Seek, Close };

// A failed open or create is reported and the caller goes on.
void reportFileFailure(FileFailure kind, const char* name);
// A failed read, write, seek or close ends the process.
[[noreturn]] void stopOnFileFailure(FileFailure kind, const char* name);
// The write-error question; true when the user chose to retry.
bool askRetryFailedWrite(const char* name);
// Memory the process cannot go on without is not there.
[[noreturn]] void stopOutOfMemory();
// A broken object was called through: the process cannot go on.
[[noreturn]] void stopOnInternalFault();
