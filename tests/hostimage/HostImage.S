// A stand-in for the parts of DarkSoulsIII.exe that the mod binds to: the thirteen byte
// patterns as they stand in the game, as real machine code and data in a real Windows
// image. Instructions are spelled out as bytes because the assembler would choose other
// encodings for several of them (89 instead of 8B for register moves, 31 instead of 33
// for xor, short jumps); each line names the instruction its bytes encode.
//
// Rows 1-5 and 7 are instruction sequences whose RIP-relative operand refers to one of
// six host variables. Rows 8-13 are callable functions whose first bytes are the game's
// prologue; after it they record how they were called (hostCallRecord) and return.
// Row 6 is the UTF-16 text the action-event banner shows, in writable data.
//
// Decoys: near-miss copies of three patterns (one fixed byte different) at lower
// addresses than the real ones, and a second copy of the banner text in .rdata, a
// section that comes after .data in the section table.

    .intel_syntax noprefix

// ---------------------------------------------------------------------------------------
    .text
    .p2align 4

// Near miss of the GameDataRoot code: compares with 0x0D, not 0x0C.
    .globl hostDecoyGameDataRoot
hostDecoyGameDataRoot:
    .byte 0x48, 0x8B, 0x05                 // mov rax, [rip + hostDecoyVariable]
    .long hostDecoyVariable - . - 4
    .byte 0x48, 0x8B, 0x48, 0x10           // mov rcx, [rax + 0x10]
    .byte 0x48, 0x85, 0xC9                 // test rcx, rcx
    .byte 0x0F, 0x84                       // je 1f
    .long 1f - . - 4
    .byte 0x80, 0xB9, 0xFC, 0, 0, 0, 0x0D  // cmp byte [rcx + 0xFC], 0x0D
1:  ret

// Near miss of MenuOpener13: the second menu number reads 0x12.
    .p2align 4
    .globl hostDecoyMenuOpener13
hostDecoyMenuOpener13:
    .byte 0x40, 0x53, 0x48, 0x83, 0xEC, 0x40, 0x48, 0xC7, 0x44, 0x24, 0x20, 0xFE, 0xFF, 0xFF
    .byte 0xFF, 0x48, 0x8B, 0xD9, 0x48, 0x8D, 0x4C, 0x24, 0x28, 0xE8
    .long hostMenuHelper - . - 4
    .byte 0x90, 0x48, 0x8B, 0x50, 0x08, 0x48, 0x89, 0x53, 0x08, 0x48, 0x8B, 0x40, 0x10, 0x48
    .byte 0x89, 0x43, 0x10, 0x48, 0x8D, 0x05
    .long hostMenuVtable - . - 4
    .byte 0x48, 0x89, 0x44, 0x24, 0x28, 0xC7, 0x43, 0x18, 0x13, 0, 0, 0, 0xC7, 0x83
    .long 0x20
    .long 0x12
    .byte 0x48, 0x8B, 0xCB, 0x48, 0x83, 0xC4, 0x40, 0x5B
    int3

// Near miss of ShopOpener: reserves 0xB0 bytes of stack instead of 0xA0.
    .p2align 4
    .globl hostDecoyShopOpener
hostDecoyShopOpener:
    .byte 0x48, 0x8B, 0xC4, 0x55, 0x57, 0x41, 0x56, 0x48, 0x8D, 0x68, 0xA1
    .byte 0x48, 0x81, 0xEC, 0xB0, 0, 0, 0
    .byte 0x48, 0xC7, 0x45, 0xE7, 0xFE, 0xFF, 0xFF, 0xFF, 0x48, 0x89, 0x58, 0x10
    .byte 0x48, 0x89, 0x70, 0x18, 0x48, 0x8B, 0x05
    .long hostSecurityCookie - . - 4
    .byte 0x48, 0x33, 0xC4, 0x48, 0x89, 0x45, 0x37, 0x41, 0x8B, 0xF8, 0x8B, 0xF2
    .byte 0x48, 0x8B, 0xD9, 0x48, 0x89, 0x4D, 0xDF, 0x45, 0x33, 0xF6, 0x44, 0x89, 0x75, 0xC7
    .byte 0x49, 0x8B, 0xC9, 0xE8
    .long hostShopHelper - . - 4
    .byte 0x48, 0x85, 0xC0, 0x74, 0x09, 0x48, 0x8B, 0x88, 0xC8, 0x11, 0, 0, 0xEB, 0x00
    int3

// ---- row 1: GameDataRoot -------------------------------------------------------------
    .p2align 4
    .globl hostCodeGameDataRoot
hostCodeGameDataRoot:
    .byte 0x48, 0x8B, 0x05                 // mov rax, [rip + hostGameDataRoot]
#ifdef BRASS_VANE_GAME_DATA_ROOT_PAST_THE_IMAGE
    // A build in which the pattern stands at an instruction that reads 256 MiB past the
    // image: no place of the game.
    .long hostGameDataRoot + 0x10000000 - . - 4
#else
    .long hostGameDataRoot - . - 4
#endif
    .byte 0x48, 0x8B, 0x48, 0x10           // mov rcx, [rax + 0x10]
    .byte 0x48, 0x85, 0xC9                 // test rcx, rcx
    .byte 0x0F, 0x84                       // je 1f
    .long 1f - . - 4
    .byte 0x80, 0xB9, 0xFC, 0, 0, 0, 0x0C  // cmp byte [rcx + 0xFC], 0x0C
1:  ret

// ---- row 2: CharacterRoot ------------------------------------------------------------
    .p2align 4
    .globl hostCodeCharacterRoot
hostCodeCharacterRoot:
    .byte 0x48, 0x8B, 0x1D                 // mov rbx, [rip + hostCharacterRoot]
    .long hostCharacterRoot - . - 4
    .byte 0x48, 0x8B, 0xF9                 // mov rdi, rcx
    .byte 0x48, 0x85, 0xDB                 // test rbx, rbx
    .byte 0x74, 1f - . - 1                 // je 1f
    .byte 0x8B, 0x11                       // mov edx, [rcx]
    .byte 0x85, 0xD2                       // test edx, edx
    .byte 0x74, 1f - . - 1                 // je 1f
    .byte 0x8D, 0x42, 0x01                 // lea eax, [rdx + 1]
1:  ret

// ---- row 3: ProgressFlagsRoot --------------------------------------------------------
    .p2align 4
    .globl hostCodeProgressFlagsRoot
hostCodeProgressFlagsRoot:
    .byte 0x48, 0x8B, 0x05                 // mov rax, [rip + hostProgressFlagsRoot]
    .long hostProgressFlagsRoot - . - 4
    .byte 0x40, 0x88, 0xB0, 0x4C, 0x1D, 0, 0  // mov [rax + 0x1D4C], sil
    .byte 0x39, 0xB0, 0xFC, 0x03, 0, 0     // cmp [rax + 0x3FC], esi
    ret

// ---- row 4: ParamListRoot ------------------------------------------------------------
    .p2align 4
    .globl hostCodeParamListRoot
hostCodeParamListRoot:
    .byte 0x48, 0x8B, 0x0D                 // mov rcx, [rip + hostParamListRoot]
    .long hostParamListRoot - . - 4
    .byte 0x48, 0x85, 0xC9                 // test rcx, rcx
    .byte 0x74, 0x0B                       // je 1f (the next 11 bytes)
    .byte 0x4C, 0x8B, 0xC0                 // mov r8, rax
    .byte 0x48, 0x8B, 0xD7                 // mov rdx, rdi
    .byte 0xE8                             // call hostNothing
    .long hostNothing - . - 4
1:  ret

// ---- row 5: ParamRepositoryRoot ------------------------------------------------------
    .p2align 4
    .globl hostCodeParamRepositoryRoot
hostCodeParamRepositoryRoot:
    .byte 0x48, 0x8B, 0x0D                 // mov rcx, [rip + hostParamRepositoryRoot]
    .long hostParamRepositoryRoot - . - 4
    .byte 0x45, 0x33, 0xC0                 // xor r8d, r8d
    .byte 0x41, 0x8D, 0x50, 0x51           // lea edx, [r8 + 0x51]
    .byte 0xE8                             // call hostNothing
    .long hostNothing - . - 4
    .byte 0x48, 0x85, 0xC0                 // test rax, rax
    .byte 0x0F, 0x84                       // je 1f
    .long 1f - . - 4
    .byte 0x48, 0x8B, 0x40, 0x68           // mov rax, [rax + 0x68]
    .byte 0x48, 0x8B, 0x50, 0x68           // mov rdx, [rax + 0x68]
    .byte 0x48, 0x8D, 0x35                 // lea rsi, [rip + hostRepositoryName]
    .long hostRepositoryName - . - 4
    .byte 0x48, 0x89, 0x74, 0x24, 0x28     // mov [rsp + 0x28], rsi
1:  ret

// ---- row 7: AuxiliaryRoot ------------------------------------------------------------
    .p2align 4
    .globl hostCodeAuxiliaryRoot
hostCodeAuxiliaryRoot:
    .byte 0x44, 0x8B, 0xF8                 // mov r15d, eax
    .byte 0x44, 0x0F, 0xB6, 0xA7           // movzx r12d, byte [rdi + 0x1A0]
    .long 0x1A0
    .byte 0x48, 0x8B, 0x1D                 // mov rbx, [rip + hostAuxiliaryRoot]
    .long hostAuxiliaryRoot - . - 4
    .byte 0x48, 0x85, 0xDB                 // test rbx, rbx
    .byte 0x75, 1f - . - 1                 // jne 1f
1:  ret

// ---- rows 8-11: the four menu openers ------------------------------------------------
// Called as opener(scratch, ...): the prologue keeps the scratch area in rbx, calls a
// helper with a local, copies two quadwords of the helper's result into the scratch area
// and stores the menu number twice; then the opener records its call.
.macro MENU_OPENER name, number
    .p2align 4
    .globl \name
\name:
    .byte 0x40, 0x53                       // push rbx
    .byte 0x48, 0x83, 0xEC, 0x40           // sub rsp, 0x40
    .byte 0x48, 0xC7, 0x44, 0x24, 0x20, 0xFE, 0xFF, 0xFF, 0xFF  // mov qword [rsp + 0x20], -2
    .byte 0x48, 0x8B, 0xD9                 // mov rbx, rcx
    .byte 0x48, 0x8D, 0x4C, 0x24, 0x28     // lea rcx, [rsp + 0x28]
    .byte 0xE8                             // call hostMenuHelper
    .long hostMenuHelper - . - 4
    .byte 0x90                             // nop
    .byte 0x48, 0x8B, 0x50, 0x08           // mov rdx, [rax + 8]
    .byte 0x48, 0x89, 0x53, 0x08           // mov [rbx + 8], rdx
    .byte 0x48, 0x8B, 0x40, 0x10           // mov rax, [rax + 0x10]
    .byte 0x48, 0x89, 0x43, 0x10           // mov [rbx + 0x10], rax
    .byte 0x48, 0x8D, 0x05                 // lea rax, [rip + hostMenuVtable]
    .long hostMenuVtable - . - 4
    .byte 0x48, 0x89, 0x44, 0x24, 0x28     // mov [rsp + 0x28], rax
    .byte 0xC7, 0x43, 0x18, \number, 0, 0, 0  // mov dword [rbx + 0x18], number
    .byte 0xC7, 0x83                       // mov dword [rbx + 0x20], number
    .long 0x20
    .long \number
    .byte 0x48, 0x8B, 0xCB                 // mov rcx, rbx
    .byte 0x48, 0x83, 0xC4, 0x40           // add rsp, 0x40
    .byte 0x5B                             // pop rbx
    lea rax, [rip + \name\()Call]
    mov r10, rsp                           // the stack pointer at entry
    jmp hostRecordCall                     // returns to our caller
.endm

    MENU_OPENER hostMenuOpener13, 0x13
    MENU_OPENER hostMenuOpener07, 0x07
    MENU_OPENER hostMenuOpener10, 0x10
    MENU_OPENER hostMenuOpener14, 0x14

// ---- row 12: ShopOpener(scratch, firstRow, lastRow, callArea) -------------------------
    .p2align 4
    .globl hostShopOpener
hostShopOpener:
    .byte 0x48, 0x8B, 0xC4                 // mov rax, rsp
    .byte 0x55                             // push rbp
    .byte 0x57                             // push rdi
    .byte 0x41, 0x56                       // push r14
    .byte 0x48, 0x8D, 0x68, 0xA1           // lea rbp, [rax - 0x5F]
#ifdef BRASS_VANE_WITHOUT_SHOP_OPENER
    // A build of the game whose shop opener reserves another frame: its pattern is gone.
    .byte 0x48, 0x81, 0xEC, 0xB8, 0, 0, 0  // sub rsp, 0xB8
#else
    .byte 0x48, 0x81, 0xEC, 0xA0, 0, 0, 0  // sub rsp, 0xA0
#endif
    .byte 0x48, 0xC7, 0x45, 0xE7, 0xFE, 0xFF, 0xFF, 0xFF  // mov qword [rbp - 0x19], -2
    .byte 0x48, 0x89, 0x58, 0x10           // mov [rax + 0x10], rbx   (caller's home space)
    .byte 0x48, 0x89, 0x70, 0x18           // mov [rax + 0x18], rsi   (caller's home space)
    .byte 0x48, 0x8B, 0x05                 // mov rax, [rip + hostSecurityCookie]
    .long hostSecurityCookie - . - 4
    .byte 0x48, 0x33, 0xC4                 // xor rax, rsp
    .byte 0x48, 0x89, 0x45, 0x37           // mov [rbp + 0x37], rax
    .byte 0x41, 0x8B, 0xF8                 // mov edi, r8d
    .byte 0x8B, 0xF2                       // mov esi, edx
    .byte 0x48, 0x8B, 0xD9                 // mov rbx, rcx
    .byte 0x48, 0x89, 0x4D, 0xDF           // mov [rbp - 0x21], rcx
    .byte 0x45, 0x33, 0xF6                 // xor r14d, r14d
    .byte 0x44, 0x89, 0x75, 0xC7           // mov [rbp - 0x39], r14d
    .byte 0x49, 0x8B, 0xC9                 // mov rcx, r9
    .byte 0xE8                             // call hostShopHelper
    .long hostShopHelper - . - 4
    .byte 0x48, 0x85, 0xC0                 // test rax, rax
    .byte 0x74, 1f - . - 1                 // je 1f
    .byte 0x48, 0x8B, 0x88, 0xC8, 0x11, 0, 0  // mov rcx, [rax + 0x11C8]
    .byte 0xEB, 1f - . - 1                 // jmp 1f
1:  mov rcx, rbx
    lea rax, [rip + hostShopOpenerCall]
    lea r10, [rsp + 0xA0 + 24]             // the stack pointer at entry
    call hostRecordCall
    mov rbx, [rsp + 0xA0 + 24 + 0x10]
    mov rsi, [rsp + 0xA0 + 24 + 0x18]
    add rsp, 0xA0
    pop r14
    pop rdi
    pop rbp
    ret

// ---- row 13: ActionEventFunction(scratch, duration, zero, callArea) -------------------
// Besides recording, it takes a copy of the first 53 units of the banner text, the way
// the game picks the text up.
    .p2align 4
    .globl hostActionEventFunction
hostActionEventFunction:
    .byte 0x48, 0x8B, 0xC4                 // mov rax, rsp
    .byte 0x55                             // push rbp
    .byte 0x48, 0x8D, 0x68, 0xA1           // lea rbp, [rax - 0x5F]
    .byte 0x48, 0x81, 0xEC, 0x90, 0, 0, 0  // sub rsp, 0x90
    .byte 0x48, 0xC7, 0x45, 0x07, 0xFE, 0xFF, 0xFF, 0xFF  // mov qword [rbp + 7], -2
    .byte 0x48, 0x89, 0x58, 0x10           // mov [rax + 0x10], rbx   (caller's home space)
    .byte 0x48, 0x89, 0x78, 0x18           // mov [rax + 0x18], rdi   (caller's home space)
    .byte 0x48, 0x8B, 0x05                 // mov rax, [rip + hostSecurityCookie]
    .long hostSecurityCookie - . - 4
    .byte 0x48, 0x33, 0xC4                 // xor rax, rsp
    .byte 0x48, 0x89, 0x45, 0x4F           // mov [rbp + 0x4F], rax
    .byte 0x48, 0x8B, 0xD9                 // mov rbx, rcx
    .byte 0x48, 0x89, 0x4D, 0xFF           // mov [rbp - 1], rcx
    .byte 0x33, 0xFF                       // xor edi, edi
    .byte 0x89, 0x7D, 0xE7                 // mov [rbp - 0x19], edi
    .byte 0x48, 0x8D, 0x45, 0x2F           // lea rax, [rbp + 0x2F]
    .byte 0x48, 0x89, 0x45, 0xEF           // mov [rbp - 0x11], rax
    .byte 0x48, 0x8D, 0x45, 0x2F           // lea rax, [rbp + 0x2F]
    .byte 0x48, 0x89, 0x45, 0xF7           // mov [rbp - 9], rax
    .byte 0x48, 0x8D, 0x05                 // lea rax, [rip + hostEventVtableBase]
    .long hostEventVtableBase - . - 4
    .byte 0x48, 0x89, 0x45, 0x2F           // mov [rbp + 0x2F], rax
    .byte 0x48, 0x8D, 0x05                 // lea rax, [rip + hostEventVtable]
    .long hostEventVtable - . - 4
    .byte 0x48, 0x89, 0x45, 0x2F           // mov [rbp + 0x2F], rax
    .byte 0x89, 0x55, 0x37                 // mov [rbp + 0x37], edx
    .byte 0x44, 0x89, 0x45, 0x3B           // mov [rbp + 0x3B], r8d
    .byte 0x44, 0x89, 0x4D, 0x3F           // mov [rbp + 0x3F], r9d
    .byte 0x48, 0x8D, 0x45, 0x2F           // lea rax, [rbp + 0x2F]
    .byte 0x48, 0x89, 0x45, 0x47           // mov [rbp + 0x47], rax
    .byte 0x48, 0x8D, 0x45, 0x0F           // lea rax, [rbp + 0x0F]
    .byte 0x48, 0x89, 0x45, 0xF7           // mov [rbp - 9], rax
    .byte 0x48, 0x8D, 0x45, 0x0F           // lea rax, [rbp + 0x0F]
    .byte 0x48, 0x89, 0x45, 0xEF           // mov [rbp - 0x11], rax
    lea r10, [rip + hostActionEventInfoText]
    lea r11, [rip + hostShownActionEventText]
    xor ecx, ecx
2:  mov ax, [r10 + rcx * 2]
    mov [r11 + rcx * 2], ax
    inc ecx
    cmp ecx, 53
    jb 2b
    mov [rip + hostPendingArguments], rdx
    mov [rip + hostPendingArguments + 8], r8
    mov [rip + hostPendingArguments + 16], r9
    mov rcx, rbx
    lea rax, [rip + hostActionEventFunctionCall]
    lea r10, [rsp + 0x90 + 8]              // the stack pointer at entry
    call hostRecordCall
    mov rbx, [rsp + 0x90 + 8 + 0x10]
    mov rdi, [rsp + 0x90 + 8 + 0x18]
    add rsp, 0x90
    pop rbp
    ret

// ---- helpers -------------------------------------------------------------------------

// Called from inside a menu opener, where rdx, r8 and r9 still hold the opener's
// arguments. Returns the object whose quadwords at +8 and +0x10 the opener copies.
    .p2align 4
hostMenuHelper:
    mov [rip + hostPendingArguments], rdx
    mov [rip + hostPendingArguments + 8], r8
    mov [rip + hostPendingArguments + 16], r9
    mov qword ptr [rcx], 0
    lea rax, [rip + hostMenuSource]
    ret

// Called from inside the shop opener with the opener's rdx, r8, r9 untouched. Returns
// null, so the opener takes its short way out.
    .p2align 4
hostShopHelper:
    mov [rip + hostPendingArguments], rdx
    mov [rip + hostPendingArguments + 8], r8
    mov [rip + hostPendingArguments + 16], r9
    xor eax, eax
    ret

    .p2align 4
hostNothing:
    xor eax, eax
    ret

// rax: the function's call record; rcx: its first argument; r10: its stack pointer at
// entry. Arguments two to four come from hostPendingArguments.
    .p2align 4
hostRecordCall:
    inc dword ptr [rax]
    mov [rax + 8], rcx
    mov rcx, [rip + hostPendingArguments]
    mov [rax + 16], rcx
    mov rcx, [rip + hostPendingArguments + 8]
    mov [rax + 24], rcx
    mov rcx, [rip + hostPendingArguments + 16]
    mov [rax + 32], rcx
    mov [rax + 40], r10
    ret

// ---------------------------------------------------------------------------------------
    .data
    .p2align 4

// The six pointer variables the game's code refers to, and the decoy's.
    .globl hostGameDataRoot, hostCharacterRoot, hostProgressFlagsRoot, hostParamListRoot
    .globl hostParamRepositoryRoot, hostAuxiliaryRoot, hostDecoyVariable
hostGameDataRoot:        .quad 0
hostCharacterRoot:       .quad 0
hostProgressFlagsRoot:   .quad 0
hostParamListRoot:       .quad 0
hostParamRepositoryRoot: .quad 0
hostAuxiliaryRoot:       .quad 0
hostDecoyVariable:       .quad 0

hostSecurityCookie:      .quad 0x00002B992DDFA232
hostRepositoryName:      .quad 0
hostMenuSource:          .quad 0, 0x1111111111111111, 0x2222222222222222
hostMenuVtable:          .quad 0
hostEventVtableBase:     .quad 0
hostEventVtable:         .quad 0

// Call records: calls (32-bit), padding, the four arguments, the stack pointer at entry.
    .globl hostMenuOpener13Call, hostMenuOpener07Call, hostMenuOpener10Call
    .globl hostMenuOpener14Call, hostShopOpenerCall, hostActionEventFunctionCall
    .p2align 4
hostMenuOpener13Call:        .fill 48, 1, 0
hostMenuOpener07Call:        .fill 48, 1, 0
hostMenuOpener10Call:        .fill 48, 1, 0
hostMenuOpener14Call:        .fill 48, 1, 0
hostShopOpenerCall:          .fill 48, 1, 0
hostActionEventFunctionCall: .fill 48, 1, 0
hostPendingArguments:        .fill 24, 1, 0

// The banner text, followed by filler the quotation reaches into: units 0x7E00 + i.
    .globl hostActionEventInfoText, hostShownActionEventText
    .p2align 4
hostActionEventInfoText:
    .short '?', 'A', 'c', 't', 'i', 'o', 'n', 'E', 'v', 'e', 'n', 't', 'I', 'n', 'f', 'o', '?', 0
    .irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23
    .short 0x7E00 + \i
    .endr
    .irp i, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47
    .short 0x7E00 + \i
    .endr

// What the action-event function last took from the banner text.
hostShownActionEventText:
    .fill 53, 2, 0

// ---------------------------------------------------------------------------------------
    .section .rdata, "dr"
    .p2align 4
    .globl hostDecoyActionEventInfoText
hostDecoyActionEventInfoText:
    .short '?', 'A', 'c', 't', 'i', 'o', 'n', 'E', 'v', 'e', 'n', 't', 'I', 'n', 'f', 'o', '?', 0
