# The notes-file reader. The reader is built instrumented; what it stands on
# comes from the program's libraries.
flipquill_fuzzer(fuzz_notes_file notes_file_fuzz.cpp ${CMAKE_SOURCE_DIR}/notes/NotesFile.cpp)
target_link_libraries(fuzz_notes_file PRIVATE flipquill_core)
