# The main window's CPU per poll with the monitor hidden and shown, and its start-up time.
add_executable(main_window_bench ui/MainWindowBench.cpp)
target_link_libraries(main_window_bench PRIVATE mb_ui mb_support_qt)
# How long the main window keeps a posted event waiting while it polls a silent or answering slave.
add_executable(event_latency_bench ui/EventLatencyBench.cpp)
target_link_libraries(event_latency_bench PRIVATE mb_ui mb_support_qt)
