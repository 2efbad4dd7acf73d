// DUMP.COM: the head of the images the unpacking tests pack (unpack_check
// appends data to it and sets its size). Run, it writes UNPACK.DAT: what it
// found at its entry, then its own image, and ends with exit code 0 (1 when a
// DOS call failed).
//
// UNPACK.DAT: the 50 bytes from its stack pointer after it pushed, at entry,
// the flags (32 bits), every general register (32 bits, PUSHAD's order) and
// DS, ES, SS, FS, GS and CS, with the word DOS left at the top of the stack
// above them; then the PSP as it was at entry (256 bytes); then the image
// from 100h (the size at 102h).

        .code16
        .section .start, "ax"
        .globl  _start
_start:
        jmp     1f
ImageBytes:
        .word   0                       // set by unpack_check
1:      pushfl
        pushal
        push    %ds
        push    %es
        push    %ss
        push    %fs
        push    %gs
        push    %cs
        cld
        mov     $0x100, %di             // the PSP, copied above the image
        add     ImageBytes, %di
        mov     %di, %bp
        xor     %si, %si
        mov     $128, %cx
        rep movsw

        mov     $0x3c00, %ax
        xor     %cx, %cx
        mov     $FileName, %dx
        int     $0x21
        jc      3f
        mov     %ax, %bx
        mov     %sp, %dx
        mov     $50, %cx
        call    2f
        mov     %bp, %dx
        mov     $256, %cx
        call    2f
        mov     $0x100, %dx
        mov     ImageBytes, %cx
        call    2f
        mov     $0x3e, %ah
        int     $0x21
        jc      3f
        mov     $0x4c00, %ax
        int     $0x21

2:      mov     $0x40, %ah              // BX the file, DS:DX the bytes, CX their count
        int     $0x21
        jc      3f
        cmp     %cx, %ax
        jne     3f
        ret
3:      mov     $0x4c01, %ax
        int     $0x21

FileName:
        .asciz  "UNPACK.DAT"
