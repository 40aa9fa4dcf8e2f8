# Poll latency against a libmodbus slave and mbpoll, and the fault soak.
add_executable(modbus_poll_bench modbus/PollLatencyBench.cpp)
target_link_libraries(modbus_poll_bench PRIVATE mb_modbus mb_test_support)

add_executable(modbus_fault_soak modbus/FaultSoak.cpp)
target_link_libraries(modbus_fault_soak PRIVATE mb_modbus mb_test_support)
# The short soak runs with the suite; the long one (no argument: 10^5 polls) by hand.
add_test(NAME modbus_fault_soak_short COMMAND modbus_fault_soak 2000)
set_tests_properties(modbus_fault_soak_short PROPERTIES TIMEOUT 120)

# The largest polls of 01 and 16: 2000 coils read and shown, 123 registers written.
add_executable(modbus_functions_bench modbus/FunctionsBench.cpp)
target_link_libraries(modbus_functions_bench PRIVATE mb_modbus mb_ui mb_test_support)
