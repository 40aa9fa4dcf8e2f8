# tests of this area
mb_add_gtest(modbus_frames_test SOURCES modbus/RtuFramesTest.cpp modbus/TcpFramesTest.cpp
             LIBS mb_modbus)
mb_add_gtest(modbus_poll_test SOURCES modbus/PollCycleTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_turnaround_histogram_test SOURCES modbus/TurnaroundHistogramTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_scan_test SOURCES modbus/SlaveScanTest.cpp LIBS mb_modbus)
# The short fault soak; the long one is a benchmark.
mb_add_gtest(modbus_fault_soak_short SOURCES modbus/FaultSoakShortTest.cpp LIBS mb_modbus)
set_tests_properties(modbus_fault_soak_short PROPERTIES TIMEOUT 120)
# Every function through the port and the poll engine, against libmodbus and the simulated slave.
mb_add_gtest(modbus_functions_test SOURCES modbus/FunctionsAgainstSlavesTest.cpp
             LIBS mb_modbus mb_serial mb_sim_slave)
# The conformance check, the frame decoder, the raw send and the check's report.
mb_add_gtest(modbus_decoder_test SOURCES modbus/FrameDecoderTest.cpp
             LIBS mb_modbus mb_serial mb_sim_slave)
mb_add_gtest(modbus_check_test SOURCES modbus/SlaveCheckTest.cpp LIBS mb_modbus mb_sim_slave)
# The whole check through a pseudo-terminal takes seconds per slave; three entries run apart.
mb_add_gtest(modbus_check_slaves_test SOURCES modbus/SlaveCheckAgainstSlavesTest.cpp
             LIBS mb_modbus mb_serial mb_sim_slave)
set_tests_properties(modbus_check_slaves_test PROPERTIES
  ENVIRONMENT "GTEST_FILTER=*Simulated*:-*no_answer_at_all*")
add_test(NAME modbus_check_libmodbus_test
         COMMAND modbus_check_slaves_test --gtest_filter=CheckAgainstLibmodbus.*)
add_test(NAME modbus_check_silent_slave_test
         COMMAND modbus_check_slaves_test --gtest_filter=*no_answer_at_all*)
set_tests_properties(modbus_check_libmodbus_test modbus_check_silent_slave_test PROPERTIES
  TIMEOUT 300)
# The check and the raw send over Modbus TCP and RTU over TCP, to the simulated slave.
mb_add_gtest(modbus_check_tcp_test SOURCES modbus/SlaveCheckOverTcpTest.cpp
             LIBS mb_modbus mb_sim_slave)
mb_add_gtest(modbus_check_report_test SOURCES modbus/CheckReportTest.cpp
             LIBS mb_modbus mb_sim_slave)
# The port of either link, and polls over TCP against a far end the test plays.
mb_add_gtest(modbus_port_test SOURCES modbus/MBPortTest.cpp LIBS mb_modbus)
# Every function over Modbus TCP and RTU over TCP, against libmodbus, pymodbus, the simulated
# slave and socat bridging to a libmodbus RTU slave.
mb_add_gtest(modbus_functions_tcp_test SOURCES modbus/FunctionsOverTcpTest.cpp
             LIBS mb_modbus mb_sim_slave)
target_compile_definitions(modbus_functions_tcp_test PRIVATE
  MB_PYTHON="${MB_DEBIAN_PYTHON}"
  MB_PYMODBUS_SLAVE="${PROJECT_SOURCE_DIR}/support/PymodbusSlave.py")
set_tests_properties(modbus_poll_test modbus_scan_test PROPERTIES LABELS thread)
