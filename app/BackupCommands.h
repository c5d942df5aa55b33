// The command-line ways back to earlier notes: "--backups" lists the
// generations of the notes file, "--restore N" puts generation N back as the
// notes file (the notes it replaces become a generation themselves). Both run
// before anything else and end the process; restoring refuses while
// Flipquill runs. Main thread, no application object.
#pragma once

#include <cstdio>

// Prints the generations to `out`; the exit status (0).
int ListBackups(FILE* out);

// Restores generation `number` (its text as typed on the command line);
// tells what it did on `out`, why not on `err`; the exit status (0 or 1).
int RestoreBackup(const char* number, FILE* out, FILE* err);
