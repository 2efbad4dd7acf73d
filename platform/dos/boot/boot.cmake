# INTRO.IMG: a bootable 1.44 MB floppy with a boot sector and a resident DOS of
# our own and INTRO.COM (included from platform/dos/dos.cmake).
#
# add_boot_image(TARGET FILE.IMG PROGRAM_TARGET [PROGRAM_FILE]): an image that
# runs the .COM that PROGRAM_TARGET builds (PROGRAM_FILE, when it is not the
# target's own file).

set(INTRO_BOOT_DIR ${CMAKE_SOURCE_DIR}/platform/dos/boot)

add_dos_program(boot_sector BOOT.BIN ${INTRO_BOOT_DIR}/boot.ld ${INTRO_BOOT_DIR}/boot_sector.S)
add_dos_program(resident_dos INTRODOS.SYS ${INTRO_BOOT_DIR}/dos.ld ${INTRO_BOOT_DIR}/resident_dos.S)

# The image writer (make_boot_image, tools/boot/) runs on the build machine.

function(add_boot_image target file program)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${file})
  set(program_file $<TARGET_FILE:${program}>)
  if(ARGC GREATER 3)
    set(program_file ${ARGV3})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND make_boot_image $<TARGET_FILE:boot_sector> $<TARGET_FILE:resident_dos>
            ${program_file} ${output}
    DEPENDS make_boot_image boot_sector resident_dos ${program} ${program_file}
    COMMENT "Writing ${file}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

add_boot_image(intro_img INTRO.IMG intro_packed ${INTRO_COM})
