/* A launcher of tests/dos/launch.S: the start, the .COM it carries, the code
   that moves that program into place; then its resident part, which runs at
   offset F000h of the program's segment (above any program the linker script
   of INTRO.COM accepts) and is stored in the file after the rest. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.start))
    KEEP(*(.child))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  .resident 0xF000 : AT(LOADADDR(.text) + SIZEOF(.text)) {
    KEEP(*(.resident))
  }
  __resident_load = LOADADDR(.resident);
  __resident_size = SIZEOF(.resident);
  ASSERT(__resident_load + __resident_size <= 0xF000, "the launcher does not fit below its resident part")
  ASSERT(0xF000 + __resident_size <= 0xFF00, "the resident part reaches the stack")
  /DISCARD/ : { *(.bss .bss.*) *(COMMON) *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
