# Poll latency against a libmodbus slave and mbpoll, and the fault soak.
add_executable(modbus_poll_bench modbus/PollLatencyBench.cpp)
target_link_libraries(modbus_poll_bench PRIVATE mb_modbus mb_support)

add_executable(modbus_fault_soak modbus/FaultSoakBench.cpp)
target_link_libraries(modbus_fault_soak PRIVATE mb_support)

# The largest polls of 01 and 16: 2000 coils read and shown, 123 registers written.
add_executable(modbus_functions_bench modbus/FunctionsBench.cpp)
target_link_libraries(modbus_functions_bench PRIVATE mb_modbus mb_ui mb_support)

# A whole slave check against libmodbus and the simulated slave.
add_executable(modbus_check_bench modbus/CheckBench.cpp)
target_link_libraries(modbus_check_bench PRIVATE mb_modbus mb_support mb_sim_slave)
