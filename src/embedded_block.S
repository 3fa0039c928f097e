/* The project block linked into the runtime: the file named by
   KORRIX_EMBEDDED_FILE, or four zero bytes when the build embeds none. */
    .section .rodata
    .balign 16
    .global KorrixEmbeddedBlock
    .global KorrixEmbeddedBlockEnd
KorrixEmbeddedBlock:
#ifdef KORRIX_EMBEDDED_FILE
    .incbin KORRIX_EMBEDDED_FILE
#else
    .long 0
#endif
KorrixEmbeddedBlockEnd:
    .section .note.GNU-stack,"",@progbits
