# Polls over Modbus TCP beside mbpoll -m tcp on the same libmodbus slave, and over RTU over TCP.
add_executable(tcp_poll_bench tcp/TcpPollBench.cpp)
target_link_libraries(tcp_poll_bench PRIVATE mb_modbus mb_sim_slave mb_support)
