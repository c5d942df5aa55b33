// Whether a file named on the command line or by the desktop can be opened as
// a document, and the one alert that lists those that could not. Used by
// main (a start prints its problems on standard error) and by
// Process::RefsReceived (the running program shows them). Any thread, except
// ReportUnopenedDocuments (the application thread).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Why the file at `path` cannot be opened as a document, in the user's
// words ("No such file or directory"); empty when it can be read. Links
// are not followed: a document is a regular file.
std::string DocumentProblem(const std::string& path);

// One alert, shown without waiting, that lists each document (path and
// reason) that could not be opened. Nothing for an empty list.
void ReportUnopenedDocuments(const std::vector<std::pair<std::string, std::string>>& problems);
