// Cuts a finished archive (or installer) into volumes of at most a given size:
// every volume starts with the marker and the main header, an entry whose data
// does not fit goes on in the next volume, and every volume but the last ends
// with an end block that says so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class VolumeNaming { Parts, Extensions };

// The names of the volumes of OUT: OUT's name with ".part1" before its
// extension, then the next names the reader derives (name.part2.kex, ...); or
// OUT itself, then name.k00, name.k01, ...
std::string firstVolumeName(const std::string& out, VolumeNaming naming);

// Writes the volumes of the archive at source (anything in front of its marker,
// an installer module, stays in the first volume) and returns their names.
// Throws std::runtime_error when a volume cannot hold a block header.
std::vector<std::string> splitIntoVolumes(const std::string& source, const std::string& firstName,
                                          uint64_t volumeSize, VolumeNaming naming);
