// The boot sector of INTRO.IMG, a 1.44 MB FAT12 floppy.
//
// The BIOS loads it at 0000:7C00h and jumps to it with DL = the boot drive. It
// reads the resident DOS (INTRODOS.SYS) to 0060:0000 and INTRO.COM to
// 2000:0000, from the sectors the image writer put into the load table, and
// starts the DOS with CX = the size of INTRO.COM in bytes and DL = the drive.
// Where the BIOS has the INT 13h extensions (AH=41h says so), the sectors are
// read by their numbers (AH=42h): a BIOS that boots a USB stick as a hard disk
// may give it a translated geometry under which a computed cylinder, head and
// sector is another sector. Otherwise they are read by cylinder, head and
// sector (AH=02h), with the geometry the BIOS gives for the drive (AH=08h), or
// without an answer the parameter block's. Each read stays within one track and
// one 64 KB block. What was read must add up to the checksum the image writer
// put into the load table; if it does not, or a read fails four times over, a
// line says so and a key restarts the boot.

        .code16
        .arch   i8086                   // runs on any PC

        .set    DosSegment, 0x0060
        .set    ProgramImageSegment, 0x2000

        .section .start, "ax"
        .globl  _start
_start:
        jmp     Boot
        nop
        // The BIOS parameter block of a 1.44 MB floppy.
        .ascii  "INTRODOS"              // OEM name
        .word   512                     // bytes per sector
        .byte   1                       // sectors per cluster
        .word   1                       // reserved sectors (this one)
        .byte   2                       // FATs
        .word   224                     // root directory entries
        .word   2880                    // sectors
        .byte   0xf0                    // media descriptor
        .word   9                       // sectors per FAT
SectorsPerTrack:
        .word   18
Heads:
        .word   2
        .long   0                       // hidden sectors
        .long   0                       // sectors (32-bit count)
Drive:
        .byte   0
        .byte   0
        .byte   0x29                    // extended boot signature
        .long   0x1d0c1a01              // volume serial number
        .ascii  "INTRO      "           // volume label
        .ascii  "FAT12   "

// Offset 3Eh: the load table, filled in by the image writer.
        .globl  LoadTable
LoadTable:
DosSector:      .word   0
DosSectors:     .word   0
ProgramSector:  .word   0
ProgramSectors: .word   0
ProgramBytes:   .word   0
Checksum:       .word   0               // of the sectors of both, 16-bit words added

Boot:
        cli
        xor     %ax, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     $0x7c00, %sp
        sti
        cld
        mov     %dl, Drive

        mov     $0x08, %ah              // the drive's geometry
        int     $0x13
        jc      1f
        and     $0x3f, %cx              // CL bits 0-5: sectors per track
        jz      1f
        mov     %cx, SectorsPerTrack
        xor     %ax, %ax
        mov     %dh, %al                // DH: the last head
        inc     %ax
        mov     %ax, Heads
1:      mov     $0x41, %ah              // the extensions, with their disk reads?
        mov     $0x55aa, %bx
        mov     Drive, %dl
        int     $0x13
        jc      2f
        cmp     $0xaa55, %bx
        jne     2f
        test    $0x01, %cl
        jz      2f
        incb    Extended

2:      mov     $DosSegment, %ax
        mov     %ax, %es
        mov     DosSector, %ax
        mov     DosSectors, %cx
        call    ReadSectors
        mov     $ProgramImageSegment, %ax
        mov     %ax, %es
        mov     ProgramSector, %ax
        mov     ProgramSectors, %cx
        call    ReadSectors
        mov     Sum, %ax
        cmp     Checksum, %ax
        mov     $LoadError, %si
        jne     Fail

        mov     ProgramBytes, %cx
        mov     Drive, %dl
        ljmp    $DosSegment, $0

// Reads CX sectors from sector AX (counted from 0) on to ES:0000 on, adding
// their words to Sum; ES moves on by 512 bytes a sector. Each read stays
// within one track, as a floppy controller needs, so a file is read in
// several. (Nor does one cross a 64 KB boundary, which a floppy's DMA cannot:
// the DOS lies below 7C00h, the program within the 64 KB from 20000h.) A read
// that fails is tried again after a reset of the drive, four times in all.
ReadSectors:
1:      push    %cx
        push    %ax
        xor     %dx, %dx
        divw    SectorsPerTrack         // AX: track, DX: sector on it
        mov     SectorsPerTrack, %si
        sub     %dx, %si                // SI: the sectors to the end of the track,
        cmp     %cx, %si
        jbe     2f
        mov     %cx, %si                // or as many as are left to read,
2:      mov     %si, Chunk
        mov     %dl, %cl
        inc     %cx                     // CL: the sector, from 1
        xor     %dx, %dx
        divw    Heads                   // AX: cylinder, DX: head
        mov     %al, %ch
        ror     %ah                     // cylinder bits 8 and 9 (a floppy's
        ror     %ah                     // are 0) into bits 6 and 7
        or      %ah, %cl
        mov     %dl, %dh
        mov     $4, %di                 // tries
4:      mov     Drive, %dl
        mov     %sp, %bp
        cmpb    $0, Extended
        je      5f
        xor     %ax, %ax
        push    %ax                     // the disk address packet: the sector,
        push    %ax
        push    %ax
        pushw   (%bp)
        push    %es                     // where to
        push    %ax
        pushw   Chunk                   // how many
        mov     $0x10, %al              // its size
        push    %ax
        mov     %sp, %si
        mov     $0x42, %ah
        int     $0x13
        mov     %bp, %sp
        jmp     6f
5:      xor     %bx, %bx
        mov     Chunk, %al
        mov     $0x02, %ah
        int     $0x13
6:      jnc     7f
        xor     %ah, %ah                // reset the drive, then try again
        int     $0x13
        dec     %di
        jnz     4b
        mov     $ReadError, %si
        jmp     Fail
7:      mov     Chunk, %ch              // words (Chunk is below 256)
        xor     %cl, %cl
        xor     %bx, %bx
8:      mov     %es:(%bx), %ax
        add     %ax, Sum
        inc     %bx
        inc     %bx
        loop    8b
        mov     Chunk, %ax
        mov     %es, %bx
        mov     $5, %cl                 // 32 paragraphs a sector
        shl     %cl, %ax
        add     %ax, %bx
        mov     %bx, %es
        pop     %ax
        pop     %cx
        add     Chunk, %ax
        sub     Chunk, %cx
        jnz     1b
        ret

// Writes the zero-terminated text at DS:SI and the line below, waits for a key
// and boots again.
Fail:
        call    PutText
        mov     $TryAgain, %si
        call    PutText
        xor     %ah, %ah
        int     $0x16
        int     $0x19

// On the screen, and to port E9h as the DOS's lines (for emulators).
PutText:
1:      lodsb
        test    %al, %al
        jz      2f
        out     %al, $0xe9
        mov     $0x0e, %ah
        xor     %bx, %bx
        int     $0x10
        jmp     1b
2:      ret

ReadError:
        .asciz  "INTRO.IMG: the disk cannot be read."
LoadError:
        .asciz  "INTRO.IMG: what was read is not what the disk holds."
TryAgain:
        .asciz  " Press a key to try again.\r\n"

Extended:       .byte   0               // 1: INT 13h AH=42h reads by sector number
Chunk:          .word   0               // sectors of the read in progress
Sum:            .word   0

        .org    510
        .byte   0x55, 0xaa
