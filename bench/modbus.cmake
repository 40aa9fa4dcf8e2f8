# benchmarks of this area
add_executable(modbus_poll_bench modbus/PollLatencyBench.cpp)
target_link_libraries(modbus_poll_bench PRIVATE mb_modbus mb_test_support)
