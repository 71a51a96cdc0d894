vdi_add_test(tst_mockserver SOURCES unit/tst_mockserver.cpp LABELS tools)
