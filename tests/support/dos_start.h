// The start-up the DOS test programs (STATE.COM, INJECT.COM) share, at 100h
// (the linker script's .start section, which this must open: use it before any
// other assembly of the program): the direction flag cleared, the BSS cleared,
// a 2 KB stack of the program's own at the end of it, the memory after the
// program given back to DOS (so that a program it starts finds room), then
// `extern "C" uint8_t MAIN()`, whose value is the exit code.
//
//   DOS_TEST_PROGRAM_START(StateMain)
#pragma once

#define DOS_TEST_PROGRAM_START(MAIN)           \
  asm(".pushsection .start, \"ax\"\n"          \
      "        .globl  _start\n"               \
      "_start:\n"                              \
      "        cld\n"                          \
      "        mov     $__bss_start, %di\n"    \
      "        mov     $__bss_words, %cx\n"    \
      "        xor     %ax, %ax\n"             \
      "        rep stosw\n"                    \
      "        mov     $TestStackTop, %esp\n"  \
      "        mov     $__bss_end + 15, %bx\n" \
      "        shr     $4, %bx\n"              \
      "        mov     $0x4a, %ah\n"           \
      "        int     $0x21\n"                \
      "        calll   " #MAIN                 \
      "\n"                                     \
      "        mov     $0x4c, %ah\n"           \
      "        int     $0x21\n"                \
      "        .popsection\n"                  \
      "        .pushsection .bss\n"            \
      "        .balign 4\n"                    \
      "        .skip   2048\n"                 \
      "TestStackTop:\n"                        \
      "        .popsection\n")
