# The registers and statistics windows, driven through their real widgets.
mb_add_qtest(registers_form_test SOURCES registers/RegistersFormTest.cpp LIBS mb_ui)
mb_add_qtest(statistics_form_test SOURCES registers/StatisticsFormTest.cpp LIBS mb_ui)
