set(VDI_SOURCES
    logcapture.h
    logcapture.cpp
    modalcatcher.h
    modalcatcher.cpp
    testenv.h
    testenv.cpp
)
