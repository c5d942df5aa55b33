/*
 * Keeps pointers in one contiguous array, of which the first fCount slots are in use and fCapacity
 * are allocated. Insertions and copies go through Grow before they write, and removal closes the
 * gap so the order holds. Lookup compares pointer values, not what they point to.
 */
#include "List.h"

#include <cstdlib>
#include <cstring>

BList::BList(int32 blockSize) : fBlockSize(blockSize > 0 ? blockSize : 20) {}

BList::BList(const BList& other) : fBlockSize(other.fBlockSize) { *this = other; }

BList& BList::operator=(const BList& other) {
  if (this == &other) return *this;
  MakeEmpty();
  // If the array cannot grow, the list stays empty. The block size is not taken over by
  // assignment.
  if (other.fCount > 0 && Grow(other.fCount)) {
    std::memcpy(fItems, other.fItems, sizeof(void*) * size_t(other.fCount));
    fCount = other.fCount;
  }
  return *this;
}

BList::~BList() { std::free(fItems); }

bool BList::Grow(int32 needed) {
  if (needed <= fCapacity) return true;
  // Rounds up to whole blocks: with a block size of 20, needing 21 slots allocates 40.
  int32 capacity = ((needed + fBlockSize - 1) / fBlockSize) * fBlockSize;
  void** items = static_cast<void**>(std::realloc(fItems, sizeof(void*) * size_t(capacity)));
  // A failed realloc leaves the old array valid, so the list is unchanged.
  if (items == nullptr) return false;
  fItems = items;
  fCapacity = capacity;
  return true;
}

bool BList::AddItem(void* item) { return AddItem(item, fCount); }

bool BList::AddItem(void* item, int32 index) {
  // An index equal to fCount appends.
  if (index < 0 || index > fCount || !Grow(fCount + 1)) return false;
  std::memmove(fItems + index + 1, fItems + index, sizeof(void*) * size_t(fCount - index));
  fItems[index] = item;
  fCount++;
  return true;
}

bool BList::RemoveItem(void* item) {
  int32 index = IndexOf(item);
  if (index < 0) return false;
  // Removes only the first match; later duplicates stay.
  RemoveItem(index);
  return true;
}

void* BList::RemoveItem(int32 index) {
  if (index < 0 || index >= fCount) return nullptr;
  void* item = fItems[index];
  std::memmove(fItems + index, fItems + index + 1, sizeof(void*) * size_t(fCount - index - 1));
  fCount--;
  return item;
}

void* BList::ItemAt(int32 index) const {
  return (index >= 0 && index < fCount) ? fItems[index] : nullptr;
}

void* BList::FirstItem() const { return ItemAt(0); }
void* BList::LastItem() const { return ItemAt(fCount - 1); }

int32 BList::IndexOf(void* item) const {
  for (int32 i = 0; i < fCount; i++)
    if (fItems[i] == item) return i;
  return -1;
}

bool BList::HasItem(void* item) const { return IndexOf(item) >= 0; }

// Keeps the allocated array for reuse.
void BList::MakeEmpty() { fCount = 0; }
