mb_add_gtest(settings_tests
  SOURCES
    settings/IntegerTextTest.cpp
    settings/ValueListTest.cpp
    settings/SettingsFileTest.cpp
    settings/SettingsStoreTest.cpp
    settings/PortNamesTest.cpp
  LIBS mb_settings
)
