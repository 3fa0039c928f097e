/* The typeface of the system font (glyphs of fonts without a bitmap),
   linked into the engine: the file named by KORRIX_SYSTEM_FONT_FILE. */
    .section .rodata
    .balign 16
    .global KorrixSystemFont
    .global KorrixSystemFontEnd
KorrixSystemFont:
    .incbin KORRIX_SYSTEM_FONT_FILE
KorrixSystemFontEnd:
    .section .note.GNU-stack,"",@progbits
