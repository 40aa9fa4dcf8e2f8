# The registers window's rebuild, toggle and "Show as" formats with the view attached.
add_executable(registers_bench registers/RegistersBench.cpp)
target_link_libraries(registers_bench PRIVATE mb_ui)
