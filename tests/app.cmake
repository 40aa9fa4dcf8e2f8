mb_add_gtest(command_line_tests SOURCES app/CommandLineTest.cpp LIBS mb_command_line)
mb_add_qtest(program_icon_tests SOURCES app/ProgramIconTest.cpp LIBS mb_ui)
