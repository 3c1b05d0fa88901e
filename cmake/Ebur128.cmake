# libebur128 1.2.6 (MIT, third_party/libebur128: ebur128.c and ebur128.h as released, from
# Debian's source package libebur128_1.2.6.orig.tar.gz, SHA-256 baa7fc29...a613) compiled in,
# so that the plug-in formats measure loudness without a library a desktop may not have, and
# orvel-render measures with the very same code. Its symbols stay inside whatever links it.
add_library(orvel_ebur128 STATIC "${CMAKE_CURRENT_LIST_DIR}/../third_party/libebur128/ebur128.c")
target_include_directories(orvel_ebur128 SYSTEM PUBLIC "${CMAKE_CURRENT_LIST_DIR}/../third_party/libebur128")
set_target_properties(orvel_ebur128 PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    C_STANDARD 99)
target_link_libraries(orvel_ebur128 PRIVATE m)
