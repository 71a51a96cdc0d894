set(VDI_SOURCES
    vmlist.cpp
)
