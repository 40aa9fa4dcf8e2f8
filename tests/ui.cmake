# The windows through their real widgets, shown and active as on a desktop.
mb_add_qtest(main_form_tests SOURCES ui/MainFormTest.cpp ui/ProgramFixture.h LIBS mb_ui)
mb_add_qtest(poll_window_tests THREAD SOURCES ui/PollWindowTest.cpp ui/ProgramFixture.h
  LIBS mb_ui)
mb_add_qtest(list_choice_tests SOURCES ui/ListChoiceTest.cpp ui/ProgramFixture.h LIBS mb_ui)
mb_add_qtest(simulated_slave_window_tests
  SOURCES ui/SimulatedSlaveWindowTest.cpp ui/ProgramFixture.h LIBS mb_ui)
target_compile_definitions(simulated_slave_window_tests PRIVATE
  MB_SLAVE_PROGRAM="$<TARGET_FILE:mbtester-slave>")
add_dependencies(simulated_slave_window_tests mbtester-slave)
mb_add_qtest(scan_window_tests THREAD SOURCES ui/ScanWindowTest.cpp ui/ProgramFixture.h
  LIBS mb_ui mb_sim_slave)
# The slave check, the frame decoder and the raw send from their windows, over real ports to
# libmodbus and the simulated slave.
mb_add_qtest(check_slave_window_tests THREAD
  SOURCES ui/CheckSlaveWindowTest.cpp ui/ProgramFixture.h LIBS mb_ui mb_sim_slave)
target_compile_definitions(check_slave_window_tests PRIVATE MB_VERSION="${PROJECT_VERSION}")
mb_add_qtest(frame_tools_window_tests THREAD
  SOURCES ui/FrameToolsWindowTest.cpp ui/ProgramFixture.h LIBS mb_ui mb_sim_slave)
# The monitor window through its real widgets, and the time-of-day rule on real locales.
mb_add_qtest(monitor_form_test SOURCES ui/MonitorFormTest.cpp LIBS mb_ui)
mb_add_qtest(time_of_day_test SOURCES ui/TimeOfDayTest.cpp LIBS mb_ui)
mb_add_qtest(monitor_log_test SOURCES ui/MonitorLogTest.cpp LIBS mb_ui)
# The registers and statistics windows, driven through their real widgets.
mb_add_qtest(registers_form_test SOURCES ui/RegistersFormTest.cpp LIBS mb_ui)
mb_add_qtest(statistics_form_test SOURCES ui/StatisticsFormTest.cpp LIBS mb_ui)
# The port settings dialog and the two port flows, through the real windows.
mb_add_qtest(port_configuration_tests
  SOURCES ui/PortConfigurationTest.cpp ui/ProgramFixture.h LIBS mb_ui)
# Every window's texts whole, inside the window, with each set of faces.
mb_add_qtest(whole_texts_tests SOURCES ui/WholeTextsTest.cpp ui/WholeTexts.h ui/ProgramFixture.h
  LIBS mb_ui mb_sim_slave)
# The widget kit's room for wider faces, on a form of its own.
mb_add_qtest(fit_to_texts_tests SOURCES ui/FitToTextsTest.cpp ui/WholeTexts.h LIBS mb_kit)
# Menu bars made without decoding an image.
mb_add_qtest(deferred_icons_tests SOURCES ui/DeferredIconsTest.cpp LIBS mb_kit)
# The plot's samples, decimation and CSV, and the attempts' timeline, without a window.
mb_add_gtest(plot_series_test SOURCES ui/PlotSeriesTest.cpp ui/PlotCsvReader.h LIBS mb_plot_data)
# The plot window, fed by the registers window, through its real widgets.
mb_add_qtest(plot_form_test SOURCES ui/PlotFormTest.cpp ui/ContextMenu.h ui/PlotCsvReader.h
  LIBS mb_ui)
# The poll engine on the port worker, against the scripted port.
mb_add_gtest(poll_worker_tests SOURCES ui/PollWorkerTest.cpp LIBS mb_ui)
set_tests_properties(poll_worker_tests PROPERTIES LABELS thread)
# Every function end to end from the window, over a serial line and both TCP links.
mb_add_qtest(functions_window_tests THREAD
  SOURCES ui/FunctionsWindowTest.cpp ui/ProgramFixture.h ui/ShownResults.h LIBS mb_ui mb_sim_slave)
target_compile_definitions(functions_window_tests PRIVATE
  MB_PYTHON="${MB_DEBIAN_PYTHON}"
  MB_PYMODBUS_SLAVE="${PROJECT_SOURCE_DIR}/support/PymodbusSlave.py")
# TCP ports through the dialog and the port list: saved, refused, connecting, dropped.
mb_add_qtest(tcp_port_window_tests THREAD
  SOURCES ui/TcpPortWindowTest.cpp ui/ProgramFixture.h ui/ShownResults.h LIBS mb_ui mb_sim_slave)
