/* A .COM program (INTRO.COM, and the test programs beside it): a flat image
   loaded at offset 100h of its segment, the start-up first (INTRO.COM's runs
   on into RunIntro(), which comes next). The BSS and the
   stack follow the image and take no room in the file; the start-up clears
   them. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.start))
    __start_end = .;
    KEEP(*(.text._Z8RunIntrov))
    *(.text .text.*)
  }
  /* INTRO.COM's start-up ends where RunIntro() begins (the other programs
     have no RunIntro()). */
  PROVIDE(_Z8RunIntrov = __start_end);
  ASSERT(_Z8RunIntrov == __start_end, "RunIntro() does not follow the start-up")
  /* INTRO.COM's picture in a section of its own, so that the link map says
     where the image carries it (for the picture tool's pack). */
  .rodata : { *(.rodata .rodata.*) *(intro_picture) *(intro_picture_mode) *(intro_credits) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    . = ALIGN(2);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    *(intro_bss)
    . = ALIGN(2);
    __bss_end = .;
  }
  __bss_words = (__bss_end - __bss_start) / 2;
  ASSERT(__bss_end <= 0xF000, "the program does not fit one 64 KB segment")
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.discard.*) }
}
