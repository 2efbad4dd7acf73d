# A picture put into INTRO.COM and INTRO.IMG (lib/picture_pack/picture_pack.h),
# for the picture tool's pack and the page's downloads.
add_library(picture_pack STATIC ${CMAKE_CURRENT_LIST_DIR}/picture_pack.cpp)
target_include_directories(picture_pack PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(picture_pack PUBLIC intro_pack boot_image binary_text PRIVATE intro_warnings)
