# KISS FFT 131.1.0 (BSD-3-Clause, third_party/kissfft: the real and complex transforms' sources
# and headers from Debian's source package kissfft_131.1.0-4.1~deb12u1, its overflow checks
# applied) compiled in: 3.5 times as fast as the framework's own transform at 8,192 points
# (bench/spectrum_bench.cpp), and no library a desktop may lack. Floats, as the spectrum takes
# them. Its symbols stay inside whatever links it.
add_library(orvel_kissfft STATIC
    "${CMAKE_CURRENT_LIST_DIR}/../third_party/kissfft/kiss_fft.c"
    "${CMAKE_CURRENT_LIST_DIR}/../third_party/kissfft/kiss_fftr.c")
target_include_directories(orvel_kissfft SYSTEM PUBLIC "${CMAKE_CURRENT_LIST_DIR}/../third_party/kissfft")
target_compile_definitions(orvel_kissfft PUBLIC kiss_fft_scalar=float)
set_target_properties(orvel_kissfft PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    C_STANDARD 99)
target_link_libraries(orvel_kissfft PRIVATE m)
