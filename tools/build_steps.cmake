# The programs the builds themselves run, in every build: the step that embeds
# the picture, and (outside the page's build) the packer's command line
# pack_com and the boot image's writer make_boot_image.
add_executable(embed_picture ${CMAKE_CURRENT_LIST_DIR}/picture/embed_picture.cpp)
target_include_directories(embed_picture PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(embed_picture PRIVATE binary_text intro_warnings)
if(EMSCRIPTEN)
  # In the web build the step runs under node (the toolchain's emulator for
  # the programs it builds), on the real files.
  target_link_options(embed_picture PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sSINGLE_FILE=1)
else()
  add_executable(pack_com ${CMAKE_CURRENT_LIST_DIR}/pack/pack_main.cpp)
  target_link_libraries(pack_com PRIVATE intro_pack binary_text files intro_warnings)
  add_executable(make_boot_image ${CMAKE_CURRENT_LIST_DIR}/boot/make_boot_image.cpp)
  target_link_libraries(make_boot_image PRIVATE boot_image files intro_warnings)
endif()
