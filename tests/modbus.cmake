# tests of this area
mb_add_gtest(modbus_frames_test SOURCES modbus/RtuFramesTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_poll_test SOURCES modbus/PollCycleTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_turnaround_histogram_test SOURCES modbus/TurnaroundHistogramTest.cpp LIBS mb_modbus)
mb_add_gtest(modbus_scan_test SOURCES modbus/SlaveScanTest.cpp LIBS mb_modbus)
# The short fault soak; the long one is a benchmark.
mb_add_gtest(modbus_fault_soak_short SOURCES modbus/FaultSoakShortTest.cpp LIBS mb_modbus)
set_tests_properties(modbus_fault_soak_short PROPERTIES TIMEOUT 120)
set_tests_properties(modbus_poll_test modbus_scan_test PROPERTIES LABELS thread)
