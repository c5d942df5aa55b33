// An ordered list of untyped pointers that grows in blocks. It owns only its
// array, never the items. Not thread-safe: the owner guards it.
#pragma once

#include "SupportDefs.h"

class BList {
 public:
  explicit BList(int32 blockSize = 20);
  BList(const BList& other);
  BList& operator=(const BList& other);
  ~BList();

  bool AddItem(void* item);
  bool AddItem(void* item, int32 index);
  bool RemoveItem(void* item);
  void* RemoveItem(int32 index);
  void* ItemAt(int32 index) const;
  void* FirstItem() const;
  void* LastItem() const;
  int32 IndexOf(void* item) const;
  bool HasItem(void* item) const;
  int32 CountItems() const { return fCount; }
  bool IsEmpty() const { return fCount == 0; }
  void MakeEmpty();
  void** Items() const { return fItems; }

 private:
  bool Grow(int32 needed);

  void** fItems = nullptr;
  int32 fCount = 0;
  int32 fCapacity = 0;
  int32 fBlockSize;
};
