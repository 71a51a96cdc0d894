set(VDI_SOURCES
    logcapture.h
    logcapture.cpp
    modalcatcher.h
    modalcatcher.cpp
    testenv.h
    testenv.cpp
    loginflow.h
    loginflow.cpp
)
list(APPEND VDI_SOURCES mockfixture.h)
list(APPEND VDI_SOURCES mockfixture.cpp)
