// 64 MiB of real machine code at the start of the program's code section, so that the
// game's patterns (HostImage.S, linked after it) stand near its end, as in the game.
    .section .text
    .p2align 12
    .globl benchCodeBlob, benchCodeBlobEnd
benchCodeBlob:
    .incbin CODE_BLOB_PATH
benchCodeBlobEnd:
