/* The boot sector: 512 bytes run at 0000:7C00h, the load table at offset 3Eh
   (where the image writer fills it in). */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x7C00;
  .text : { KEEP(*(.start)) }
  ASSERT(. == 0x7E00, "the boot sector is not 512 bytes")
  ASSERT(LoadTable == 0x7C3E, "the load table is not at offset 3Eh")
  /DISCARD/ : { *(.text .text.* .data .data.* .bss .bss.* .rodata .rodata.*) *(.comment) *(.note .note.*) *(.eh_frame) }
}
