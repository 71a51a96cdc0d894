vdi_add_test(tst_serveraddress SOURCES unit/tst_serveraddress.cpp)
vdi_add_test(tst_login SOURCES gui/tst_login.cpp TIMEOUT 240)
