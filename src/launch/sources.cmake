set(VDI_SOURCES
    clientprocess.h
    clientprocess.cpp
    rdpfile.cpp
)
