// JobSettings: what the job dialog decides for one print job — where the pages
// go (a PDF file or a CUPS printer), which pages, how many copies — and the
// helpers that give its defaults (the user's documents folder, a free file
// name). A plain value owned by the print job; the dialog edits a copy.
// Page numbers are 1-based here, as the user types them; FirstPage/LastPage
// give the 0-based indexes the program works with.
#pragma once

#include <string>

#include "SupportDefs.h"

enum class PrintDestination : int32 { PdfFile = 0, Printer = 1 };

struct JobSettings {
  static constexpr int32 kAllPages = 0x7fffffff;
  static constexpr int32 kMaxCopies = 999;

  PrintDestination destination = PrintDestination::PdfFile;
  std::string pdfPath;           // for PdfFile: where the PDF goes
  bool replaceExisting = false;  // for PdfFile: the user agreed to replace that file
  std::string printer;           // for Printer: the CUPS destination, "name" or "name/instance"
  int32 copies = 1;              // for Printer
  bool allPages = true;
  int32 fromPage = 1;  // 1-based, inclusive, when !allPages
  int32 toPage = 1;

  int32 FirstPage() const;  // 0-based
  int32 LastPage() const;   // 0-based; kAllPages when all pages

  // B_BAD_VALUE when the settings cannot make a job: no file name, no
  // printer, a page range that is empty or starts below 1, copies out of 1..kMaxCopies.
  status_t Validate() const;

  // The user's documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs when it
  // names an existing folder, else ~/Documents when it exists, else ~.
  static std::string DocumentsFolder();
  // "<documents>/<job name>.pdf", or the first free name after it.
  static std::string DefaultPdfPath(const std::string& jobName);
  // `path` when nothing is there; else "<stem> 2.pdf", "<stem> 3.pdf"... (the
  // first that is free); empty when none is free.
  static std::string FreeName(const std::string& path);
  static bool Exists(const std::string& path);
};
