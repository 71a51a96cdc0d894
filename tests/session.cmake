vdi_add_test(tst_serveraddress SOURCES unit/tst_serveraddress.cpp)
