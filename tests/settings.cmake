mb_add_gtest(settings_tests
  SOURCES
    settings/IntegerTextTest.cpp
    settings/ValueListTest.cpp
    settings/SettingsFileTest.cpp
    settings/SettingsStoreTest.cpp
    settings/PortNamesTest.cpp
  LIBS mb_settings
)
# The port settings dialog and the two port flows, through the real windows.
mb_add_qtest(port_configuration_tests
  SOURCES settings/PortConfigurationTest.cpp ui/ProgramFixture.h LIBS mb_ui)
