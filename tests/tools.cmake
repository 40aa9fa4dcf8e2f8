# The simulated slave: its serving core in-process, and the program itself.
mb_add_gtest(slave_tests
  SOURCES tools/slave/SimSlaveTest.cpp tools/slave/SimSlaveTcpTest.cpp tools/slave/SlaveLinkTest.cpp
  LIBS mb_sim_slave mb_serial mb_modbus)

mb_add_gtest(slave_program_tests SOURCES tools/slave/SlaveProgramTest.cpp LIBS mb_serial mb_modbus)
target_compile_definitions(slave_program_tests PRIVATE
  MB_SLAVE_PROGRAM="$<TARGET_FILE:mbtester-slave>")
add_dependencies(slave_program_tests mbtester-slave)
