set(VDI_SOURCES
    catalog.h
    catalog.cpp
    language.cpp
)
