// Following an archive across volumes.
#pragma once
#include "core/engine_ui.h"

class ArchiveReader;
class DataIo;

// Closes the current volume and opens the next; false when it is missing.
bool switchVolume(ArchiveReader* reader, DataIo* dataIo, ExtractCommand command);
