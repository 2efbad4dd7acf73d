// The boot sector of INTRO.IMG, a 1.44 MB FAT12 floppy.
//
// The BIOS loads it at 0000:7C00h and jumps to it with DL = the boot drive. It
// reads the resident DOS (INTRODOS.SYS) to 0060:0000 and INTRO.COM to
// 2000:0000, from the sectors the image writer put into the load table, and
// starts the DOS with CX = the size of INTRO.COM in bytes and DL = the drive.
// The sectors are addressed with the geometry the BIOS gives for the drive
// (INT 13h AH=08h), which for a USB stick booted as a hard disk is not the
// floppy's of the parameter block; without an answer, the block's is used.
// A read that fails four times over says so and restarts the boot after a key.

        .code16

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
        movzbw  %dh, %ax                // DH: the last head
        inc     %ax
        mov     %ax, Heads

1:      push    $DosSegment
        pop     %es
        mov     DosSector, %ax
        mov     DosSectors, %cx
        call    ReadSectors
        push    $ProgramImageSegment
        pop     %es
        mov     ProgramSector, %ax
        mov     ProgramSectors, %cx
        call    ReadSectors

        mov     ProgramBytes, %cx
        mov     Drive, %dl
        ljmp    $DosSegment, $0

// Reads CX sectors from sector AX (counted from 0) on to ES:0000, one at a
// time (a single sector never crosses a 64 KB DMA boundary); ES moves on by
// 512 bytes a sector.
ReadSectors:
1:      push    %ax
        push    %cx
        xor     %dx, %dx
        divw    SectorsPerTrack         // AX: track, DX: sector on it
        mov     %dl, %cl
        inc     %cx                     // CL: sector from 1 (a cylinder below 256)
        xor     %dx, %dx
        divw    Heads                   // AX: cylinder, DX: head
        mov     %al, %ch
        mov     %dl, %dh
        mov     Drive, %dl
        mov     $4, %si                 // tries
2:      xor     %bx, %bx
        mov     $0x0201, %ax
        int     $0x13
        jnc     3f
        xor     %ah, %ah                // reset the drive, then try again
        int     $0x13
        dec     %si
        jnz     2b
        mov     $ReadError, %si
        jmp     Fail
3:      mov     %es, %ax
        add     $0x20, %ax
        mov     %ax, %es
        pop     %cx
        pop     %ax
        inc     %ax
        loop    1b
        ret

// Writes the zero-terminated text at DS:SI, waits for a key and boots again.
Fail:
1:      lodsb
        test    %al, %al
        jz      2f
        mov     $0x0e, %ah
        xor     %bx, %bx
        int     $0x10
        jmp     1b
2:      xor     %ah, %ah
        int     $0x16
        int     $0x19

ReadError:
        .asciz  "INTRO.IMG: the disk cannot be read. Press a key to try again.\r\n"

        .org    510
        .byte   0x55, 0xaa
