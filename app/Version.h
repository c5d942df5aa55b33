#pragma once
// The program's version, from the build.
const char* FlipquillVersion();
