// The PPM model's heap: a text area growing up from the start and 12-byte
// units handed out from the top, with one free list per size class.
// Records in the heap refer to each other by 32-bit offsets from its start, so
// a unit is 12 bytes on every build: when the heap runs out, and so when the
// model restarts, depends on that size.
#pragma once
#include "platform/types.h"

class PpmAllocator {
 public:
  enum {
    UNIT_SIZE = 12,
    INDEX_COUNT = 38,
    // The largest size class, in units.
    MAX_UNITS = 128,
  };

  byte* heap;         // offset 0; owned
  uint32 heapSize;    // bytes of the layout; the units area ends here
  uint32 text;        // next byte of the text area
  uint32 unitsStart;  // start of the units area (moves down into free text)
  uint32 loUnit, hiUnit;  // the untouched gap between the two unit ends
  uint32 glueCount;
  uint32 freeList[INDEX_COUNT];
  byte indexToUnits[INDEX_COUNT];
  byte unitsToIndex[MAX_UNITS];

  void construct();
  // Makes the heap `size` bytes; false when the memory cannot be had.
  bool allocate(uint32 size);
  void release();
  // The empty layout: text at the start, the top 7/8 of the heap for units.
  void reset();

  template <class T>
  T* at(uint32 offset) const {
    return (T*)(heap + offset);
  }
  uint32 offsetOf(const void* p) const { return (uint32)((const byte*)p - heap); }

  // Offsets of fresh blocks, 0 when the heap is exhausted.
  uint32 allocUnits(uint32 index);
  uint32 allocContext();
  // Moves a block of `units` units to the next size class up when that is a
  // different class; returns the (possibly new) offset, 0 when exhausted.
  uint32 expandUnits(uint32 block, uint32 units);
  uint32 shrinkUnits(uint32 block, uint32 oldUnits, uint32 newUnits);
  void freeUnits(uint32 block, uint32 units) { insertNode(block, indexOf(units)); }

  uint32 indexOf(uint32 units) const { return unitsToIndex[units - 1]; }

 private:
  void insertNode(uint32 block, uint32 index);
  uint32 removeNode(uint32 index);
  void splitBlock(uint32 block, uint32 oldIndex, uint32 newIndex);
  uint32 allocUnitsRare(uint32 index);
  void glueFreeBlocks();
};
