vdi_add_test(tst_catalog SOURCES unit/tst_catalog.cpp)
vdi_add_test(tst_window SOURCES gui/tst_window.cpp)
