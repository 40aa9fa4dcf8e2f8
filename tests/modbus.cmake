# tests of this area
mb_add_gtest(modbus_frames_test SOURCES modbus/RtuFramesTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_poll_test SOURCES modbus/PollCycleTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_turnaround_histogram_test SOURCES modbus/TurnaroundHistogramTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_scan_test SOURCES modbus/SlaveScanTest.cpp LIBS mb_modbus)
# Every function through the port and the poll engine, against libmodbus and the simulated slave.
mb_add_gtest(modbus_functions_test SOURCES modbus/FunctionsAgainstSlavesTest.cpp
             LIBS mb_modbus mb_serial mb_sim_slave)
