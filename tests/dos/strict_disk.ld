/* STRICT.BIN (tests/dos/strict_disk.S): an option ROM of two 512-byte blocks,
   run wherever the BIOS puts it (its code uses no absolute addresses of its
   own but through CS). */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0;
  .text : { KEEP(*(.start)) }
  ASSERT(. == 1024, "the option ROM is not two 512-byte blocks")
  /DISCARD/ : { *(.text .text.* .data .data.* .bss .bss.* .rodata .rodata.*) *(.comment) *(.note .note.*) *(.eh_frame) }
}
