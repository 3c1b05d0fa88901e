# Makes the JUCE 8 CMake API available, from the first source that applies:
#   1. ORVEL_JUCE_DIR, a JUCE source tree (scripts/fetch-juce.sh puts one in deps/juce);
#   2. an installed JUCE 8 package;
#   3. the upstream 8.0.6 release, downloaded (machines with internet access).
set(ORVEL_JUCE_DIR "" CACHE PATH "JUCE 8 source tree to build with")

if(ORVEL_JUCE_DIR)
    if(NOT EXISTS "${ORVEL_JUCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "ORVEL_JUCE_DIR=${ORVEL_JUCE_DIR} holds no JUCE source tree")
    endif()
    message(STATUS "Orvel: JUCE from ${ORVEL_JUCE_DIR}")
    add_subdirectory("${ORVEL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    return()
endif()

find_package(JUCE 8 CONFIG QUIET)
if(JUCE_FOUND)
    message(STATUS "Orvel: installed JUCE ${JUCE_VERSION}")
    return()
endif()

message(STATUS "Orvel: downloading JUCE 8.0.6")
include(FetchContent)
FetchContent_Declare(juce
    GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
    GIT_TAG 8.0.6
    GIT_SHALLOW TRUE)
FetchContent_MakeAvailable(juce)
