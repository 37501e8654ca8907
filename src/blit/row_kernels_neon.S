// NEON rows, run only on cores that have NEON (the dispatch asks the kernel
// for the hardware capabilities). Thumb-2, called as the C functions
// declared in row_kernels.h.
//
// A block is 16 pixels. The interleaving loads and stores (VLD2/VLD4,
// VST2/VST4) split pixels into planes of bytes and join them again, so each
// channel is built with a few whole-register shifts, inserts and masks, and
// no address needs alignment. The steady loops run several blocks a turn,
// alternating between register sets. Rows of fewer than 16 pixels go to the
// ARMv7 rows; in longer ones the last block is moved back to end on the last
// pixel, so that it overlaps the block before it and converts some pixels
// twice to the same bytes, since source and destination never overlap.

        .syntax unified
        .thumb
        .text

// The instructions here are NEON's, with its 32 double registers, but the
// object is marked for the baseline: VFPv3-D16 and no NEON. These functions
// run only where the dispatch has found NEON, so they ask nothing of a core
// that loads the library, and the marks the linker merges into the library
// then say what every core that runs it needs.
        .fpu    neon
        .eabi_attribute Tag_FP_arch, 4              // VFPv3-D16
        .eabi_attribute Tag_Advanced_SIMD_arch, 0   // none

// A block works in four consecutive q registers, named QB, QG, QR and QA,
// with their d halves: QB is D0 and D1, QG is D2 and D3, and so on. They
// hold the planes blue, green, red and alpha, or the bytes that the loads
// split.

// Sixteen RGB565 pixels from r0 to r1. The low bytes (three bits of green,
// blue) come into QG and the high bytes (red, three bits of green) into QR.
// QA holds 0xFF, q12 holds 0xF8.
        .macro EXPAND_BLOCK QB, QG, QR, D0, D1, D2, D3, D4, D5, D6, D7
        vld2.8  {\D2, \D3, \D4, \D5}, [r0]!
        vshl.u8 \QB, \QG, #3
        vshr.u8 \QG, \QG, #5
        vsli.8  \QG, \QR, #3
        vshl.u8 \QG, \QG, #2
        vand    \QR, \QR, q12
        vst4.8  {\D0, \D2, \D4, \D6}, [r1]!
        vst4.8  {\D1, \D3, \D5, \D7}, [r1]!
        .endm

        .macro EXPAND_A
        EXPAND_BLOCK q0, q1, q2, d0, d1, d2, d3, d4, d5, d6, d7
        .endm
        .macro EXPAND_B
        EXPAND_BLOCK q8, q9, q10, d16, d17, d18, d19, d20, d21, d22, d23
        .endm

// Rgb565ToBgr32RowNeon(src r0, dst r1, width r2)
        .global Rgb565ToBgr32RowNeon
        .hidden Rgb565ToBgr32RowNeon
        .type   Rgb565ToBgr32RowNeon, %function
        .thumb_func
Rgb565ToBgr32RowNeon:
        cmp     r2, #16
        bhs     1f
        b.w     Rgb565ToBgr32RowArmv7
1:      vmov.i8 q3, #0xFF
        vmov.i8 q11, #0xFF
        vmov.i8 q12, #0xF8
        subs    r2, r2, #64
        blo     3f
2:      EXPAND_A
        EXPAND_B
        EXPAND_A
        EXPAND_B
        subs    r2, r2, #64
        bhs     2b
3:      adds    r2, r2, #48
        blo     5f
4:      EXPAND_A
        subs    r2, r2, #16
        bhs     4b
5:      adds    r2, r2, #16
        beq     6f
        rsb     r3, r2, #16
        sub     r0, r0, r3, lsl #1
        sub     r1, r1, r3, lsl #2
        EXPAND_A
6:      bx      lr
        .size   Rgb565ToBgr32RowNeon, .-Rgb565ToBgr32RowNeon

// Sixteen 32-bit pixels from r0 to r1: the planes come into QB to QA, and
// QG and QR go out as the low and high bytes of the RGB565 pixels.
        .macro PACK_BLOCK QB, QG, QR, D0, D1, D2, D3, D4, D5, D6, D7
        vld4.8  {\D0, \D2, \D4, \D6}, [r0]!
        vld4.8  {\D1, \D3, \D5, \D7}, [r0]!
        vsri.8  \QR, \QG, #5
        vshl.u8 \QG, \QG, #3
        vsri.8  \QG, \QB, #3
        vst2.8  {\D2, \D3, \D4, \D5}, [r1]!
        .endm

        .macro PACK_FOUR
        PACK_BLOCK q0, q1, q2, d0, d1, d2, d3, d4, d5, d6, d7
        PACK_BLOCK q4, q5, q6, d8, d9, d10, d11, d12, d13, d14, d15
        PACK_BLOCK q8, q9, q10, d16, d17, d18, d19, d20, d21, d22, d23
        PACK_BLOCK q12, q13, q14, d24, d25, d26, d27, d28, d29, d30, d31
        .endm

// Bgr32ToRgb565RowNeon(src r0, dst r1, width r2)
        .global Bgr32ToRgb565RowNeon
        .hidden Bgr32ToRgb565RowNeon
        .type   Bgr32ToRgb565RowNeon, %function
        .thumb_func
Bgr32ToRgb565RowNeon:
        cmp     r2, #16
        bhs     1f
        b.w     Bgr32ToRgb565RowArmv7
1:      vpush   {d8-d15}
        subs    r2, r2, #128
        blo     3f
2:      PACK_FOUR
        PACK_FOUR
        subs    r2, r2, #128
        bhs     2b
3:      adds    r2, r2, #112
        blo     5f
4:      PACK_BLOCK q0, q1, q2, d0, d1, d2, d3, d4, d5, d6, d7
        subs    r2, r2, #16
        bhs     4b
5:      adds    r2, r2, #16
        beq     6f
        rsb     r3, r2, #16
        sub     r0, r0, r3, lsl #2
        sub     r1, r1, r3, lsl #1
        PACK_BLOCK q0, q1, q2, d0, d1, d2, d3, d4, d5, d6, d7
6:      vpop    {d8-d15}
        bx      lr
        .size   Bgr32ToRgb565RowNeon, .-Bgr32ToRgb565RowNeon

// Sixteen 32-bit pixels from r3 to r1 with alpha set, where r3 points one
// byte before the first pixel: its planes then come in as the alpha of the
// pixel before, blue, green and red, so that blue, green and red are
// followed by a register of 0xFF (QA) and go out with it as they are. Only
// a block after the first in the row may read so.
        .macro OPAQUE_BLOCK D0, D1, D2, D3, D4, D5, D6, D7, DA0, DA1
        vld4.8  {\D0, \D2, \D4, \D6}, [r3]!
        vld4.8  {\D1, \D3, \D5, \D7}, [r3]!
        vst4.8  {\D2, \D4, \D6, \DA0}, [r1]!
        vst4.8  {\D3, \D5, \D7, \DA1}, [r1]!
        .endm

        .macro OPAQUE_A
        OPAQUE_BLOCK d0, d1, d2, d3, d4, d5, d6, d7, d8, d9
        .endm
        .macro OPAQUE_B
        OPAQUE_BLOCK d16, d17, d18, d19, d20, d21, d22, d23, d24, d25
        .endm

// Bgr32ToBgr32RowNeon(src r0, dst r1, width r2)
        .global Bgr32ToBgr32RowNeon
        .hidden Bgr32ToBgr32RowNeon
        .type   Bgr32ToBgr32RowNeon, %function
        .thumb_func
Bgr32ToBgr32RowNeon:
        cmp     r2, #16
        bhs     1f
        b.w     Bgr32ToBgr32RowArmv7
1:      vpush   {d8-d9}
        vmov.i8 q4, #0xFF
        vmov.i8 q12, #0xFF
        // The first block, planes in their own order.
        vld4.8  {d0, d2, d4, d6}, [r0]!
        vld4.8  {d1, d3, d5, d7}, [r0]!
        vmov.i8 q3, #0xFF
        vst4.8  {d0, d2, d4, d6}, [r1]!
        vst4.8  {d1, d3, d5, d7}, [r1]!
        sub     r3, r0, #1
        subs    r2, r2, #80
        blo     3f
2:      OPAQUE_A
        OPAQUE_B
        OPAQUE_A
        OPAQUE_B
        subs    r2, r2, #64
        bhs     2b
3:      adds    r2, r2, #48
        blo     5f
4:      OPAQUE_A
        subs    r2, r2, #16
        bhs     4b
5:      adds    r2, r2, #16
        beq     6f
        rsb     r0, r2, #16
        sub     r3, r3, r0, lsl #2
        sub     r1, r1, r0, lsl #2
        OPAQUE_A
6:      vpop    {d8-d9}
        bx      lr
        .size   Bgr32ToBgr32RowNeon, .-Bgr32ToBgr32RowNeon

        .section .note.GNU-stack, "", %progbits
