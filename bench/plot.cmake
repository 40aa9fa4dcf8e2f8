# The plot window's repaint time and memory with 16 lines of a million samples.
add_executable(plot_bench plot/PlotBench.cpp)
target_link_libraries(plot_bench PRIVATE mb_ui)
