# The monitor window's log: appending, memory per row and painting at a million rows.
add_executable(monitor_bench monitor/MonitorBench.cpp)
target_link_libraries(monitor_bench PRIVATE mb_ui mb_support_qt)
