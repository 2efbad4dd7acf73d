# The boot image's writer (make_boot_image) and its library (boot_image, for
# the fuzz target too): host programs, on the build machine, with the shared
# output files, signals, standard streams and messages. Included by the DOS
# build, which writes the images with it, by the Linux build, and by the page's
# (the library alone).
add_library(boot_image STATIC ${CMAKE_CURRENT_LIST_DIR}/boot_image.cpp)
target_include_directories(boot_image PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(boot_image PRIVATE intro_warnings)
# The page's build takes only the library (its downloads are written with it).
if(NOT EMSCRIPTEN)
  add_executable(make_boot_image ${CMAKE_CURRENT_LIST_DIR}/make_boot_image.cpp)
  target_link_libraries(make_boot_image PRIVATE boot_image files intro_warnings)
endif()
