# shellcheck shell=sh
# How Debian's qemu-user-static names the emulator of a Debian
# architecture. Sourced, not run.

# Prints the name of qemu-user-static's binfmt format for the Debian
# architecture $1 (the file /usr/share/binfmts/qemu-NAME), or fails for
# an architecture that it does not know. Every release architecture of
# Debian 12 and 13.
qemu_binfmt_name() {
  case $1 in
  amd64) echo x86_64 ;;
  arm64) echo aarch64 ;;
  armel | armhf) echo arm ;;
  i386) echo i386 ;;
  mips64el) echo mips64el ;;
  mipsel) echo mipsel ;;
  ppc64el) echo ppc64le ;;
  riscv64) echo riscv64 ;;
  s390x) echo s390x ;;
  *) return 1 ;;
  esac
}
