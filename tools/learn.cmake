# The training data and the check of trained models (bt-learn), over the library btlearn.
add_library(btlearn STATIC learn/dataset.cpp)
target_link_libraries(btlearn PUBLIC bttools bt_breakthrough)

add_executable(bt-learn bt-learn.cpp)
target_link_libraries(bt-learn PRIVATE btlearn)
add_dependencies(bt_programs bt-learn)
