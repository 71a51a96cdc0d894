vdi_add_test(tst_statusdisplay SOURCES unit/tst_statusdisplay.cpp)
if(TARGET vdi-mock)
    vdi_add_test(tst_vms SOURCES gui/tst_vms.cpp TIMEOUT 300)
endif()
