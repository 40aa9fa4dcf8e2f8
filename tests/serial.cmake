mb_add_gtest(serial_tests
  SOURCES
    serial/LineSettingsTest.cpp
    serial/LineRulesTest.cpp
    serial/LineDeviceTest.cpp
    serial/ComPortOpenTest.cpp
    serial/ComPortReadWriteTest.cpp
    serial/ComPortParamsTest.cpp
    serial/ComPortFaultTest.cpp
    serial/AdapterLatencyTest.cpp
  LIBS mb_serial
)

mb_add_gtest(serial_slave_tests
  SOURCES
    serial/RtuAgainstSlaveTest.cpp
  LIBS mb_serial mb_modbus
)
# The libmodbus slave's serving and relaying threads meet the test's here, answers backed up
# included.
set_tests_properties(serial_slave_tests PROPERTIES LABELS thread)

mb_add_gtest(serial_paced_tests
  SOURCES
    serial/PacedSlaveTest.cpp
  LIBS mb_serial mb_modbus
)
