/* The unpacker of a packed .COM file (com_stub.S): the head where DOS loads
   the file, the tail at TailBase (given with --defsym). The fields are filled
   in by the packer; here they are placeholders. */
OUTPUT_ARCH(i386)
ENTRY(HeadStart)

NeedParagraphs = 0;
MovedBytes = 0;
ImageEnd = 0;

SECTIONS
{
  .head 0x100 : { *(.head) *(.head.message) }
  .tail TailBase : { *(.tail) }
  .fields 0x8000 : { *(.fields) }
  /DISCARD/ : { *(.text) *(.data) *(.bss) *(.note .note.*) }
}
