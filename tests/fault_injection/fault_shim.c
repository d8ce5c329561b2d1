// Fails one chosen call, or kills the process at it, among the file-system
// calls a program makes: loaded with LD_PRELOAD in front of the C library.
// Nothing is counted until the program calls kestova_fault_arm (found with
// dlsym), so that its own setup is never failed; kestova_fault_disarm stops
// the counting. The configuration comes from the environment at arming:
//
//   KESTOVA_FAULT_AT       the call to fail, counted from 1 (0 or unset:
//                          count only)
//   KESTOVA_FAULT_ERRNO    the errno it fails with (a number)
//   KESTOVA_FAULT_KILL     1: SIGKILL at that call instead of failing it
//   KESTOVA_FAULT_PERSIST  1: every call from that one on fails too
//   KESTOVA_FAULT_SHORT    1: that call, when it is a read or a write of
//                          more than one byte, moves only half of them
//                          instead of failing (any other call goes ahead)
//   KESTOVA_FAULT_LOG      a file to append to: "inject N NAME ERRNO" when
//                          the fault is made, "total N" at disarming
//   KESTOVA_FAULT_TRACE    1: also "call N NAME" for every counted call
//
// The counter is one atomic shared by every thread. A failed close, fclose
// or closedir still releases what it was given, as the system's does.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

static atomic_int armed;
static atomic_long counter;
static long target;
static int faultErrno = EIO;
static int killAtTarget;
static int shortenAtTarget;
static int persist;
static int trace;
static int logDescriptor = -1;

static void* realFunction(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL)
        abort();
    return found;
}

// The next definition of name, looked up once; a race only stores the same
// pointer twice.
#define REAL(name)                                               \
    static __typeof__(&name) real_##name;                        \
    if (__atomic_load_n(&real_##name, __ATOMIC_ACQUIRE) == NULL) \
    __atomic_store_n(&real_##name, (__typeof__(&name))realFunction(#name), __ATOMIC_RELEASE)

static void logLine(const char* format, ...)
{
    if (logDescriptor < 0)
        return;
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    REAL(write);
    if (length > 0)
        (void)real_write(logDescriptor, line,
                         (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
}

static long environmentNumber(const char* name)
{
    const char* text = getenv(name);
    return text == NULL ? 0 : strtol(text, NULL, 10);
}

void kestova_fault_arm(void)
{
    target = environmentNumber("KESTOVA_FAULT_AT");
    faultErrno = (int)environmentNumber("KESTOVA_FAULT_ERRNO");
    if (faultErrno == 0)
        faultErrno = EIO;
    killAtTarget = environmentNumber("KESTOVA_FAULT_KILL") == 1;
    shortenAtTarget = environmentNumber("KESTOVA_FAULT_SHORT") == 1;
    persist = environmentNumber("KESTOVA_FAULT_PERSIST") == 1;
    trace = environmentNumber("KESTOVA_FAULT_TRACE") == 1;
    const char* log = getenv("KESTOVA_FAULT_LOG");
    if (log != NULL && logDescriptor < 0) {
        REAL(open);
        logDescriptor = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    atomic_store(&counter, 0);
    atomic_store(&armed, 1);
}

long kestova_fault_disarm(void)
{
    atomic_store(&armed, 0);
    const long total = atomic_load(&counter);
    logLine("total %ld\n", total);
    return total;
}

// What faultAt answers for a read or write to be cut short.
enum { kShorten = -1 };

// 0 when the call goes ahead, kShorten when a transfer is to move half its
// bytes, else the errno it fails with.
static int faultAt(const char* name)
{
    if (!atomic_load(&armed))
        return 0;
    const long call = atomic_fetch_add(&counter, 1) + 1;
    if (trace)
        logLine("call %ld %s\n", call, name);
    if (target <= 0 || call < target || (call > target && !persist))
        return 0;
    if (call == target)
        logLine("inject %ld %s %d\n", call, name, killAtTarget ? SIGKILL : shortenAtTarget ? 0 : faultErrno);
    if (killAtTarget)
        kill(getpid(), SIGKILL);
    return shortenAtTarget ? kShorten : faultErrno;
}

// The count a transfer moves: half of it when it is to be cut short.
static int transferFault(const char* name, size_t* count)
{
    const int error = faultAt(name);
    if (error == kShorten && *count > 1)
        *count /= 2;
    return error == kShorten ? 0 : error;
}

#define FAIL_WITH(name, value)            \
    do {                                  \
        const int error_ = faultAt(name); \
        if (error_ > 0) {                 \
            errno = error_;               \
            return value;                 \
        }                                 \
    } while (0)

// A call of the given name, type and parameters that fails with -1 (or
// failed), else goes on to the system's own.
#define PASS1(type, failed, name, t1, a1) \
    type name(t1 a1)                      \
    {                                     \
        REAL(name);                       \
        FAIL_WITH(#name, failed);         \
        return real_##name(a1);           \
    }
#define PASS2(type, failed, name, t1, a1, t2, a2) \
    type name(t1 a1, t2 a2)                       \
    {                                             \
        REAL(name);                               \
        FAIL_WITH(#name, failed);                 \
        return real_##name(a1, a2);               \
    }
#define PASS3(type, failed, name, t1, a1, t2, a2, t3, a3) \
    type name(t1 a1, t2 a2, t3 a3)                        \
    {                                                     \
        REAL(name);                                       \
        FAIL_WITH(#name, failed);                         \
        return real_##name(a1, a2, a3);                   \
    }
#define PASS4(type, failed, name, t1, a1, t2, a2, t3, a3, t4, a4) \
    type name(t1 a1, t2 a2, t3 a3, t4 a4)                         \
    {                                                             \
        REAL(name);                                               \
        FAIL_WITH(#name, failed);                                 \
        return real_##name(a1, a2, a3, a4);                       \
    }
#define PASS5(type, failed, name, t1, a1, t2, a2, t3, a3, t4, a4, t5, a5) \
    type name(t1 a1, t2 a2, t3 a3, t4 a4, t5 a5)                          \
    {                                                                     \
        REAL(name);                                                       \
        FAIL_WITH(#name, failed);                                         \
        return real_##name(a1, a2, a3, a4, a5);                           \
    }

// Descriptors and paths.
#define TRANSFER3(name, pointer)                        \
    ssize_t name(int fd, pointer buffer, size_t count)  \
    {                                                   \
        REAL(name);                                     \
        const int error = transferFault(#name, &count); \
        if (error != 0) {                               \
            errno = error;                              \
            return -1;                                  \
        }                                               \
        return real_##name(fd, buffer, count);          \
    }
#define TRANSFER4(name, pointer, position)                              \
    ssize_t name(int fd, pointer buffer, size_t count, position offset) \
    {                                                                   \
        REAL(name);                                                     \
        const int error = transferFault(#name, &count);                 \
        if (error != 0) {                                               \
            errno = error;                                              \
            return -1;                                                  \
        }                                                               \
        return real_##name(fd, buffer, count, offset);                  \
    }
TRANSFER3(read, void*)
TRANSFER3(write, const void*)
TRANSFER4(pread, void*, off_t)
TRANSFER4(pread64, void*, off64_t)
TRANSFER4(pwrite, const void*, off_t)
TRANSFER4(pwrite64, const void*, off64_t)
PASS3(off_t, -1, lseek, int, fd, off_t, offset, int, whence)
PASS3(off64_t, -1, lseek64, int, fd, off64_t, offset, int, whence)
PASS2(int, -1, stat, const char*, path, struct stat*, buffer)
PASS2(int, -1, stat64, const char*, path, struct stat64*, buffer)
PASS2(int, -1, lstat, const char*, path, struct stat*, buffer)
PASS2(int, -1, lstat64, const char*, path, struct stat64*, buffer)
PASS2(int, -1, fstat, int, fd, struct stat*, buffer)
PASS2(int, -1, fstat64, int, fd, struct stat64*, buffer)
PASS4(int, -1, fstatat, int, folder, const char*, path, struct stat*, buffer, int, flags)
PASS4(int, -1, fstatat64, int, folder, const char*, path, struct stat64*, buffer, int, flags)
PASS5(int, -1, statx, int, folder, const char*, path, int, flags, unsigned int, mask, struct statx*, buffer)
PASS1(int, -1, fsync, int, fd)
PASS1(int, -1, fdatasync, int, fd)
PASS2(int, -1, ftruncate, int, fd, off_t, length)
PASS2(int, -1, ftruncate64, int, fd, off64_t, length)
PASS4(int, -1, fallocate, int, fd, int, mode, off_t, offset, off_t, length)
PASS4(int, -1, fallocate64, int, fd, int, mode, off64_t, offset, off64_t, length)
PASS2(int, -1, rename, const char*, from, const char*, to)
PASS4(int, -1, renameat, int, fromFolder, const char*, from, int, toFolder, const char*, to)
PASS5(int, -1, renameat2, int, fromFolder, const char*, from, int, toFolder, const char*, to, unsigned int,
      flags)
PASS1(int, -1, unlink, const char*, path)
PASS3(int, -1, unlinkat, int, folder, const char*, path, int, flags)
PASS1(int, -1, remove, const char*, path)
PASS1(int, -1, rmdir, const char*, path)
PASS2(int, -1, mkdir, const char*, path, mode_t, mode)
PASS3(int, -1, mkdirat, int, folder, const char*, path, mode_t, mode)
PASS2(int, -1, fchmod, int, fd, mode_t, mode)
PASS2(int, -1, chmod, const char*, path, mode_t, mode)
PASS4(int, -1, fchmodat, int, folder, const char*, path, mode_t, mode, int, flags)
PASS2(int, -1, utime, const char*, path, const struct utimbuf*, times)
int utimensat(int folder, const char* path, const struct timespec times[2], int flags)
{
    REAL(utimensat);
    FAIL_WITH("utimensat", -1);
    return real_utimensat(folder, path, times, flags);
}

int futimens(int fd, const struct timespec times[2])
{
    REAL(futimens);
    FAIL_WITH("futimens", -1);
    return real_futimens(fd, times);
}

PASS2(int, -1, flock, int, fd, int, operation)
PASS3(ssize_t, -1, readlink, const char*, path, char*, buffer, size_t, size)
PASS4(ssize_t, -1, readlinkat, int, folder, const char*, path, char*, buffer, size_t, size)
PASS4(int, -1, faccessat, int, folder, const char*, path, int, mode, int, flags)
PASS2(int, -1, access, const char*, path, int, mode)
PASS2(char*, NULL, realpath, const char*, path, char*, resolved)
PASS2(char*, NULL, getcwd, char*, buffer, size_t, size)
PASS3(int, -1, madvise, void*, address, size_t, length, int, advice)

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned int flags)
{
    REAL(copy_file_range);
    const int error = transferFault("copy_file_range", &length);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return real_copy_file_range(in, inOffset, out, outOffset, length, flags);
}

// posix_fallocate returns its error instead of setting errno.
int posix_fallocate(int fd, off_t offset, off_t length)
{
    REAL(posix_fallocate);
    const int error = faultAt("posix_fallocate");
    return error > 0 ? error : real_posix_fallocate(fd, offset, length);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    REAL(mmap);
    FAIL_WITH("mmap", MAP_FAILED);
    return real_mmap(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset)
{
    REAL(mmap64);
    FAIL_WITH("mmap64", MAP_FAILED);
    return real_mmap64(address, length, protection, flags, fd, offset);
}

// The mode is there only when the flags create a file.
static mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_AT_PATH(name)                                  \
    int name(const char* path, int flags, ...)              \
    {                                                       \
        va_list arguments;                                  \
        va_start(arguments, flags);                         \
        const mode_t mode = modeArgument(flags, arguments); \
        va_end(arguments);                                  \
        REAL(name);                                         \
        FAIL_WITH(#name, -1);                               \
        return real_##name(path, flags, mode);              \
    }
#define OPEN_IN_FOLDER(name)                                \
    int name(int folder, const char* path, int flags, ...)  \
    {                                                       \
        va_list arguments;                                  \
        va_start(arguments, flags);                         \
        const mode_t mode = modeArgument(flags, arguments); \
        va_end(arguments);                                  \
        REAL(name);                                         \
        FAIL_WITH(#name, -1);                               \
        return real_##name(folder, path, flags, mode);      \
    }
OPEN_AT_PATH(open)
OPEN_AT_PATH(open64)
OPEN_IN_FOLDER(openat)
OPEN_IN_FOLDER(openat64)

#define FCNTL(name)                                \
    int name(int fd, int command, ...)             \
    {                                              \
        va_list arguments;                         \
        va_start(arguments, command);              \
        void* argument = va_arg(arguments, void*); \
        va_end(arguments);                         \
        REAL(name);                                \
        FAIL_WITH(#name, -1);                      \
        return real_##name(fd, command, argument); \
    }
FCNTL(fcntl)
FCNTL(fcntl64)

// Only openat2, which the C library has no function for, is counted.
long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(arguments, long);
    va_end(arguments);
    REAL(syscall);
    if (number == SYS_openat2)
        FAIL_WITH("openat2", -1);
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int close(int fd)
{
    REAL(close);
    const int error = faultAt("close");
    const int result = real_close(fd);
    if (error <= 0)
        return result;
    errno = error;
    return -1;
}

// Folders.
PASS1(DIR*, NULL, opendir, const char*, path)
PASS1(DIR*, NULL, fdopendir, int, fd)
PASS1(struct dirent*, NULL, readdir, DIR*, folder)
PASS1(struct dirent64*, NULL, readdir64, DIR*, folder)

int closedir(DIR* folder)
{
    REAL(closedir);
    const int error = faultAt("closedir");
    const int result = real_closedir(folder);
    if (error <= 0)
        return result;
    errno = error;
    return -1;
}

// Streams: a failed read or write marks the stream's error, as a failed
// system call under it does.
static void markFailed(FILE* stream)
{
    if (stream != NULL)
        stream->_flags |= _IO_ERR_SEEN;
}

PASS2(FILE*, NULL, fopen, const char*, path, const char*, mode)
PASS2(FILE*, NULL, fopen64, const char*, path, const char*, mode)
PASS3(int, -1, fseek, FILE*, stream, long, offset, int, whence)
PASS3(int, -1, fseeko, FILE*, stream, off_t, offset, int, whence)
PASS3(int, -1, fseeko64, FILE*, stream, off64_t, offset, int, whence)
PASS1(long, -1, ftell, FILE*, stream)
PASS1(off_t, -1, ftello, FILE*, stream)
PASS1(off64_t, -1, ftello64, FILE*, stream)

size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    REAL(fread);
    const int error = faultAt("fread");
    if (error <= 0)
        return real_fread(buffer, size, count, stream);
    markFailed(stream);
    errno = error;
    return 0;
}

size_t __fread_chk(void* buffer, size_t room, size_t size, size_t count, FILE* stream)
{
    REAL(__fread_chk);
    const int error = faultAt("fread");
    if (error <= 0)
        return real___fread_chk(buffer, room, size, count, stream);
    markFailed(stream);
    errno = error;
    return 0;
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream)
{
    REAL(fwrite);
    const int error = faultAt("fwrite");
    if (error <= 0)
        return real_fwrite(buffer, size, count, stream);
    markFailed(stream);
    errno = error;
    return 0;
}

int fflush(FILE* stream)
{
    REAL(fflush);
    const int error = stream != NULL ? faultAt("fflush") : 0;
    if (error <= 0)
        return real_fflush(stream);
    markFailed(stream);
    errno = error;
    return EOF;
}

int fclose(FILE* stream)
{
    REAL(fclose);
    const int error = faultAt("fclose");
    const int result = real_fclose(stream);
    if (error <= 0)
        return result;
    errno = error;
    return EOF;
}
