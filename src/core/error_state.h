// One process-wide error state and the single fatal path.
#pragma once
#include "platform/types.h"

enum ExitCode {
  EXIT_OK = 0,
  EXIT_WARNING = 1,
  EXIT_FATAL = 2,
  EXIT_CRC = 3,
  EXIT_WRITE = 5,
  EXIT_OPEN = 6,
  EXIT_MEMORY = 8,
  EXIT_CREATE = 9,
  EXIT_USER_BREAK = 255,
};

struct ErrorState {
  int code;
};
extern ErrorState errorState;

void setErrorCode(int code);
// closeAll (created, unfinished files are deleted), the UI's finish, then exit.
[[noreturn]] void stopWithCode(int code);
void checkUserBreak();

// Engine reports of a name that cannot be opened or created; the run goes on.
void reportOpenError(const char* archiveName, const char* name);
void reportCreateError(const char* archiveName, const char* name);

// String-table text with id, translated, in one of 8 rotating 256-byte buffers.
const char* loadText(int id);

// Message ids of the string table.
enum MessageId {
  MSG_CHOOSE_FOLDER = 100,
  MSG_EXTRACTING = 101,
  MSG_SKIPPING = 102,
  MSG_UNEXPECTED_END = 103,
  MSG_HEADER_DAMAGED = 104,
  MSG_COMMENT_HEADER_DAMAGED = 105,
  MSG_COMMENT_DAMAGED = 106,
  MSG_NO_MEMORY = 107,
  MSG_UNKNOWN_METHOD = 108,
  MSG_CANNOT_OPEN = 109,
  MSG_CANNOT_CREATE = 110,
  MSG_CANNOT_CREATE_FOLDER = 111,
  MSG_ENCRYPTED_CRC = 112,
  MSG_CRC = 113,
  MSG_PACKED_CRC = 114,
  MSG_WRONG_PASSWORD = 115,
  MSG_WRITE_ERROR = 116,
  MSG_READ_ERROR = 117,
  MSG_CLOSE_ERROR = 118,
  MSG_VOLUME_MISSING = 119,
  MSG_BAD_ARCHIVE = 120,
  MSG_EXTRACTING_FROM = 121,
  MSG_NEXT_VOLUME = 123,
  MSG_MAIN_HEADER_DAMAGED = 124,
  MSG_CLOSE = 125,
  MSG_ERROR_CAPTION = 126,
  MSG_ERROR_SUMMARY = 127,
  MSG_BYTES = 128,
  MSG_MODIFIED = 129,
  MSG_FOLDER_NO_ACCESS = 130,
  MSG_CREATE_SUMMARY = 131,
  MSG_DAMAGED_SUMMARY = 132,
  MSG_ALL_FILES = 133,
  MSG_INTRO_FIRST = 150,
  MSG_INTRO_LAST = 155,
  // Referenced but without text in the string table: only the code shows.
  MSG_SEEK_ERROR = 516,
  MSG_NOTHING_EXTRACTED = 835,
  MSG_SECURITY_FAILED = 996,
  MSG_DEVICE = 1030,
  MSG_INVALID_NAME = 1110,
  MSG_SUBDATA_HEADER = 1135,
  MSG_SUBDATA_METHOD = 1136,
  MSG_SUBDATA_CRC = 1137,
};
