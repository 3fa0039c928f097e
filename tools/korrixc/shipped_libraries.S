/* The script libraries that come with korrixc (tools/korrixc/library),
   linked into the tool: KORRIX_LIBRARY_FILE names korrix.kxp. */
    .section .rodata
    .global KorrixLibrary
    .global KorrixLibraryEnd
KorrixLibrary:
    .incbin KORRIX_LIBRARY_FILE
KorrixLibraryEnd:
    .section .note.GNU-stack,"",@progbits
