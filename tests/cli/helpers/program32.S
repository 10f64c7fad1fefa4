# A 32-bit x86 program without a C library: it asks for TIOCSTI on its
# standard input (refused or not, it goes on), writes "32" and exits 0. It
# shows that run's seccomp filter knows 32-bit programs rather than killing
# them.
.globl _start
_start:
    mov $54, %eax          # ioctl
    xor %ebx, %ebx         # fd 0
    mov $0x5412, %ecx      # TIOCSTI
    lea msg, %edx
    int $0x80
    mov $4, %eax           # write
    mov $1, %ebx
    lea msg, %ecx
    mov $3, %edx
    int $0x80
    mov $1, %eax           # exit
    xor %ebx, %ebx
    int $0x80
.data
msg: .ascii "32\n"
