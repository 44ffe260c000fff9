# The referee (bt-referee) and its match reports (bt-report), over the library btreferee.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_library(btreferee STATIC
  referee/stats.cpp referee/schedule.cpp referee/protocol.cpp referee/records.cpp
  referee/adjudicator.cpp referee/options.cpp referee/engine_process.cpp referee/game.cpp
  referee/descriptors.cpp referee/tally.cpp referee/results.cpp referee/match.cpp referee/report.cpp
  referee/html_report.cpp referee/report_writer.cpp referee/openings.cpp)
target_link_libraries(btreferee PUBLIC bttools bt_breakthrough Threads::Threads)
target_link_libraries(btreferee PRIVATE nlohmann_json::nlohmann_json)

add_executable(bt-referee bt-referee.cpp)
target_link_libraries(bt-referee PRIVATE btreferee)
add_executable(bt-report bt-report.cpp)
target_link_libraries(bt-report PRIVATE btreferee)
add_dependencies(bt_programs bt-referee bt-report)
