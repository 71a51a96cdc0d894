vdi_add_test(tst_secretstore SOURCES unit/tst_secretstore.cpp)
