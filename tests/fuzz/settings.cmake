# The settings loader and what start-up reads from the record.
flipquill_fuzzer(fuzz_settings settings_fuzz.cpp ${CMAKE_SOURCE_DIR}/settings/EPrefs.cpp
  ${CMAKE_SOURCE_DIR}/settings/ProcessStruct.cpp)
target_link_libraries(fuzz_settings PRIVATE flipquill_core)
