vdi_add_test(tst_statusdisplay SOURCES unit/tst_statusdisplay.cpp)
