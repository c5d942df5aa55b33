# The single-note file reader (received note files and mail enclosures).
flipquill_fuzzer(fuzz_single_note single_note_fuzz.cpp ${CMAKE_SOURCE_DIR}/notes/SingleNoteFile.cpp)
target_link_libraries(fuzz_single_note PRIVATE flipquill_core)
