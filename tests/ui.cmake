mb_add_qtest(main_form_tests SOURCES ui/MainFormTest.cpp ui/ProgramFixture.h LIBS mb_ui)
mb_add_qtest(port_configuration_tests SOURCES ui/PortConfigurationTest.cpp ui/ProgramFixture.h LIBS mb_ui)
mb_add_qtest(poll_window_tests SOURCES ui/PollWindowTest.cpp ui/ProgramFixture.h LIBS mb_ui)
mb_add_qtest(list_choice_tests SOURCES ui/ListChoiceTest.cpp ui/ProgramFixture.h LIBS mb_ui)
mb_add_qtest(simulated_slave_window_tests
  SOURCES ui/SimulatedSlaveWindowTest.cpp ui/ProgramFixture.h LIBS mb_ui)
target_compile_definitions(simulated_slave_window_tests PRIVATE
  MB_SLAVE_PROGRAM="$<TARGET_FILE:mbtester-slave>")
add_dependencies(simulated_slave_window_tests mbtester-slave)
mb_add_qtest(scan_window_tests SOURCES ui/ScanWindowTest.cpp ui/ProgramFixture.h
  LIBS mb_ui mb_sim_slave)
