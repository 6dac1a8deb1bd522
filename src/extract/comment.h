// The archive comment and the data of any sub-block.
#pragma once
#include "platform/text.h"

class ArchiveReader;
class File;

// True when a non-empty comment was read. narrow holds ANSI text with a
// terminator after its count; wide (optional) the same text in UTF-16.
// The reader's file position is the same afterwards.
bool getComment(ArchiveReader* reader, GrowArray<char>* narrow, GrowArray<WideChar>* wide);

// Unpacks the data of the current sub-block into memory (file null) or into file.
bool readSubData(ArchiveReader* reader, GrowArray<byte>* out, File* file);
