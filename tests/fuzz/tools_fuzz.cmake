# The referee's line reading.
add_executable(referee_lines_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/referee_lines_fuzz.cpp)
target_link_libraries(referee_lines_fuzz PRIVATE btreferee)
target_link_options(referee_lines_fuzz PRIVATE -fsanitize=fuzzer)
add_dependencies(fuzz_targets referee_lines_fuzz)
# The reading of results files.
add_executable(records_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/records_fuzz.cpp)
target_link_libraries(records_fuzz PRIVATE btreferee)
target_link_options(records_fuzz PRIVATE -fsanitize=fuzzer)
add_dependencies(fuzz_targets records_fuzz)
# The reading of openings files.
add_executable(openings_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/openings_fuzz.cpp)
target_link_libraries(openings_fuzz PRIVATE btopenings)
target_link_options(openings_fuzz PRIVATE -fsanitize=fuzzer)
add_dependencies(fuzz_targets openings_fuzz)
