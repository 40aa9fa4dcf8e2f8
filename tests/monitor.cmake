# The monitor window through its real widgets, and the time-of-day rule on real locales.
mb_add_qtest(monitor_form_test SOURCES monitor/MonitorFormTest.cpp LIBS mb_ui)
mb_add_qtest(time_of_day_test SOURCES monitor/TimeOfDayTest.cpp LIBS mb_ui)
mb_add_qtest(monitor_log_test SOURCES monitor/MonitorLogTest.cpp LIBS mb_ui)
