#!/usr/bin/env python3
"""Checks that the fuzz sandbox wraps every call of the interpreter's libraries that could
start a process, signal one, or change a file: a new call of that kind, not added to the
wrapped list in tests/CMakeLists.txt and to tests/fuzz/sandbox.cpp, would run unchecked
under the fuzzer. Calls made inside the C++ library (file streams, std::filesystem) cannot
be wrapped at all and are refused here.

Usage: check_wrapped.py WRAPPED,CALLS,... ARCHIVE...
"""
import re
import subprocess
import sys

# Every C library entry that starts or signals a process, or makes, changes, removes or
# opens a file by name.
GUARDED = set("""
    fork vfork _Fork clone clone3 forkpty daemon posix_spawn posix_spawnp execve execv execvp
    execvpe execl execlp execle execveat fexecve system popen kill killpg tgkill tkill sigqueue
    pidfd_send_signal syscall
    fopen fopen64 freopen freopen64 open open64 __open_2 __open64_2 openat openat64 __openat_2
    __openat64_2 openat2 creat creat64 opendir remove rename renameat renameat2 unlink unlinkat
    mkdir mkdirat rmdir chdir fchdir chroot chmod fchmodat lchmod chown lchown fchownat truncate
    truncate64 link linkat symlink symlinkat mkstemp mkstemp64 mkostemp mkostemp64 mkstemps
    mkstemps64 mkostemps mkostemps64 mkdtemp tmpfile tmpfile64 tmpnam tempnam mkfifo mkfifoat
    mknod mknodat utime utimes lutimes utimensat futimesat name_to_handle_at open_by_handle_at
    mount umount umount2 bind connect
""".split())

# What only the C++ library itself calls, out of the wrappers' reach.
UNWRAPPABLE = re.compile(
    r"std::(?:__\w+::)?(?:basic_filebuf<[^>]*>::open"
    r"|filesystem::(?:__\w+::)?(?:copy|copy_file|copy_symlink|create_directories|create_directory"
    r"|create_directory_symlink|create_hard_link|create_symlink|current_path|last_write_time"
    r"|permissions|remove|remove_all|rename|resize_file)\()")


def undefined(archive, demangle):
    command = ["nm", "-u", "--format=just-symbols"] + (["-C"] if demangle else []) + [archive]
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return {line.strip() for line in result.stdout.splitlines() if line.strip() and not line.endswith(":")}


def main():
    wrapped = set(sys.argv[1].split(","))
    archives = sys.argv[2:]
    if not archives:
        print("no archives given", file=sys.stderr)
        return 2
    failed = False
    for archive in archives:
        # A versioned reference (fopen@GLIBC_2.2.5) is the same call.
        names = {name.split("@")[0] for name in undefined(archive, False)}
        for name in sorted((names & GUARDED) - wrapped):
            print(f"{archive}: calls {name}, which the fuzz sandbox does not wrap")
            failed = True
        for name in sorted(undefined(archive, True)):
            if UNWRAPPABLE.search(name):
                print(f"{archive}: calls {name}, which no link-time wrapper can check")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
