// The DOS program's start-up, exit, screen console and interrupt entries.
//
// INTRO.COM is loaded at offset 100h of its segment with CS = DS = ES = SS. The
// compiled program takes DS = ES = SS and a clear direction flag for granted;
// everything here keeps to that, and every entry from outside (an interrupt,
// DOS calling INT 23h) sets up again what its code relies on.
//
// All of it is 8086 code, as is the compiled program once lowered
// (tools/lower86): it runs on any PC. Every call is a 16-bit call with a
// 2-byte return address.

        .code16
        .arch   i8086

        .section .start, "ax"
        .globl  _start
_start:
        cld
        // Every variable starts at zero: clear the BSS (its end is word aligned).
        mov     $__bss_start, %di
        mov     $__bss_words, %cx
        xor     %ax, %ax
        rep stosw
        mov     $StackTop, %sp

        // The console's attribute: the one under the cursor now, without blink.
        mov     $0x08, %ah
        xor     %bx, %bx
        int     $0x10
        and     $0x7f, %ah
        mov     %ah, ConsoleAttribute

        // Ctrl-Break (INT 1Bh from the BIOS) is only noted here and acted on
        // after the next console line; a Ctrl-C that DOS notices (INT 23h) ends
        // the program at once. In this order a Ctrl-C that DOS notices during
        // one of these calls (before doing it) finds nothing changed, or finds
        // our INT 23h hook in place to undo the rest.
        mov     $0x351b, %ax
        int     $0x21
        mov     %bx, SavedBreakVector
        mov     %es, SavedBreakVector + 2
        push    %ds
        pop     %es
        mov     $0x2523, %ax
        mov     $CtrlCHook, %dx
        int     $0x21
        mov     $0x251b, %ax
        mov     $BreakHook, %dx
        int     $0x21

        // RunIntro() follows (the linker script puts it right after this
        // section); it never returns.

        // A reference to it from outside the compiled code, which keeps it
        // whole and in its own section through the link-time optimisation;
        // the linker script discards it.
        .section .discard.references, "a"
        .long   _Z8RunIntrov

        .section .text.platform, "ax"

// INT 1Bh: the BIOS saw Ctrl-Break.
BreakHook:
        movb    $1, %cs:BreakPending
        iret

// INT 23h: DOS saw Ctrl-C during one of its calls. No message.
CtrlCHook:
        mov     $0xff, %al
        // falls through

// Ends the process with the exit code in AL, from any DS and stack contents.
// Every vector the program changed holds its old value again afterwards: DOS
// itself restores INT 23h from the PSP when the process ends; INT 1Bh is put
// back here. The program restores vector 09h itself, but an exit through INT
// 23h may come before it could, so whatever the program read from 09h is set
// again (nothing if it never read it).
        .globl  IntroExit
IntroExit:
        push    %ax
        mov     $0x2509, %ax
        lds     %cs:IntroKeyboardVectorRead, %dx
        mov     %ds, %cx
        jcxz    1f
        int     $0x21
1:      mov     $0x251b, %ax
        lds     %cs:SavedBreakVector, %dx
        int     $0x21
        pop     %ax
        mov     $0x4c, %ah
        int     $0x21

// The keyboard interrupt's entry: saves the interrupted code's registers, runs
// KeyboardHandler() with DS = ES = the program's segment and a clear direction
// flag, puts everything back and returns. The handler runs on the interrupted
// stack (ours, or that of a DOS or BIOS call of ours), which is fine for its
// code: it uses the stack for nothing but return addresses and pushes, which go
// through SS:SP. The compiled code uses no register but these (no FS, GS or
// upper halves: it is 8086 code).
        .globl  IntroKeyboardEntry
IntroKeyboardEntry:
        push    %ax
        push    %cx
        push    %dx
        push    %bx
        push    %bp
        push    %si
        push    %di
        push    %ds
        push    %es
        push    %cs
        pop     %ds
        push    %cs
        pop     %es
        cld
        call    _Z15KeyboardHandlerv
        pop     %es
        pop     %ds
        pop     %di
        pop     %si
        pop     %bp
        pop     %bx
        pop     %dx
        pop     %cx
        pop     %ax
        iret

// The screen console: writes the zero-terminated line at DS:SI at the BIOS
// cursor of page 0, in the start-up attribute, straight into the text memory
// of the video mode set (B000h in the monochrome mode 07h, else B800h), then a
// line end; moves the cursor on. Keeps every register. A Ctrl-Break
// noted before is acted on after the line: "^C", a line end, exit code 255.
        .globl  IntroConsoleLine
IntroConsoleLine:
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %bp
        push    %si
        push    %di
        call    PutLine
        cmpb    $0, BreakPending
        jne     1f
        pop     %di
        pop     %si
        pop     %bp
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        ret
1:      mov     $CaretC, %si
        call    PutLine
        jmp     CtrlCHook               // exit code 255

// DS:SI: the text. Uses AX, BX, CX, DX, SI, DI and ES; leaves ES = DS.
PutLine:
        mov     $0x40, %ax              // the BIOS data area
        mov     %ax, %es
        mov     %es:0x50, %dx           // page 0 cursor: DL column, DH row
        mov     %es:0x49, %ax           // AL the video mode, AH the columns
        mov     %ah, %bl
        mov     %es:0x84, %bh           // last row (EGA and later BIOSes)
        test    %bh, %bh
        jnz     1f
        mov     $24, %bh
1:      cmp     $0x07, %al
        mov     $0xb800, %ax
        jne     1f
        mov     $0xb0, %ah
1:      mov     %ax, %es
        call    Locate
2:      mov     ConsoleAttribute, %ah
        lodsb
        test    %al, %al
        jz      3f
        stosw
        inc     %dx
        cmp     %bl, %dl
        jb      2b
        call    NewLine                 // the row is full: go on in the next
        jmp     2b
3:      call    NewLine                 // the line end
        push    %ds
        pop     %es
        mov     $0x02, %ah
        xor     %bh, %bh
        int     $0x10
        ret

// Column 0 of the next row, scrolling the screen up at the bottom row. DH:DL
// the cursor, BL the columns, BH the last row; DI follows.
NewLine:
        xor     %dl, %dl
        inc     %dh
        cmp     %bh, %dh
        jbe     Locate
        mov     %bh, %dh
        push    %bx                     // what the line goes on with (the
        push    %dx                     // others, and BP, which a BIOS may
        push    %si                     // change here, IntroConsoleLine keeps)
        mov     $0x0601, %ax
        mov     %bl, %dl
        dec     %dx
        mov     ConsoleAttribute, %bh
        xor     %cx, %cx
        int     $0x10
        pop     %si
        pop     %dx
        pop     %bx
// DI = the text memory offset of row DH, column DL, BL columns. Uses AX.
Locate:
        mov     %dh, %al
        mul     %bl
        add     %dl, %al
        adc     $0, %ah
        xchg    %ax, %di
        add     %di, %di
        ret

        .section .rodata
CaretC: .asciz  "^C"

        .section .bss
        .balign 4
        .globl  IntroKeyboardVectorRead
IntroKeyboardVectorRead:
        .skip   4
SavedBreakVector:
        .skip   4
ConsoleAttribute:
        .skip   1
BreakPending:
        .skip   1
        .balign 4
        .skip   1024
StackTop:
