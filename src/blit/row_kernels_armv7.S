// ARMv7 rows without NEON, for every 32-bit ARM core the library runs on.
// Thumb-2, called as the C functions declared in row_kernels.h.
//
// The steady loops move eight or more pixels with one multi-register load
// and one multi-register store. Those need word-aligned addresses, so a row
// first takes one pixel alone where that aligns the side of 16-bit pixels;
// a row whose addresses cannot be aligned that way runs a loop of single
// loads and stores instead, which ARMv7 lets be unaligned (Linux leaves
// alignment checking off) while LDM and STM never may. Two RGB565 pixels are converted at a
// time, as one word: PKHBT and PKHTB split or join the halves, and masks
// applied to shifted operands build the channels.

        .syntax unified
        .thumb
        .text

// Two RGB565 pixels in \w to two 32-bit pixels: the first in \lo, the second
// in \w. r11 is scratch; r12 holds 0x00F800F8, lr holds 0xFC00FC00.
        .macro EXPAND_PAIR lo, w
        and     \lo, r12, \w, lsl #3            // blue of both, bits 3-7 of each half
        and     r11, lr, \w, lsl #5             // green, bits 10-15 of each half
        orr     \lo, \lo, r11                   // low halves of the two pixels
        and     r11, r12, \w, lsr #8            // red, bits 3-7 of each half
        orr     r11, r11, #0xFF00FF00           // high halves, with alpha
        pkhtb   \w, r11, \lo, asr #16
        pkhbt   \lo, \lo, r11, lsl #16
        .endm

// Eight pixels from r0 to r1, both word-aligned and advanced.
        .macro EXPAND_EIGHT
        ldm     r0!, {r4, r6, r8, r10}
        EXPAND_PAIR r3, r4
        EXPAND_PAIR r5, r6
        EXPAND_PAIR r7, r8
        EXPAND_PAIR r9, r10
        stm     r1!, {r3-r10}
        .endm

// Rgb565ToBgr32RowArmv7(src r0, dst r1, width r2)
        .global Rgb565ToBgr32RowArmv7
        .hidden Rgb565ToBgr32RowArmv7
        .type   Rgb565ToBgr32RowArmv7, %function
        .thumb_func
Rgb565ToBgr32RowArmv7:
        cmp     r2, #0
        beq     9f
        push    {r4-r11, lr}
        mov     r12, #0x00F800F8
        mov     lr, #0xFC00FC00
        tst     r0, #1
        bne     5f
        tst     r1, #3
        bne     5f
        tst     r0, #2
        beq     1f
        ldrh    r4, [r0], #2                    // aligns the source
        EXPAND_PAIR r3, r4
        str     r3, [r1], #4
        subs    r2, r2, #1
        beq     8f
1:      subs    r2, r2, #16
        blo     3f
2:      EXPAND_EIGHT
        EXPAND_EIGHT
        subs    r2, r2, #16
        bhs     2b
3:      adds    r2, r2, #8
        blo     10f
        EXPAND_EIGHT
        subs    r2, r2, #8
10:     adds    r2, r2, #8
        beq     8f
        b       7f
        // Unaligned: pairs through single loads and stores.
5:      subs    r2, r2, #2
        blo     6f
4:      ldr     r4, [r0], #4
        EXPAND_PAIR r3, r4
        str     r3, [r1], #4
        str     r4, [r1], #4
        subs    r2, r2, #2
        bhs     4b
6:      adds    r2, r2, #2
        beq     8f
        // The last pixels, one at a time.
7:      ldrh    r4, [r0], #2
        EXPAND_PAIR r3, r4
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     7b
8:      pop     {r4-r11, pc}
9:      bx      lr
        .size   Rgb565ToBgr32RowArmv7, .-Rgb565ToBgr32RowArmv7

// Two 32-bit pixels, \a then \b, to two RGB565 pixels in \a. \b and r11 are
// scratch; r12 holds 0x001F001F.
        .macro PACK_PAIR a, b
        pkhbt   r11, \a, \b, lsl #16            // blue and green of both
        pkhtb   \b, \b, \a, asr #16             // red and alpha of both
        and     \a, r12, r11, lsr #3            // blue, bits 0-4 of each half
        and     r11, r11, #0xFC00FC00
        and     \b, \b, #0x00F800F8
        orr     \a, \a, r11, lsr #5             // green, bits 5-10
        orr     \a, \a, \b, lsl #8              // red, bits 11-15
        .endm

// Eight pixels from r0 to r1, both word-aligned and advanced.
        .macro PACK_EIGHT
        ldm     r0!, {r3-r10}
        PACK_PAIR r3, r4
        PACK_PAIR r5, r6
        PACK_PAIR r7, r8
        PACK_PAIR r9, r10
        stm     r1!, {r3, r5, r7, r9}
        .endm

// Bgr32ToRgb565RowArmv7(src r0, dst r1, width r2)
        .global Bgr32ToRgb565RowArmv7
        .hidden Bgr32ToRgb565RowArmv7
        .type   Bgr32ToRgb565RowArmv7, %function
        .thumb_func
Bgr32ToRgb565RowArmv7:
        cmp     r2, #0
        beq     9f
        push    {r4-r11, lr}
        mov     r12, #0x001F001F
        tst     r0, #3
        bne     5f
        tst     r1, #1
        bne     5f
        tst     r1, #2
        beq     1f
        ldr     r3, [r0], #4                    // aligns the destination
        PACK_PAIR r3, r4
        strh    r3, [r1], #2
        subs    r2, r2, #1
        beq     8f
1:      subs    r2, r2, #16
        blo     3f
2:      PACK_EIGHT
        PACK_EIGHT
        subs    r2, r2, #16
        bhs     2b
3:      adds    r2, r2, #8
        blo     10f
        PACK_EIGHT
        subs    r2, r2, #8
10:     adds    r2, r2, #8
        beq     8f
        b       7f
        // Unaligned: pairs through single loads and stores.
5:      subs    r2, r2, #2
        blo     6f
4:      ldr     r3, [r0], #4
        ldr     r4, [r0], #4
        PACK_PAIR r3, r4
        str     r3, [r1], #4
        subs    r2, r2, #2
        bhs     4b
6:      adds    r2, r2, #2
        beq     8f
        // The last pixels, one at a time.
7:      ldr     r3, [r0], #4
        PACK_PAIR r3, r4
        strh    r3, [r1], #2
        subs    r2, r2, #1
        bne     7b
8:      pop     {r4-r11, pc}
9:      bx      lr
        .size   Bgr32ToRgb565RowArmv7, .-Bgr32ToRgb565RowArmv7

// Eleven 32-bit pixels from r0 to r1 with alpha set, both advanced.
        .macro OPAQUE_ELEVEN
        ldm     r0!, {r3-r12, lr}
        .irp    reg, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, lr
        orr     \reg, \reg, #0xFF000000
        .endr
        stm     r1!, {r3-r12, lr}
        .endm

// Bgr32ToBgr32RowArmv7(src r0, dst r1, width r2)
        .global Bgr32ToBgr32RowArmv7
        .hidden Bgr32ToBgr32RowArmv7
        .type   Bgr32ToBgr32RowArmv7, %function
        .thumb_func
Bgr32ToBgr32RowArmv7:
        cmp     r2, #0
        beq     9f
        push    {r4-r11, lr}
        orr     r3, r0, r1
        tst     r3, #3
        bne     7f
        // Eleven pixels use every free register; four blocks a turn spread
        // the loop's own count and branch.
        subs    r2, r2, #44
        blo     3f
2:      OPAQUE_ELEVEN
        OPAQUE_ELEVEN
        OPAQUE_ELEVEN
        OPAQUE_ELEVEN
        subs    r2, r2, #44
        bhs     2b
3:      adds    r2, r2, #33
        blo     5f
4:      OPAQUE_ELEVEN
        subs    r2, r2, #11
        bhs     4b
5:      adds    r2, r2, #11
        beq     8f
        // Unaligned rows, and the last pixels, one at a time.
7:      ldr     r3, [r0], #4
        orr     r3, r3, #0xFF000000
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     7b
8:      pop     {r4-r11, pc}
9:      bx      lr
        .size   Bgr32ToBgr32RowArmv7, .-Bgr32ToBgr32RowArmv7

        .section .note.GNU-stack, "", %progbits
