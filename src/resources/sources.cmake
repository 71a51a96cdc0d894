set(VDI_SOURCES
    resources.qrc
)
