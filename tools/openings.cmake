# The openings generator (bt-openings) over the library btopenings; the shipped openings file
# is installed beside the docs.
find_package(Threads REQUIRED)
add_library(btopenings STATIC openings/generator.cpp)
target_link_libraries(btopenings PUBLIC bttools bt_breakthrough Threads::Threads)

add_executable(bt-openings bt-openings.cpp)
target_link_libraries(bt-openings PRIVATE btopenings)
add_dependencies(bt_programs bt-openings)
