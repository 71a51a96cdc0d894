set(VDI_SOURCES
    loginsettings.cpp
)
