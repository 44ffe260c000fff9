# The tuner (bt-tune), over the library bttune: batches of games refereed in process by
# btreferee, or as shards through a launcher.
add_library(bttune STATIC tune/spsa.cpp tune/options.cpp tune/state.cpp tune/report.cpp
  tune/tune.cpp)
target_link_libraries(bttune PUBLIC btreferee)
target_link_libraries(bttune PRIVATE nlohmann_json::nlohmann_json)

add_executable(bt-tune bt-tune.cpp)
target_link_libraries(bt-tune PRIVATE bttune)
add_dependencies(bt_programs bt-tune)
