# The boot image's layout and its writing (for make_boot_image, the picture
# tool, the page's downloads and the fuzz target): host code, run on the build
# machine.
add_library(boot_image STATIC ${CMAKE_CURRENT_LIST_DIR}/boot_image.cpp)
target_include_directories(boot_image PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(boot_image PRIVATE intro_warnings)
