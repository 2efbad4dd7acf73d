// A launcher: a .COM that carries another .COM (LAUNCH_CHILD, put in at build
// time) and starts it in its own place, the way DOS would have started it but
// with garbage in the upper halves of the 32-bit registers, as a DOS, a
// resident program or an earlier program may leave them (DOS itself sets only
// the 16-bit registers).
//
// It moves the program's bytes down to offset 100h of its own segment (the PSP
// is its own, as DOS built it) and jumps there with AX, BX, CX, DX, SI, DI, BP
// and SP as DOS gave them to the launcher, the upper halves of EAX, EBX, ECX,
// EDX, ESI, EDI, EBP and ESP set to garbage (each its own value, all non-zero),
// FS and GS on a segment of garbage, DS = ES = SS = CS, the flags as DOS gave
// them.
//
// Built with one of these, it also leaves a resident part at offset F000h of the
// segment (the program must leave F000h-FEFFh alone; INTRO.COM keeps below
// F000h) that hooks the timer interrupt and makes the keyboard controller
// deliver scan codes (command D2h: the byte in its output buffer as if the
// keyboard had sent it, IRQ 1 raised):
//
//   LAUNCH_ESC_TICKS=N  Esc goes down at the Nth timer tick after the start and
//                       comes up at the next (about 18.2 ticks a second).
//   LAUNCH_SCROLLER=A   the program is INTRO.COM and its ScrollerState is at
//                       offset A: at each timer tick that comes in the display's
//                       vertical retrace it reports the frame count, the scroll
//                       position and the interrupted instruction's address to
//                       port E9h:
//                         KEYTIME tick frame=FFFF position=PPPP ip=IIII esp=EEEE ticks=TTTT
//                       (EEEE: the upper half of the interrupted code's ESP;
//                       TTTT: the timer ticks since the start, this one included)
//                       and it makes a key arrive at such a tick, one taken
//                       right after an sti and the nop in its shadow (the code
//                       bytes before the interrupted address are FBh 90h: the
//                       timer's interrupt waited there through the masked wait
//                       for the retrace): the Right arrow (4Dh) at the first
//                       one from frame LAUNCH_RIGHT_FRAME on in an even frame,
//                       then Esc (01h) at the first from LAUNCH_ESC_FRAME on,
//                       each reported as
//                         KEYTIME key=KK frame=FFFF position=PPPP ip=IIII esp=EEEE ticks=TTTT
//                       (should no such tick come within 300 frames, the key
//                       comes at the next tick in the retrace anyway). At the
//                       program's exit (through the PSP's terminate address):
//                         KEYTIME exit frame=FFFF position=PPPP
//                       All numbers in hexadecimal.
//
// The resident part puts back what it hooked when the program ends.

        .code16

        .set    ChildStart, 0x100
        .set    Resident, 0xf000

#ifdef LAUNCH_LAYOUT
#include LAUNCH_LAYOUT  // LAUNCH_SCROLLER, from INTRO.COM's linker map
#endif
#if defined(LAUNCH_ESC_TICKS) || defined(LAUNCH_SCROLLER)
#define LAUNCH_RESIDENT 1
#endif
#ifndef LAUNCH_RIGHT_FRAME
#define LAUNCH_RIGHT_FRAME 100
#endif
#ifndef LAUNCH_ESC_FRAME
#define LAUNCH_ESC_FRAME 200
#endif

        .section .start, "ax"
        .globl  _start
_start:
        jmp     Launch

        .section .child, "a"
Child:
        .incbin LAUNCH_CHILD
ChildEnd:

        .section .text, "ax"
// The upper half of E<register> set to <value>, the lower half kept.
        .macro  Dirty register, value
        ror     $16, %e\register
        mov     $0x\value, %\register
        ror     $16, %e\register
        .endm

Launch:
        pusha                           // the registers as DOS gave them
        cld
#ifdef LAUNCH_RESIDENT
        mov     $__resident_load, %si
        mov     $Resident, %di
        mov     $__resident_size, %cx
        rep movsb
        mov     $0x3508, %ax
        int     $0x21
        mov     %bx, OldTimer
        mov     %es, OldTimer + 2
        push    %cs
        pop     %es
        mov     $0x2508, %ax
        mov     $TimerHook, %dx
        int     $0x21
        mov     0x0a, %ax               // the PSP's terminate address
        mov     %ax, OldTerminate
        mov     0x0c, %ax
        mov     %ax, OldTerminate + 2
        movw    $ExitHook, 0x0a
        mov     %cs, 0x0c
#endif
        // The program down to 100h: forwards, from above its place.
        mov     $Child, %si
        mov     $ChildStart, %di
        mov     $ChildEnd - Child, %cx
        rep movsb
        mov     $0xbad0, %ax
        mov     %ax, %fs
        mov     %ax, %gs
        popa
        // Each upper half its own garbage, each lower half kept.
        .irp    pair, "ax a5a5", "bx b6b6", "cx c7c7", "dx d8d8", "si e9e9", "di fafa", "bp 8b8b"
        Dirty   \pair
        .endr
        pushf
        cli
        ror     $16, %esp
        mov     $0x9c9c, %sp
        ror     $16, %esp
        popf
        jmp     ChildStart

#ifdef LAUNCH_RESIDENT
        .section .resident, "awx"
OldTimer:       .long   0
OldTerminate:   .long   0
Ticks:          .word   0
State:          .word   0

// INT 08h: the BIOS's tick first (its count, the end of interrupt), then ours,
// with interrupts still disabled; a key made to arrive here interrupts the
// program as soon as this returns.
TimerHook:
        pushf
        lcall   *%cs:OldTimer
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %si
        push    %ds
        push    %es
        push    %bp
        mov     %sp, %bp                // 16(%bp): the interrupted IP, 18(%bp) its CS
        push    %cs
        pop     %ds
        incw    Ticks
#ifdef LAUNCH_ESC_TICKS
        mov     $0x01, %al
        cmpw    $LAUNCH_ESC_TICKS, Ticks
        je      1f
        mov     $0x81, %al
        cmpw    $LAUNCH_ESC_TICKS + 1, Ticks
        jne     9f
1:      call    SendKey
#else
        mov     $0x3da, %dx             // only in the vertical retrace
        in      %dx, %al
        test    $0x08, %al
        jz      9f
        mov     $TickText, %si
        call    Report
        // Taken right after sti and its nop?
        les     16(%bp), %bx
        xor     %cx, %cx
        cmpw    $0x90fb, %es:-2(%bx)
        jne     2f
        inc     %cx
2:      mov     LAUNCH_SCROLLER + 2, %ax  // FrameCount
        cmpw    $0, State
        jne     3f
        mov     $LAUNCH_RIGHT_FRAME, %bx
        test    $1, %al                 // in an even frame only
        jnz     9f
        mov     $0x4d, %dl
        jmp     4f
3:      cmpw    $1, State
        jne     9f
        mov     $LAUNCH_ESC_FRAME, %bx
        mov     $0x01, %dl
4:      cmp     %bx, %ax
        jb      9f
        add     $300, %bx
        cmp     %bx, %ax
        jae     5f                      // waited long enough: any tick will do
        jcxz    9f
5:      incw    State
        mov     $KeyText, %si
        call    PutText
        mov     %dl, %al
        call    PutHex8
        call    ReportFields
        mov     %dl, %al
        call    SendKey
#endif
9:      pop     %bp
        pop     %es
        pop     %ds
        pop     %si
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        iret

// The keyboard controller puts AL in its output buffer as if the keyboard had
// sent it, and raises IRQ 1. Waits (a bounded time) for both its buffers to be
// empty first, and afterwards until the interrupt controller has the request
// (its IRR, read through OCW3): a keyboard controller may take a while to
// raise it (Bochs's some hundred microseconds), and the key is to be pending
// when this interrupt returns.
SendKey:
        push    %cx
        push    %ax
        call    WaitController
        mov     $0xd2, %al
        out     %al, $0x64
        call    WaitController
        pop     %ax
        out     %al, $0x60
        xor     %cx, %cx
1:      mov     $0x0a, %al
        out     %al, $0x20
        in      $0x20, %al
        test    $0x02, %al
        loopz   1b
        pop     %cx
        ret

WaitController:
        push    %cx
        xor     %cx, %cx
1:      in      $0x64, %al
        test    $0x03, %al
        loopnz  1b
        pop     %cx
        ret

#ifdef LAUNCH_SCROLLER
// Port E9h: the text at DS:SI, then " frame=... position=... ip=... esp=...
// ticks=...", a line end.
Report:
        call    PutText
ReportFields:
        call    PutFramePosition
        mov     $IpText, %si
        call    PutText
        mov     16(%bp), %ax
        call    PutHex16
        mov     $EspText, %si
        call    PutText
        mov     %esp, %eax
        shr     $16, %eax
        call    PutHex16
        mov     $TicksText, %si
        call    PutText
        mov     Ticks, %ax
        call    PutHex16
        mov     $'\n', %al
        out     %al, $DebugPort
        ret

// Port E9h: " frame=... position=...", the program's frame count and scroll
// position.
PutFramePosition:
        mov     $FrameText, %si
        call    PutText
        mov     LAUNCH_SCROLLER + 2, %ax
        call    PutHex16
        mov     $PositionText, %si
        call    PutText
        mov     LAUNCH_SCROLLER + 10, %ax
        jmp     PutHex16
#endif

// The program ended (DOS came to its PSP's terminate address): the report,
// then what was hooked put back, then on to where DOS would have gone, with
// every register as DOS left it.
ExitHook:
        pushf
        pusha
        push    %ds
        push    %es
        push    %cs
        pop     %ds
#ifdef LAUNCH_SCROLLER
        mov     $ExitText, %si
        call    PutText
        call    PutFramePosition
        mov     $'\n', %al
        out     %al, $DebugPort
#endif
        xor     %ax, %ax
        mov     %ax, %es
        cli
        mov     OldTimer, %eax
        mov     %eax, %es:0x08 * 4
        mov     OldTerminate, %eax
        mov     %eax, %es:0x22 * 4
        pop     %es
        pop     %ds
        popa
        popf
        ljmp    *%cs:OldTerminate

#include "debug_port.inc"

TickText:       .asciz  "KEYTIME tick"
KeyText:        .asciz  "KEYTIME key="
ExitText:       .asciz  "KEYTIME exit"
FrameText:      .asciz  " frame="
PositionText:   .asciz  " position="
IpText:         .asciz  " ip="
EspText:        .asciz  " esp="
TicksText:      .asciz  " ticks="
#endif
