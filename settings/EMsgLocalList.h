// EMsgLocalList: the message catalog. Every text the program shows is looked
// up here by number. It is filled once at start-up from the built-in table, in
// which a language file may replace any text, and is read-only afterwards:
// every thread may call ShowMsg without a lock. The global catalog `Msg` is
// made by the application object before any window and never released.
#pragma once

#include "settings/EMsgLocal.h"

class EMsgLocalList {
 public:
  EMsgLocalList(const char* path, EMsgLocal* table);
  ~EMsgLocalList();
  EMsgLocalList(const EMsgLocalList&) = delete;
  EMsgLocalList& operator=(const EMsgLocalList&) = delete;

  // Fills the catalog from `table` and the language file at `path`: 0 when the
  // file was opened (whatever it held), -1 when not (catalog untouched).
  int LoadMsg(const char* path, EMsgLocal* table);
  void UseDefaultMsg(EMsgLocal* table);
  void InsertMsg(int id, const char* text);
  // The text of the first entry numbered `id`, or " " when there is none.
  char* ShowMsg(int id);
  int QuantityMsg();
  void ListMsg();

 private:
  EMsgLocal** fEntries = nullptr;
  int32 fCount = 0;
};

extern EMsgLocalList* Msg;
