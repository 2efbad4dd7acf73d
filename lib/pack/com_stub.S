// The unpacker of a packed .COM file: 8086 code, run before anything else.
//
// The file is the head, the tail and the stream, loaded by DOS at 100h:
//
//   100h   head    saves the registers, checks the memory, moves the tail
//                  and the stream up out of the way, jumps to the tail
//          tail    the decoder (linked at 0; the packer puts it at Tail)
//          stream  the compressed image (see lib/pack/pack.h)
//
// At run time, above the image being unpacked at 100h:
//
//   Work   the decoder's probabilities and variables (WorkBytes)
//   Tail   the tail and the stream, moved up from where DOS loaded them
//
// The tail decodes the stream into 100h onwards (over the head and the loaded
// copy), puts back every register as DOS gave it (the flags too) and jumps to
// 100h. It uses no memory but that, and the stack DOS gave, below SP.
//
// The packer fills in the fields (see the .fields section): the paragraphs of
// the program's segment the whole needs, the bytes of the tail and the stream,
// and the end of the image. It also relocates every reference to the tail's
// addresses, by linking this twice at two places and comparing.

        .code16
        .arch   i8086

        .section .head, "ax"
        .globl  HeadStart
HeadStart:
        pushf
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %si
        push    %di
        push    %bp
        mov     0x02, %ax               // the PSP: the paragraph after our memory
        mov     %cs, %bx
        sub     %bx, %ax
        cmp     $NeedParagraphs, %ax
.LNeedField = . - 2
        jb      NoMemory
        cld
        mov     $TailLoaded, %si
        mov     $Tail, %di
        mov     $MovedBytes, %cx
.LCountField = . - 2
        rep movsb
        jmp     Tail

NoMemory:
        mov     $Message, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4c01, %ax
        int     $0x21

        .section .head.message, "a"
Message:
        .ascii  "Not enough memory\r\n$"
TailLoaded:

// --- The tail -----------------------------------------------------------------
//
// Registers while decoding: SI the stream, DI the output, BP the coder's range,
// BX the probability of the bit at hand; AX, CX and DX for the work at hand.

        .set    WorkBytes, 1156
        .set    WorkWords, WorkBytes / 2
Work = Tail - WorkBytes
Code = Work                             // the coder's code value
BitBuffer = Work + 3                    // the stream's bits not yet taken, then a 1
IsMatch = Work + 4
OffsetLow = Work + 6
Offsets = Work + 8                      // 16 pairs (another bit follows; the bit)
Lengths = Work + 72                     // 16 pairs
Literals = Work + 136                   // 510: the nodes 2-511 of the two trees

        .section .tail, "ax"
Tail:
        mov     $Work, %di              // every probability 1/2, the code value
        mov     $WorkWords, %cx         // 8000h, the bit buffer empty (80h)
        mov     $0x8000, %ax
        rep stosw
        inc     %cx                     // the range 1: the first bit's
        mov     %cx, %bp                // normalisation reads the first 15 bits
        mov     $Stream, %si
        mov     $0x100, %di

Next:
        cmp     $ImageEnd, %di
.LEndField = . - 2
        jae     Done
        mov     $IsMatch, %bx
        call    DecodeBit
        jc      Match

        // A literal: 8 bits down the tree of its parity (character or attribute
        // in a text picture), from node 2 or 3 to 512-1023.
        mov     %di, %cx
        and     $1, %cx
        inc     %cx
        inc     %cx
1:      mov     %cx, %bx
        shl     %bx
        add     $Literals - 4, %bx
        call    DecodeBit
        rcl     %cx
        test    $2, %ch
        jz      1b
        xchg    %ax, %cx
        stosb
        jmp     Next

Match:
        mov     $Offsets, %bx           // the offset: (offset - 1) / 2 + 1,
        call    DecodeGamma             // then (offset - 1) AND 1
        mov     $OffsetLow, %bx
        call    DecodeBit
        rcl     %cx
        dec     %cx
        push    %cx
        mov     $Lengths, %bx           // the length - 1
        call    DecodeGamma
        inc     %cx
        pop     %ax
        push    %si
        mov     %di, %si
        sub     %ax, %si
        rep movsb
        pop     %si
        jmp     Next

Done:
        pop     %bp
        pop     %di
        pop     %si
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        popf
        jmp     0x100

// A number of 1 or more, Elias-gamma coded with a probability for each step:
// while "another bit follows" is 1, the next bit. BX: the pairs. Returns the
// number in CX; BX is lost.
DecodeGamma:
        mov     $1, %cx
1:      call    DecodeBit
        jnc     2f
        inc     %bx
        inc     %bx
        call    DecodeBit
        rcl     %cx
        inc     %bx
        inc     %bx
        jmp     1b
2:      ret

// One bit through the binary arithmetic coder. BX: the bit's probability of
// being 1, in 65536ths, which it then adapts (by 1/16 of the way). Returns the
// bit in CF. Keeps BX, CX, SI and DI; AX and DX are lost.
//
// The range is kept from 8000h to FFFFh: while it is below, it and the code
// value are doubled, the code value taking the stream's next bit.
//
// This runs some 27,000 times in unpacking INTRO.COM: on an 8088 the multiply
// is a quarter of the time, and every byte fetched costs 4 clocks; the shift by
// 4 is four shifts by 1 (fewer clocks than through CL on an 8088 and an 80286),
// and the normalisation loop tests the range where it shifts it.
DecodeBit:
        test    %bp, %bp
        js      3f
1:      shlb    BitBuffer
        jnz     2f
        lodsb                           // the buffer is empty: the next byte,
        stc                             // its first bit out, a 1 after the rest
        rcl     %al
        mov     %al, BitBuffer
2:      rclw    Code
        shl     %bp
        jns     1b
3:      mov     %bp, %ax                // the bound: range x probability / 65536
        mulw    (%bx)
        mov     (%bx), %ax
        shr     %ax
        shr     %ax
        shr     %ax
        shr     %ax
        sub     %ax, (%bx)              // probability -= probability / 16
        cmp     %dx, Code
        jae     4f
        mov     %dx, %bp                // a 1: the range below the bound
        addw    $4095, (%bx)
        stc
        ret
4:      sub     %dx, Code               // a 0: the range above it
        sub     %dx, %bp
        ret
Stream:

// Where the packer fills in the numbers.
        .section .fields, "a"
        .word   .LNeedField, .LCountField, .LEndField, WorkBytes
