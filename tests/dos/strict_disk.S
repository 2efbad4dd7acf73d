// STRICT.ROM: an option ROM for the boot tests in QEMU (-option-rom) that makes
// the BIOS disk service as strict as real hardware about what one read may be.
// QEMU's and Bochs's disks read past the end of a track and across a 64 KB
// boundary where a floppy disk controller stops at the end of the track and
// its DMA cannot cross a 64 KB boundary; a loader that relies on them boots in
// the emulators and not on a real PC.
//
// At its initialisation it puts its own handler on INT 13h. That refuses
//  - a read by cylinder, head and sector (AH=02h) whose last sector lies past
//    the end of the track, in the geometry the BIOS gives for the drive
//    (AH=08h), with AH=04h (sector not found);
//  - a read (AH=02h, or AH=42h by sector number) into a buffer that crosses a
//    64 KB boundary, with AH=09h (the BIOS's own code for it);
// each with the carry set, no sector read, and a line on port E9h:
//   STRICT INT 13h AH=02h refused: N sectors from sector S of a track of SPT
//   STRICT INT 13h AH=02h refused: N sectors to SSSS:OOOO cross 64 KB
// and passes every other call to the BIOS. It says "STRICT installed" when
// it is in place. Its last byte is left for the checksum that makes its bytes
// add up to 0 (tests/dos/run_qemu.sh puts it in).

        .code16

        .section .start, "awx"
        .globl  _start
_start:
        .byte   0x55, 0xaa
        .byte   2                       // size in 512-byte blocks
        jmp     Initialise
        .org    0x18
        .word   0                       // no PCI data structure
        .word   0                       // no expansion header

// Called far by the BIOS during its start-up, with the ROM writable.
Initialise:
        push    %ds
        push    %ax
        push    %si
        xor     %ax, %ax
        mov     %ax, %ds
        mov     0x13 * 4, %ax
        mov     %ax, %cs:OldInt13
        mov     0x13 * 4 + 2, %ax
        mov     %ax, %cs:OldInt13 + 2
        cli
        movw    $Int13, 0x13 * 4
        mov     %cs, 0x13 * 4 + 2
        sti
        push    %cs
        pop     %ds
        mov     $InstalledText, %si
        call    PutText
        pop     %si
        pop     %ax
        pop     %ds
        lret

// The caller's registers (pushed below) and its flags; below them this
// handler's own values (the ROM may be read-only once the BIOS has started).
        .set    Count, -2
        .set    BufferOffset, -4
        .set    BufferSegment, -6
        .set    Sector, -8
        .set    Track, -10
        .set    SavedBP, 0
        .set    SavedDS, 2
        .set    SavedES, 4
        .set    SavedDI, 6
        .set    SavedSI, 8
        .set    SavedDX, 10
        .set    SavedCX, 12
        .set    SavedBX, 14
        .set    SavedAX, 16
        .set    CallerFlags, 22

Int13:
        cmp     $0x02, %ah
        je      1f
        cmp     $0x42, %ah
        je      1f
        ljmp    *%cs:OldInt13
1:      push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %si
        push    %di
        push    %es
        push    %ds
        push    %bp
        mov     %sp, %bp
        sub     $10, %sp
        push    %cs
        pop     %ds
        cmp     $0x42, %ah
        jne     2f
        // AH=42h: count, offset, segment from the disk address packet.
        mov     SavedDS(%bp), %es
        mov     SavedSI(%bp), %si
        mov     %es:2(%si), %ax         // sectors
        mov     %es:4(%si), %bx         // offset
        mov     %es:6(%si), %dx         // segment
        mov     %ax, Count(%bp)
        mov     %bx, BufferOffset(%bp)
        mov     %dx, BufferSegment(%bp)
        jmp     4f
2:      xor     %ah, %ah
        mov     %ax, Count(%bp)
        mov     SavedBX(%bp), %ax
        mov     %ax, BufferOffset(%bp)
        mov     SavedES(%bp), %ax
        mov     %ax, BufferSegment(%bp)
        mov     SavedCX(%bp), %cx
        and     $0x3f, %cx
        mov     %cx, Sector(%bp)
        // The drive's sectors per track, from the BIOS (it changes ES:DI
        // and more for a floppy drive; they are put back below).
        mov     $0x08, %ah
        mov     SavedDX(%bp), %dx
        pushf
        lcall   *OldInt13
        jc      4f                      // no geometry: nothing to hold it to
        and     $0x3f, %cx
        mov     %cx, Track(%bp)
        mov     Sector(%bp), %ax
        add     Count(%bp), %ax
        dec     %ax
        cmp     %cx, %ax
        jbe     4f
        mov     $0x04, %al              // sector not found
        mov     $TrackText, %si
        jmp     Refuse
4:      // The buffer's first and last bytes in one 64 KB block?
        mov     BufferSegment(%bp), %ax
        mov     $16, %dx
        mul     %dx                     // DX:AX: the segment's address
        add     BufferOffset(%bp), %ax
        adc     $0, %dx
        mov     %dx, %bx                // BX: the block of the first byte
        mov     Count(%bp), %cx
        jcxz    5f
        shl     $9, %cx                 // bytes (a count below 128)
        dec     %cx
        add     %cx, %ax
        adc     $0, %dx
        cmp     %bx, %dx
        je      5f
        mov     $0x09, %al              // data boundary error
        mov     $BoundaryText, %si
        jmp     Refuse
5:      clc
        // Carry clear: the caller's registers back, and on to the BIOS; set:
        // back to the caller.
Leave:
        mov     %bp, %sp
        pop     %bp
        pop     %ds
        pop     %es
        pop     %di
        pop     %si
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        jc      1f
        ljmp    *%cs:OldInt13
1:      iret

// AL: the status; SI: what was wrong. Says so on port E9h and returns to the
// caller with the carry set, AH the status, no sector read.
Refuse:
        push    %ax
        push    %si
        mov     $RefusedText, %si
        call    PutText
        mov     SavedAX + 1(%bp), %al   // the caller's AH
        call    PutHex8
        mov     $RefusedText2, %si
        call    PutText
        mov     Count(%bp), %ax
        call    PutDecimal
        pop     %si
        push    %si
        call    PutText
        pop     %si
        cmp     $TrackText, %si
        jne     1f
        mov     Sector(%bp), %ax
        call    PutDecimal
        mov     $TrackText2, %si
        call    PutText
        mov     Track(%bp), %ax
        call    PutDecimal
        mov     $TrackText3, %si
        call    PutText
        jmp     2f
1:      mov     BufferSegment(%bp), %ax
        call    PutHex16
        mov     $':', %al
        out     %al, $DebugPort
        mov     BufferOffset(%bp), %ax
        call    PutHex16
        mov     $BoundaryText2, %si
        call    PutText
2:      pop     %ax
        mov     %al, SavedAX + 1(%bp)   // AH: the status
        movb    $0, SavedAX(%bp)        // AL: no sector read
        orw     $0x0001, CallerFlags(%bp)
        stc
        jmp     Leave

#include "debug_port.inc"

// Port E9h: AX in decimal.
PutDecimal:
        push    %ax
        push    %cx
        push    %dx
        mov     $10, %cx
        xor     %dx, %dx
        div     %cx
        test    %ax, %ax
        jz      1f
        call    PutDecimal
1:      mov     %dl, %al
        add     $'0', %al
        out     %al, $DebugPort
        pop     %dx
        pop     %cx
        pop     %ax
        ret

InstalledText:  .asciz  "STRICT installed\n"
RefusedText:    .asciz  "STRICT INT 13h AH="
RefusedText2:   .asciz  "h refused: "
TrackText:      .asciz  " sectors from sector "
TrackText2:     .asciz  " of a track of "
TrackText3:     .asciz  "\n"
BoundaryText:   .asciz  " sectors to "
BoundaryText2:  .asciz  " cross 64 KB\n"

        .balign 2
OldInt13:       .long   0

        .org    1023
        .byte   0                       // the checksum
