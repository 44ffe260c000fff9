# Self-play and analysis: the logic in btdrivers, two thin programs over it.
add_library(btdrivers STATIC drivers/drivers.cpp)
target_link_libraries(btdrivers PUBLIC bttools)

add_executable(bt-selfplay bt-selfplay.cpp)
target_link_libraries(bt-selfplay PRIVATE btdrivers)
add_executable(bt-analyze bt-analyze.cpp)
target_link_libraries(bt-analyze PRIVATE btdrivers)
add_dependencies(bt_programs bt-selfplay bt-analyze)
