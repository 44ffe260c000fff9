# The tuner (bt-tune), over the library bttune: batches of games refereed in process by
# btreferee, or as shards through a launcher.
# The report's stylesheet is a file of its own, compiled in as a string with the hash its
# content security policy names.
set(tune_report_assets ${CMAKE_CURRENT_SOURCE_DIR}/tune/report/report.css)
add_custom_command(OUTPUT ${BT_GENERATED_DIR}/tune_report_assets.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${BT_GENERATED_DIR}/tune_report_assets.cpp
          -DNAMESPACE=tune_report_assets "-DNAMES=kStyle" "-DFILES=${tune_report_assets}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${tune_report_assets} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
add_library(bttune STATIC tune/spsa.cpp tune/options.cpp tune/state.cpp tune/report.cpp
  tune/batch_command.cpp tune/tune.cpp ${BT_GENERATED_DIR}/tune_report_assets.cpp)
target_link_libraries(bttune PUBLIC btreferee)
target_link_libraries(bttune PRIVATE nlohmann_json::nlohmann_json)

add_executable(bt-tune bt-tune.cpp)
target_link_libraries(bt-tune PRIVATE bttune)
add_dependencies(bt_programs bt-tune)
