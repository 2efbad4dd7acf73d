// CROSSING.BIN: a boot sector that tries INT 13h reads a real floppy disk
// controller or its DMA could not do, and says on port E9h what the BIOS
// answered; the test of STRICT.ROM (tests/dos/strict_disk.S) boots it from a
// 1.44 MB floppy image, with and without that ROM:
//   CROSSING track: ...    2 sectors from the last of track 0 (sector 18)
//   CROSSING 64k: ...      1 sector into 0FF0:0000, across 10000h
//   CROSSING whole: ...    the 18 sectors of track 0 into 1000:0000
//   CROSSING 42h-64k: ...  AH=42h: 1 sector into 0FF0:0000
// each "read" or "refused AH=NN", then "CROSSING done"; then it halts.

        .code16

        .section .start, "ax"
        .globl  _start
_start:
        jmp     Start
        .org    0x3e
        .globl  LoadTable
LoadTable:                              // (where boot.ld wants one)

Start:
        cli
        xor     %ax, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     $0x7c00, %sp
        sti
        cld
        mov     %dl, Drive

        push    $0x1000
        pop     %es
        mov     $0x0202, %ax
        mov     $0x0012, %cx            // cylinder 0, sector 18
        mov     $TrackText, %si
        call    ReadChs
        push    $0x0ff0
        pop     %es
        mov     $0x0201, %ax
        mov     $0x0001, %cx
        mov     $BoundaryText, %si
        call    ReadChs
        push    $0x1000
        pop     %es
        mov     $0x0212, %ax
        mov     $0x0001, %cx
        mov     $WholeText, %si
        call    ReadChs

        mov     $Packet, %si            // DS:SI
        mov     $0x42, %ah
        mov     Drive, %dl
        int     $0x13
        mov     $ExtendedText, %si
        call    Report

        mov     $DoneText, %si
        call    PutText
        cli
1:      hlt
        jmp     1b

// AX, CX as for AH=02h, head 0, into ES:0000; SI: the case's name.
ReadChs:
        xor     %bx, %bx
        xor     %dh, %dh
        mov     Drive, %dl
        int     $0x13
        // falls through
// The case's name (SI), then "read" or "refused AH=NN" after the call.
Report:
        pushf
        push    %ax
        call    PutText
        pop     %ax
        popf
        mov     $ReadText, %si
        jnc     1f
        mov     $RefusedText, %si
        call    PutText
        mov     %ah, %al
        call    PutHex8
        mov     $LineEnd, %si
1:      jmp     PutText

#include "debug_port.inc"

Packet:
        .byte   0x10, 0
        .word   1                       // a sector
        .word   0, 0x0ff0               // to 0FF0:0000
        .quad   0                       // sector 0
Drive:  .byte   0
TrackText:      .asciz  "CROSSING track: "
BoundaryText:   .asciz  "CROSSING 64k: "
WholeText:      .asciz  "CROSSING whole: "
ExtendedText:   .asciz  "CROSSING 42h-64k: "
ReadText:       .asciz  "read\n"
RefusedText:    .asciz  "refused AH="
LineEnd:        .asciz  "\n"
DoneText:       .asciz  "CROSSING done\n"

        .org    510
        .byte   0x55, 0xaa
