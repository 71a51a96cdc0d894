vdi_add_test(tst_secretstore SOURCES unit/tst_secretstore.cpp)
vdi_add_test(tst_settings SOURCES gui/tst_settings.cpp)
