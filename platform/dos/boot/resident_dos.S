// INTRODOS.SYS: the resident DOS of INTRO.IMG.
//
// Started by the boot sector at 0060:0000 with INTRO.COM loaded at 2000:0000
// and its size in CX. It runs the program the way DOS runs a .COM from its
// prompt, again and again:
//
//  - the program's segment 1000h gets a PSP as DOS builds it (INT 20h at
//    offset 0, the end of its memory, vectors 22h, 23h and 24h as they are,
//    the job file table, an environment, empty FCBs and command tail) and the
//    file's bytes, unchanged, at offset 100h; the program starts at 100h with
//    CS = DS = ES = SS, SP = FFFEh (a zero word there, so a near ret reaches
//    the INT 20h), interrupts enabled and the direction flag clear;
//  - INT 21h functions 02h and 09h (output to the screen, through the BIOS),
//    25h and 35h (set and get a vector), 30h (the version: 3.30) and 4Ch
//    (exit with a code), and INT 20h (exit with code 0). A call runs with the
//    DOS's own DS and stack and with interrupts enabled, as DOS's do. Any
//    other function is reported on the screen and the system halts;
//  - Ctrl-C and Ctrl-Break as with BREAK OFF: INT 1Bh (from the BIOS on
//    Ctrl-Break) marks the break; functions 02h and 09h look for a mark, or a
//    Ctrl-C or Ctrl-Break key at the head of the type-ahead buffer, take it
//    out, write "^C" and issue INT 23h from the caller's registers and stack;
//    a handler that returns with iret has the call carried out after all. The
//    DOS's own INT 23h ends the program with exit code 0;
//  - at the exit, vectors 22h, 23h and 24h are restored from the PSP (09h and
//    1Bh are the program's to restore) and the DOS goes on at the INT 22h
//    address: it writes a report to port E9h, then a line on the screen below
//    what the program left there saying that the disk can be removed, and a
//    key pressed from then on runs the program again (keys typed before, and
//    the repeats of a key still held, are taken out of the type-ahead buffer
//    first).
//
// Everything the DOS writes on the screen also goes to port E9h, which
// emulators (Bochs with port_e9_hack, QEMU with -debugcon) pass on. Besides,
// port E9h gets "INTRODOS start" as a program starts and, at its exit:
//   INTRODOS exit code=CC int09=SSSS:OOOO>SSSS:OOOO int1B=... int23=...
//            buffer=HHHH:TTTT shift=FFFF>FFFF          (one line)
//   INTRODOS row0=the first row of the screen
//   INTRODOS row1=the second row
// and "INTRODOS waiting for a key" once the type-ahead buffer has been emptied
// and the next key will run the program again.
// with each vector and the shift flags (40:17h-18h) as they were at the start
// and as they are now, and the head and tail of the type-ahead buffer.
//
// On a VGA the DOS also follows each video BIOS call by writing the
// miscellaneous output register with the value it holds. A real VGA does not
// notice; Bochs 2.7 computes its display timing before it stores a changed
// sequencer clocking mode and only again when that register is written, so
// the program's 8-dot screen would otherwise run at 62 Hz there, not 70.

        .code16
        .arch   i8086                   // runs on any PC

        .set    ProgramSegment, 0x1000
        .set    ProgramImageSegment, 0x2000
        .set    DebugPort, 0xe9

        .section .start, "ax"
        .globl  _start
_start:
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $StackTop, %sp
        cld
        mov     %cx, %bx
        mov     $__bss_start, %di
        mov     $__bss_words, %cx
        xor     %ax, %ax
        rep stosw
        mov     %bx, ProgramBytes
        sti

        // The vectors the DOS serves.
        xor     %ax, %ax
        mov     %ax, %es
        mov     $Vectors, %si
        mov     $(VectorsEnd - Vectors) / 3, %cx
1:      lodsb
        xor     %ah, %ah
        add     %ax, %ax
        add     %ax, %ax
        xchg    %ax, %di
        movsw
        mov     %cs, %ax
        stosw
        loop    1b

        mov     $0x1a00, %ax            // a VGA?
        int     $0x10
        cmp     $0x1a, %al
        jne     2f
        mov     %es:0x40, %ax
        mov     %ax, OldVideo
        mov     %es:0x42, %ax
        mov     %ax, OldVideo + 2
        cli
        movw    $VideoHook, %es:0x40
        mov     %cs, %es:0x42
        sti

2:      mov     $0x0f, %ah              // a clear screen in the mode the BIOS set
        int     $0x10
        and     $0x7f, %al
        xor     %ah, %ah
        int     $0x10

// Loads the program and starts it.
RunProgram:
        mov     $Prompt, %si
        call    PutLine

        mov     $ProgramSegment, %ax
        mov     %ax, %es
        xor     %di, %di                // the PSP: zeros, then its fields
        mov     $128, %cx
        xor     %ax, %ax
        rep stosw
        movw    $0x20cd, %es:0          // INT 20h
        movw    $ProgramImageSegment, %es:2  // the end of the program's memory
        xor     %si, %si
        mov     %si, %ds
        mov     $0x88, %si              // vectors 22h, 23h, 24h
        mov     $0x0a, %di
        mov     $6, %cx
        rep movsw
        push    %cs
        pop     %ds
        movw    $ProgramSegment, %es:0x16    // the parent: itself, like a shell's
        mov     $JobFiles, %si
        mov     $0x18, %di
        mov     $10, %cx
        rep movsw
        mov     $Environment, %ax
        mov     $4, %cl
        shr     %cl, %ax
        mov     %cs, %bx
        add     %bx, %ax
        mov     %ax, %es:0x2c
        movw    $20, %es:0x32           // the job file table's size and address
        movw    $0x18, %es:0x34
        movw    $ProgramSegment, %es:0x36
        movw    $0x21cd, %es:0x50       // INT 21h, RETF
        movb    $0xcb, %es:0x52
        mov     $0x5d, %di              // two empty FCBs: drive 0, blank names
        call    BlankName
        mov     $0x6d, %di
        call    BlankName
        movb    $0x0d, %es:0x81         // an empty command tail
        movw    $0, %es:0xfffe          // for a near ret from the program

        push    %ds                     // the file, byte for byte, at 100h
        mov     $ProgramImageSegment, %si
        mov     %si, %ds
        xor     %si, %si
        mov     $0x100, %di
        mov     %cs:ProgramBytes, %cx
        rep movsb
        pop     %ds

        // What the exit report compares with.
        push    %cs
        pop     %es
        xor     %ax, %ax
        mov     %ax, %ds
        mov     $0x24, %si
        mov     $Before09, %di
        movsw
        movsw
        mov     $0x6c, %si
        movsw
        movsw
        mov     $0x8c, %si
        movsw
        movsw
        push    %cs
        pop     %ds
        mov     %ax, %es
        mov     %es:0x417, %ax
        mov     %ax, BeforeShift

        mov     $StartText, %si
        call    DebugText

        cli
        mov     $ProgramSegment, %ax
        mov     %ax, %ss
        mov     $0xfffe, %sp
        mov     $0x0202, %bx            // flags: interrupts enabled
        push    %bx
        push    %ax
        mov     $0x0100, %bx
        push    %bx
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %dx
        xor     %ax, %ax
        xor     %bx, %bx
        mov     $0x00ff, %cx
        mov     $0x0100, %si
        mov     $0xfffe, %di
        xor     %bp, %bp
        iret

// ES:DI: 11 blanks (an FCB's file name).
BlankName:
        mov     $0x20, %al
        mov     $11, %cx
        rep stosb
        ret

// --- INT 21h ----------------------------------------------------------------

// The caller's registers, saved on its stack; CallerStack points at them (the
// order of a 186's pusha, with a slot where it would put SP).
        .set    FrameBX, 8
        .set    FrameDX, 10
        .set    FrameCX, 12
        .set    FrameAX, 14
        .set    FrameES, 16
        .set    FrameDS, 18
        .set    FrameIP, 20
        .set    FrameCS, 22

        .macro  PopCallerRegisters
        pop     %di
        pop     %si
        pop     %bp
        pop     %bx                     // (SP's slot)
        pop     %bx
        pop     %dx
        pop     %cx
        pop     %ax
        .endm

Int21:
        push    %ds
        push    %es
        push    %ax
        push    %cx
        push    %dx
        push    %bx
        push    %bx                     // (SP's slot)
        push    %bp
        push    %si
        push    %di
        push    %cs
        pop     %ds
        mov     %sp, CallerStack
        mov     %ss, CallerStack + 2
        mov     %cs, %bp
        mov     %bp, %ss                // (no interrupt between these two)
        mov     $StackTop, %sp
        sti
        cld
        call    Dispatch
        cli
        mov     CallerStack + 2, %ss
        mov     CallerStack, %sp
        PopCallerRegisters
        pop     %es
        pop     %ds
        iret

// AX, BX, CX, DX, SI, DI as the caller left them; DS and the stack the DOS's.
Dispatch:
        cmp     $0x02, %ah
        je      PutCharacter
        cmp     $0x09, %ah
        je      PutString
        cmp     $0x25, %ah
        je      SetVector
        cmp     $0x30, %ah
        je      Version
        cmp     $0x35, %ah
        je      GetVector
        cmp     $0x4c, %ah
        je      Terminate
        jmp     Unsupported

// 02h: the character in DL; AL = DL afterwards.
PutCharacter:
        call    CheckBreak
        mov     %dl, %al
        call    PutChar
        les     CallerStack, %di
        mov     %dl, %es:FrameAX(%di)
        ret

// 09h: the text at DS:DX up to a '$'; AL = '$' afterwards.
PutString:
        call    CheckBreak
        les     CallerStack, %di
        movb    $'$', %es:FrameAX(%di)
        mov     %es:FrameDS(%di), %es
        mov     %dx, %si
1:      mov     %es:(%si), %al
        inc     %si
        cmp     $'$', %al
        je      2f
        call    PutChar
        jmp     1b
2:      ret

// 25h: vector AL becomes DS:DX.
SetVector:
        les     CallerStack, %di
        mov     %es:FrameDS(%di), %bx
        xor     %di, %di
        mov     %di, %es
        mov     %ax, %di
        and     $0xff, %di
        add     %di, %di
        add     %di, %di
        cli
        mov     %dx, %es:(%di)
        mov     %bx, %es:2(%di)
        sti
        ret

// 30h: version 3.30 (AL major, AH minor); BX and CX 0.
Version:
        les     CallerStack, %di
        movw    $0x1e03, %es:FrameAX(%di)
        movw    $0, %es:FrameBX(%di)
        movw    $0, %es:FrameCX(%di)
        ret

// 35h: ES:BX = vector AL.
GetVector:
        xor     %bx, %bx
        mov     %bx, %es
        mov     %ax, %bx
        and     $0xff, %bx
        add     %bx, %bx
        add     %bx, %bx
        les     %es:(%bx), %bx
        mov     %es, %cx
        les     CallerStack, %di
        mov     %bx, %es:FrameBX(%di)
        mov     %cx, %es:FrameES(%di)
        ret

// Any other function: said on the screen, and the system halts.
Unsupported:
        push    %ax
        mov     $UnsupportedText, %si
        call    PutText
        pop     %ax
        call    PutHex16
        mov     $FromText, %si
        call    PutText
        les     CallerStack, %di
        mov     %es:FrameCS(%di), %ax
        call    PutHex16
        mov     $':', %al
        call    PutChar
        mov     %es:FrameIP(%di), %ax
        sub     $2, %ax                 // the INT 21h instruction
        call    PutHex16
        mov     $HaltedText, %si
        call    PutLine
        cli
1:      hlt
        jmp     1b

// Ctrl-C and Ctrl-Break, looked for by the character functions: a break
// marked by INT 1Bh, or a Ctrl-C (03h) or Ctrl-Break (0000h) key at the head
// of the type-ahead buffer, which is taken out. Then "^C", and INT 23h from
// the caller's registers and stack; if the handler returns, the call is made
// again from the start.
CheckBreak:
        push    %ax
        push    %bx
        push    %es
        xor     %al, %al
        xchg    %al, BreakMarked
        mov     $0x40, %bx
        mov     %bx, %es
        mov     %es:0x1a, %bx           // head
        cmp     %es:0x1c, %bx           // tail
        je      2f
        cmpb    $0x03, %es:(%bx)
        je      1f
        cmpw    $0, %es:(%bx)
        jne     2f
1:      inc     %bx                     // take the key out
        inc     %bx
        cmp     %es:0x82, %bx
        jb      3f
        mov     %es:0x80, %bx
3:      mov     %bx, %es:0x1a
        mov     $1, %al
2:      test    %al, %al
        pop     %es
        pop     %bx
        pop     %ax
        jnz     1f
        ret
1:      mov     $CaretC, %si
        call    PutLine
        cli
        mov     CallerStack + 2, %ss
        mov     CallerStack, %sp
        PopCallerRegisters
        pop     %es
        pop     %ds
        int     $0x23
        jmp     Int21

// --- The end of a program -----------------------------------------------------

// INT 20h: exit code 0.
Int20:
        xor     %al, %al
        // falls through
// 4Ch: ends the program with exit code AL, from any DS and stack.
Terminate:
        push    %cs
        pop     %ds
        mov     %al, ExitCode
        cli
        mov     %cs, %ax
        mov     %ax, %ss
        mov     $StackTop, %sp
        sti
        mov     $ProgramSegment, %ax    // vectors 22h, 23h, 24h from the PSP
        mov     %ax, %ds
        xor     %ax, %ax
        mov     %ax, %es
        mov     $0x0a, %si
        mov     $0x88, %di
        mov     $6, %cx
        cli
        rep movsw
        sti
        ljmp    *%es:0x88

// The INT 22h address of every program: the report, the line below the
// program's last one, and a key for the next run.
ProgramEnded:
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $StackTop, %sp
        sti
        cld
        call    ExitReport
        mov     $RemoveText, %si
        call    PutLine
        call    WaitForNewKey
        jmp     RunProgram

// Waits for a key pressed from now on. What the type-ahead buffer holds (keys
// typed during the boot or the run, the repeats of a key still held down) is
// taken out, and taken out again as it comes, until the keyboard has given
// nothing for QuietTicks ticks of the BIOS clock (18.2 a second): longer than
// a keyboard waits before it repeats a key held down (at most 1 s), so such a
// key does not count as pressed again. Then the next key.
        .set    QuietTicks, 20          // 1.1 s
WaitForNewKey:
        push    %es
        mov     $0x40, %bx
        mov     %bx, %es
1:      mov     %es:0x6c, %bx           // the BIOS clock's count
2:      mov     $0x01, %ah              // a key in the buffer?
        int     $0x16
        jz      3f
        xor     %ah, %ah                // taken out; the quiet begins again
        int     $0x16
        jmp     1b
3:      mov     %es:0x6c, %ax
        sub     %bx, %ax
        cmp     $QuietTicks, %ax
        jae     4f
        hlt                             // until the next tick or key
        jmp     2b
4:      pop     %es
        mov     $WaitText, %si
        call    DebugText
        xor     %ah, %ah
        int     $0x16
        ret

ExitReport:
        mov     $ExitText, %si
        call    DebugText
        mov     ExitCode, %al
        call    DebugHex8
        xor     %ax, %ax
        mov     %ax, %es
        mov     $Int09Text, %si
        mov     $Before09, %bx
        mov     $0x24, %di
        call    DebugChange
        mov     $Int1BText, %si
        mov     $Before1B, %bx
        mov     $0x6c, %di
        call    DebugChange
        mov     $Int23Text, %si
        mov     $Before23, %bx
        mov     $0x8c, %di
        call    DebugChange
        mov     $BufferText, %si
        call    DebugText
        mov     %es:0x41a, %ax
        call    DebugHex16
        mov     $':', %al
        out     %al, $DebugPort
        mov     %es:0x41c, %ax
        call    DebugHex16
        mov     $ShiftText, %si
        call    DebugText
        mov     BeforeShift, %ax
        call    DebugHex16
        mov     $'>', %al
        out     %al, $DebugPort
        mov     %es:0x417, %ax
        call    DebugHex16
        // The first two rows of text, from the text memory of the mode now
        // set (B000h in mode 07h, else B800h).
        mov     %es:0x44a, %cx          // columns
        mov     $0xb800, %bx
        cmpb    $0x07, %es:0x449
        jne     1f
        mov     $0xb000, %bx
1:      mov     %bx, %es
        xor     %di, %di
        mov     $Row0Text, %si
        call    DebugRow
        mov     $Row1Text, %si
        call    DebugRow
        mov     $LineEnd, %si
        jmp     DebugText

// Port E9h: a line end, the text at DS:SI, then CX characters from ES:DI on
// (DI moves on past their attributes).
DebugRow:
        push    %cx
        push    %si
        mov     $LineEnd, %si
        call    DebugText
        pop     %si
        call    DebugText
1:      mov     %es:(%di), %al
        out     %al, $DebugPort
        add     $2, %di
        loop    1b
        pop     %cx
        ret

// Port E9h: the text at DS:SI, then the vector as it was (the far pointer at
// DS:BX) and as it is (at ES:DI) as SSSS:OOOO>SSSS:OOOO.
DebugChange:
        call    DebugText
        mov     (%bx), %ax
        mov     2(%bx), %dx
        call    DebugFarAddress
        mov     $'>', %al
        out     %al, $DebugPort
        mov     %es:(%di), %ax
        mov     %es:2(%di), %dx
// DX:AX as SSSS:OOOO.
DebugFarAddress:
        push    %ax
        mov     %dx, %ax
        call    DebugHex16
        mov     $':', %al
        out     %al, $DebugPort
        pop     %ax
        // falls through
DebugHex16:
        xchg    %al, %ah
        call    DebugHex8
        xchg    %al, %ah
DebugHex8:
        push    %ax
        shr     %al
        shr     %al
        shr     %al
        shr     %al
        call    DebugDigit
        pop     %ax
DebugDigit:
        push    %ax
        and     $0x0f, %al
        cmp     $10, %al
        sbb     $0x69, %al
        das
        out     %al, $DebugPort
        pop     %ax
        ret

// Port E9h: the zero-terminated text at DS:SI.
DebugText:
        push    %ax
1:      lodsb
        test    %al, %al
        jz      2f
        out     %al, $DebugPort
        jmp     1b
2:      pop     %ax
        ret

// --- The screen ---------------------------------------------------------------

// The zero-terminated text at DS:SI, then CR LF.
PutLine:
        call    PutText
        mov     $LineEnd, %si
        // falls through
PutText:
        push    %ax
1:      lodsb
        test    %al, %al
        jz      2f
        call    PutChar
        jmp     1b
2:      pop     %ax
        ret

PutHex16:
        push    %ax
        mov     %ah, %al
        call    PutHex8
        pop     %ax
PutHex8:
        push    %ax
        shr     %al
        shr     %al
        shr     %al
        shr     %al
        call    PutDigit
        pop     %ax
PutDigit:
        push    %ax
        and     $0x0f, %al
        cmp     $10, %al
        sbb     $0x69, %al
        das
        call    PutChar
        pop     %ax
        ret

// The character in AL at the cursor (the BIOS teletype), and to port E9h.
PutChar:
        push    %ax
        push    %bx
        out     %al, $DebugPort
        mov     $0x0e, %ah
        xor     %bx, %bx
        int     $0x10
        pop     %bx
        pop     %ax
        ret

// --- Other handlers -----------------------------------------------------------

// INT 1Bh: the BIOS saw Ctrl-Break.
BreakHandler:
        movb    $1, %cs:BreakMarked
        iret

// INT 23h: DOS's own Ctrl-C handler ends the program with exit code 0.
CtrlCHandler:
        mov     $0x4c00, %ax
        int     $0x21

// INT 24h: no disk calls are served, so nothing raises it; it would fail the call.
CriticalErrorHandler:
        mov     $3, %al
        iret

// INT 10h on a VGA: the BIOS, then the miscellaneous output register written
// with its own value (for Bochs; see the top).
VideoHook:
        pushf
        lcall   *%cs:OldVideo
        push    %ax
        push    %dx
        mov     $0x3cc, %dx
        in      %dx, %al
        mov     $0xc2, %dl
        out     %al, %dx
        pop     %dx
        pop     %ax
        iret

        .section .rodata
Vectors:
        .byte   0x1b
        .word   BreakHandler
        .byte   0x20
        .word   Int20
        .byte   0x21
        .word   Int21
        .byte   0x22
        .word   ProgramEnded
        .byte   0x23
        .word   CtrlCHandler
        .byte   0x24
        .word   CriticalErrorHandler
VectorsEnd:
JobFiles:
        .byte   1, 1, 1, 0, 2
        .fill   15, 1, 0xff
Prompt:
        .asciz  "A:\\>INTRO"
StartText:
        .asciz  "INTRODOS start\n"
WaitText:
        .asciz  "INTRODOS waiting for a key\n"
RemoveText:
        .asciz  "The disk can be removed. Press a key to run the intro again."
CaretC:
        .asciz  "^C"
LineEnd:
        .asciz  "\r\n"
UnsupportedText:
        .asciz  "INTRODOS: INT 21h AX="
FromText:
        .asciz  "h from "
HaltedText:
        .asciz  " is not supported. The system is halted."
ExitText:
        .asciz  "INTRODOS exit code="
Int09Text:
        .asciz  " int09="
Int1BText:
        .asciz  " int1B="
Int23Text:
        .asciz  " int23="
BufferText:
        .asciz  " buffer="
ShiftText:
        .asciz  " shift="
Row0Text:
        .asciz  "INTRODOS row0="
Row1Text:
        .asciz  "INTRODOS row1="

        .section .data
        .balign 16
// The program's environment: no variables, then its own path.
Environment:
        .byte   0
        .word   1
        .asciz  "A:\\INTRO.COM"

        .section .bss
        .balign 4
CallerStack:    .skip   4
OldVideo:       .skip   4
Before09:       .skip   4
Before1B:       .skip   4
Before23:       .skip   4
BeforeShift:    .skip   2
ProgramBytes:   .skip   2
ExitCode:       .skip   1
BreakMarked:    .skip   1
        .balign 2
        .skip   1024
StackTop:
