# The sparring engine (bt-baseline), over the library btbaseline: an engine like the client,
# not part of the referee.
add_library(btbaseline STATIC baseline/engine.cpp)
target_link_libraries(btbaseline PUBLIC bttools bt_breakthrough)

add_executable(bt-baseline bt-baseline.cpp)
target_link_libraries(bt-baseline PRIVATE btbaseline)
add_dependencies(bt_programs bt-baseline)
