#include "unpack/ppm_allocator.h"

#include "platform/text.h"

namespace {

// A free block while free blocks are glued: a zero stamp tells it from a used
// unit, whose first 16 bits (a symbol count, or a symbol with a non-zero
// frequency) are never zero.
struct __attribute__((may_alias)) FreeNode {
  uint16 stamp;
  uint16 units;
  uint32 next, prev;
};

}  // namespace

void PpmAllocator::construct() {
  heap = 0;
  heapSize = 0;
  // Size classes: 1-4 units in steps of 1, then steps of 2, 3 and 4 up to 128.
  uint32 k = 0;
  for (uint32 i = 0; i < INDEX_COUNT; i++) {
    uint32 step = i >= 12 ? 4 : (i >> 2) + 1;
    for (; step > 0; step--) unitsToIndex[k++] = (byte)i;
    indexToUnits[i] = (byte)k;
  }
}

bool PpmAllocator::allocate(uint32 size) {
  if (heap != 0 && heapSize == size) return true;
  release();
  // One spare unit behind the layout holds the list head while blocks are glued.
  heap = (byte*)memAlloc((size_t)size + UNIT_SIZE);
  if (heap == 0) return false;
  heapSize = size;
  return true;
}

void PpmAllocator::release() {
  memFree(heap);
  heap = 0;
  heapSize = 0;
}

void PpmAllocator::reset() {
  fillBytes(freeList, 0, sizeof(freeList));
  text = 0;
  hiUnit = heapSize;
  loUnit = unitsStart = hiUnit - heapSize / 8 / UNIT_SIZE * 7 * UNIT_SIZE;
  glueCount = 0;
}

void PpmAllocator::insertNode(uint32 block, uint32 index) {
  *at<uint32>(block) = freeList[index];
  freeList[index] = block;
}

uint32 PpmAllocator::removeNode(uint32 index) {
  uint32 block = freeList[index];
  freeList[index] = *at<uint32>(block);
  return block;
}

// Frees the tail of a block cut down from class oldIndex to class newIndex.
void PpmAllocator::splitBlock(uint32 block, uint32 oldIndex, uint32 newIndex) {
  uint32 units = indexToUnits[oldIndex] - indexToUnits[newIndex];
  block += indexToUnits[newIndex] * UNIT_SIZE;
  uint32 i = indexOf(units);
  if (indexToUnits[i] != units) {
    uint32 k = indexToUnits[--i];
    insertNode(block + k * UNIT_SIZE, units - k - 1);
  }
  insertNode(block, i);
}

// Merges neighbouring free blocks and sorts them back into the lists.
void PpmAllocator::glueFreeBlocks() {
  const uint32 head = heapSize;
  uint32 n = head;
  glueCount = 255;
  // One doubly linked list of every free block, the last taken first.
  for (uint32 i = 0; i < INDEX_COUNT; i++) {
    uint16 units = indexToUnits[i];
    uint32 next = freeList[i];
    freeList[i] = 0;
    while (next != 0) {
      FreeNode* node = at<FreeNode>(next);
      uint32 following = *at<uint32>(next);
      node->next = n;
      at<FreeNode>(n)->prev = next;
      n = next;
      next = following;
      node->stamp = 0;
      node->units = units;
    }
  }
  at<FreeNode>(head)->stamp = 1;
  at<FreeNode>(head)->next = n;
  at<FreeNode>(n)->prev = head;
  if (loUnit != hiUnit) at<FreeNode>(loUnit)->stamp = 1;

  while (n != head) {
    FreeNode* node = at<FreeNode>(n);
    uint32 units = node->units;
    for (;;) {
      FreeNode* neighbour = at<FreeNode>(n + units * UNIT_SIZE);
      units += neighbour->units;
      if (neighbour->stamp != 0 || units >= 0x10000) break;
      at<FreeNode>(neighbour->prev)->next = neighbour->next;
      at<FreeNode>(neighbour->next)->prev = neighbour->prev;
      node->units = (uint16)units;
    }
    n = node->next;
  }

  for (n = at<FreeNode>(head)->next; n != head;) {
    FreeNode* node = at<FreeNode>(n);
    uint32 next = node->next;
    uint32 block = n;
    uint32 units = node->units;
    for (; units > MAX_UNITS; units -= MAX_UNITS, block += MAX_UNITS * UNIT_SIZE) insertNode(block, INDEX_COUNT - 1);
    uint32 i = indexOf(units);
    if (indexToUnits[i] != units) {
      uint32 k = indexToUnits[--i];
      insertNode(block + k * UNIT_SIZE, units - k - 1);
    }
    insertNode(block, i);
    n = next;
  }
}

uint32 PpmAllocator::allocUnitsRare(uint32 index) {
  if (glueCount == 0) {
    glueFreeBlocks();
    if (freeList[index] != 0) return removeNode(index);
  }
  uint32 i = index;
  do {
    if (++i == INDEX_COUNT) {
      // Last resort: units taken from the free end of the text area.
      uint32 bytes = indexToUnits[index] * UNIT_SIZE;
      glueCount--;
      if (unitsStart - text <= bytes) return 0;
      unitsStart -= bytes;
      return unitsStart;
    }
  } while (freeList[i] == 0);
  uint32 block = removeNode(i);
  splitBlock(block, i, index);
  return block;
}

uint32 PpmAllocator::allocUnits(uint32 index) {
  if (freeList[index] != 0) return removeNode(index);
  uint32 bytes = indexToUnits[index] * UNIT_SIZE;
  if (bytes <= hiUnit - loUnit) {
    uint32 block = loUnit;
    loUnit += bytes;
    return block;
  }
  return allocUnitsRare(index);
}

uint32 PpmAllocator::allocContext() {
  if (hiUnit != loUnit) return hiUnit -= UNIT_SIZE;
  if (freeList[0] != 0) return removeNode(0);
  return allocUnitsRare(0);
}

uint32 PpmAllocator::expandUnits(uint32 block, uint32 units) {
  uint32 i0 = indexOf(units), i1 = indexOf(units + 1);
  if (i0 == i1) return block;
  uint32 moved = allocUnits(i1);
  if (moved != 0) {
    copyBytes(heap + moved, heap + block, units * UNIT_SIZE);
    insertNode(block, i0);
  }
  return moved;
}

uint32 PpmAllocator::shrinkUnits(uint32 block, uint32 oldUnits, uint32 newUnits) {
  uint32 i0 = indexOf(oldUnits), i1 = indexOf(newUnits);
  if (i0 == i1) return block;
  if (freeList[i1] != 0) {
    uint32 moved = removeNode(i1);
    copyBytes(heap + moved, heap + block, newUnits * UNIT_SIZE);
    insertNode(block, i0);
    return moved;
  }
  splitBlock(block, i0, i1);
  return block;
}
