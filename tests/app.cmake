mb_add_gtest(command_line_tests SOURCES app/CommandLineTest.cpp LIBS mb_command_line)
mb_add_qtest(program_icon_tests SOURCES app/ProgramIconTest.cpp LIBS mb_ui)
# The real program, driven from outside on a virtual X server; in the sanitizer build this is
# the run that shows the whole program ends clean, leaks included.
add_executable(mbtester_smoke app/MbtesterSmoke.cpp)
target_link_libraries(mbtester_smoke PRIVATE mb_support)
add_test(NAME mbtester_smoke
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:mbtester_smoke> $<TARGET_FILE:mbtester>
          ${CMAKE_CURRENT_SOURCE_DIR}/app/lsan.supp)
set_tests_properties(mbtester_smoke PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED font_cache
  ENVIRONMENT "${MB_FONTS_liberation}")
