vdi_add_test(tst_launchcommand SOURCES unit/tst_launchcommand.cpp LABELS launch)
vdi_add_test(tst_bindir SOURCES unit/tst_bindir.cpp LABELS launch)
vdi_add_test(tst_rdpfile SOURCES unit/tst_rdpfile.cpp LABELS launch)
