// The DOS stand-in: INT 21h file, lock, version, clock, environment and
// delay services over POSIX.
//
// Divisions:
//   - system-call wrappers and errno to DOS codes
//   - DOS names to host paths
//   - opening regular files only
//   - the handle table and file services
//   - byte-range locks
//   - critical sections, file tests
//   - version, clock, environment, delays
//   - reset
#include "platform/dos/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos/console.h"
#include "platform/hostcall.h"
#include "platform/hw/hostloop.h"
#include "platform/hw/localconsole.h"
#include "platform/hw/pc.h"

namespace {

// ---- system-call wrappers and errno to DOS codes -------------------------

// ENOENT is "file not found" only when the directory it should be in
// exists; otherwise DOS says "path not found".
uint16_t DosCodeFor(int err, const std::string& hostPath = {})
{
    switch (err) {
    case 0:
        return DosOk;
    case ENOENT: {
        if (hostPath.empty()) return DosFileNotFound;
        size_t slash = hostPath.find_last_of('/');
        if (slash == std::string::npos) return DosFileNotFound;
        std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DosFileNotFound;
        return DosPathNotFound;
    }
    case ENOTDIR:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosTooManyFiles;
    case EBADF:
        return DosInvalidHandle;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    default:
        return DosAccessDenied;
    }
}

// ---- DOS names to host paths ---------------------------------------------

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A directory's entries by their names folded to lower case, so that a walk
// over many names in one directory reads it once rather than once a name.
// The cache only saves work: a name it does not hold, or holds under an
// entry that has gone since, sends the lookup to the directory itself.
struct FoldedDirectory {
    std::string dir;  // the host path the lookups name it by
    std::unordered_map<std::string, std::string> entries;  // folded name -> first entry
    uint64_t lastUse = 0;
};
constexpr size_t MaxFoldedDirectories = 32;
std::vector<FoldedDirectory> FoldedDirectories;
uint64_t FoldedUses = 0;

std::string FoldCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
}

FoldedDirectory* CachedDirectory(const std::string& dir)
{
    for (FoldedDirectory& d : FoldedDirectories) {
        if (d.dir == dir) {
            d.lastUse = ++FoldedUses;
            return &d;
        }
    }
    return nullptr;
}

// Reads dir into the cache, into slot when it has one already, else into a
// free slot or the one used longest ago; nullptr when dir cannot be read.
FoldedDirectory* ReadDirectory(const std::string& dir, FoldedDirectory* slot)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return nullptr;
    if (!slot) {
        if (FoldedDirectories.size() < MaxFoldedDirectories) {
            slot = &FoldedDirectories.emplace_back();
        } else {
            slot = &*std::min_element(FoldedDirectories.begin(), FoldedDirectories.end(),
                                      [](const FoldedDirectory& a, const FoldedDirectory& b) {
                                          return a.lastUse < b.lastUse;
                                      });
        }
    }
    slot->dir = dir;
    slot->entries.clear();
    slot->lastUse = ++FoldedUses;
    // The first of several entries that differ only in case is the match,
    // as a search of the directory from its start would find.
    while (struct dirent* e = readdir(d)) slot->entries.emplace(FoldCase(e->d_name), e->d_name);
    closedir(d);
    return slot;
}

// The entry of dir that equals name without regard to ASCII case: the name
// as written when it exists, else the first matching entry, else the name
// as written.
std::string CaseBlindEntry(const std::string& dir, const std::string& name)
{
    struct stat st;
    if (lstat(JoinPath(dir, name).c_str(), &st) == 0) return name;
    std::string folded = FoldCase(name);
    FoldedDirectory* cached = CachedDirectory(dir);
    if (cached) {
        auto hit = cached->entries.find(folded);
        if (hit != cached->entries.end() && lstat(JoinPath(dir, hit->second).c_str(), &st) == 0)
            return hit->second;
    }
    FoldedDirectory* read = ReadDirectory(dir, cached);
    if (!read) return name;
    auto found = read->entries.find(folded);
    return found == read->entries.end() ? name : found->second;
}

// ---- opening regular files only ---------------------------------------------
//
// A FIFO with no writer holds open(2) until one comes, an empty FIFO or a
// device holds read(2), and /dev/zero never ends: none of them is a file the
// door could read to its end, so only a regular file is kept. Every open is
// made without waiting, and the check is made on the descriptor it gave, so
// nothing put under the name after a look can slip through. O_NOCTTY: a
// terminal opened where a file was named never becomes the door's own.

// A lease another process holds on a regular file (a file server's
// delegation) makes an open that may not wait fail at once while the kernel
// asks the holder to let go; the kernel's lease-break time bounds that, so
// the open is tried again across short waits of the machine.
constexpr int LeaseRetryMs = 10;

// A device is not opened at all where it can be seen first: opening a
// serial port raises its DTR, and a terminal's open may hang up another
// user's session. ENXIO then stands for "no file here".
int OpenWithoutWaiting(const char* path, int flags, mode_t mode = 0)
{
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errno = ENXIO;
        return -1;
    }
    for (;;) {
        int fd = HostOpen(path, flags | O_NONBLOCK | O_NOCTTY, mode);
        if (fd >= 0 || errno != EWOULDBLOCK) return fd;
        PcWaitUntil(PcClockMs() + LeaseRetryMs);
    }
}

// DosOk when fd, opened with flags, is a regular file, whose reads and
// writes then wait as a file's do; otherwise fd is closed and the answer is
// access denied for a directory, as DOS gives, and notAFile for the rest.
uint16_t KeepOnlyAFile(int fd, int flags, uint16_t notAFile)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        HostClose(fd);
        return DosCodeFor(err);
    }
    if (S_ISREG(st.st_mode)) {
        fcntl(fd, F_SETFL, flags);
        return DosOk;
    }
    HostClose(fd);
    return S_ISDIR(st.st_mode) ? static_cast<uint16_t>(DosAccessDenied) : notAFile;
}

// ---- the handle table ----------------------------------------------------

// As DOS with FILES=20: handles 0 to 4 are the standard devices.
constexpr int MaxHandles = 20;
constexpr int FirstFileHandle = 5;

struct Handle {
    bool used = false;
    int fd = -1;             // -1 on a used handle: the NUL device
    DosOpenMode mode = DosOpenRead;
    int lockFd = -1;         // read-write companion that holds the locks
    bool readLockOnly = false;
    // The regions this handle holds: DOS unlocks only a region exactly as it
    // was locked, and reports a lock violation for any other.
    std::vector<std::pair<uint32_t, uint32_t>> locked;
};
Handle Handles[MaxHandles];

Handle* Lookup(uint16_t h)
{
    if (h >= MaxHandles) return nullptr;
    if (h <= 2) {
        Handles[h].used = true;
        // Without a local console, standard input and output are NUL.
        Handles[h].fd = h == 2 || LocalConsolePresent() ? h : -1;
        Handles[h].mode = h == 0 ? DosOpenRead : DosOpenWrite;
    }
    return Handles[h].used ? &Handles[h] : nullptr;
}

uint16_t NewHandle(int fd, DosOpenMode mode, uint16_t& handle)
{
    for (int i = FirstFileHandle; i < MaxHandles; ++i) {
        if (!Handles[i].used) {
            Handles[i] = Handle{};
            Handles[i].used = true;
            Handles[i].fd = fd;
            Handles[i].mode = mode;
            handle = static_cast<uint16_t>(i);
            return DosOk;
        }
    }
    HostClose(fd);
    return DosTooManyFiles;
}

// A full disk, a quota or a file-size limit: the write stored what fit.
bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

uint16_t WriteAll(int fd, const char* p, size_t n, uint32_t& written)
{
    size_t done = 0;
    int err = HostWriteAll(fd, p, n, done);
    written = static_cast<uint32_t>(done);
    // A full disk reports a short count, which the run-time turns into its
    // own disk-write error.
    if (err == 0 || DiskFull(err)) return DosOk;
    return DosCodeFor(err);
}

// ---- the version reported, which a test may set --------------------------------

uint8_t VersionMajor = 6;
uint8_t VersionMinor = 22;

}  // namespace

namespace {

// How each component of a DOS name is spelt on the host.
enum class Spelling {
    AsWritten,  // as the name gives it
    Lowered,    // folded to lower case, as most host trees are kept
    CaseBlind,  // the entry that matches without regard to case
};

// firstDir, when given, gets the length of the host path up to and with the
// name's first directory, npos when the name has none.
uint16_t SpellHostPath(std::string_view name, Spelling spelling, std::string& hostPath, size_t* firstDir = nullptr)
{
    std::string rest(name);
    std::string base;
    bool onDrive = false;
    if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':') {
        onDrive = true;
        char var[] = "TAVRIX_DRIVE_X";
        var[sizeof var - 2] = static_cast<char>(rest[0] & ~0x20);
        const char* dir = std::getenv(var);
        if (!dir || !*dir) return DosPathNotFound;
        base = dir;
        rest.erase(0, 2);
        // The drive's current directory is its root.
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest.insert(rest.begin(), '/');
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        base = "";
    } else {
        base = ".";
        rest.insert(rest.begin(), '/');
    }
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }

    // Walk the components. A drive's root has no parent: ".." there leaves
    // the drive, which DOS refuses.
    std::string path = base;
    int depth = 0;
    size_t i = 0;
    size_t first = std::string::npos;
    bool firstSeen = false;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == '/') ++i;
        size_t start = i;
        while (i < rest.size() && rest[i] != '/') ++i;
        if (i == start) break;
        std::string comp = rest.substr(start, i - start);
        if (comp == "..") {
            if (onDrive && depth == 0) return DosPathNotFound;
            --depth;
        } else if (comp != ".") {
            if (spelling == Spelling::Lowered) comp = FoldCase(comp);
            else if (spelling == Spelling::CaseBlind) comp = CaseBlindEntry(path.empty() ? "/" : path, comp);
            ++depth;
        }
        if (path != "/") path += '/';
        path += comp;
        // Only a plain first component is a directory whose absence says
        // something of every name under it.
        if (!firstSeen) {
            firstSeen = true;
            if (comp != "." && comp != ".." && i < rest.size()) first = path.size();
        }
    }
    if (path.empty()) path.assign(1, '/');
    if (path.rfind("./", 0) == 0 && path.size() > 2) {
        path = path.substr(2);
        if (first != std::string::npos) first -= 2;
    }
    if (firstDir) *firstDir = first;
    // A trailing separator names a directory, as written.
    if (!rest.empty() && rest.back() == '/' && path.back() != '/') path += '/';
    hostPath = path;
    return DosOk;
}

bool Missing(int err) { return err == ENOENT || err == ENOTDIR; }

// First directories of DOS names that the host lacks as written, looked at
// once a run: no name under one exists as written, so its lookup starts
// with the lower-case spelling. An area list in upper case over a tree kept
// in lower case then costs one open a file, as an exact list does.
std::unordered_map<std::string, bool> FirstDirAbsent;
constexpr size_t MaxFirstDirs = 64;

bool AbsentAsWritten(const std::string& path, size_t firstDir)
{
    if (firstDir == std::string::npos || firstDir >= path.size()) return false;
    std::string dir = path.substr(0, firstDir);
    auto known = FirstDirAbsent.find(dir);
    if (known != FirstDirAbsent.end()) return known->second;
    if (FirstDirAbsent.size() >= MaxFirstDirs) FirstDirAbsent.clear();
    struct stat st;
    bool absent = lstat(dir.c_str(), &st) != 0 && Missing(errno);
    FirstDirAbsent.emplace(std::move(dir), absent);
    return absent;
}

// Opens an existing file by its DOS name: the name as written (unless its
// first directory is absent as written), then in lower case, then matched
// entry by entry; each try costs one open, so a tree kept in either of the
// first two spellings is never searched. The open never waits.
// errno is left from the last try.
int OpenExisting(std::string_view name, int flags, std::string& path, uint16_t& error)
{
    error = DosOk;
    size_t firstDir = std::string::npos;
    if (uint16_t e = SpellHostPath(name, Spelling::AsWritten, path, &firstDir)) {
        error = e;
        return -1;
    }
    int fd = -1;
    bool triedAsWritten = !AbsentAsWritten(path, firstDir);
    if (triedAsWritten) {
        fd = OpenWithoutWaiting(path.c_str(), flags);
        if (fd >= 0 || !Missing(errno)) return fd;
    }
    std::string lowered;
    SpellHostPath(name, Spelling::Lowered, lowered);
    if (lowered != path) {
        fd = OpenWithoutWaiting(lowered.c_str(), flags);
        if (fd >= 0 || !Missing(errno)) {
            path = lowered;
            return fd;
        }
    }
    std::string matched;
    SpellHostPath(name, Spelling::CaseBlind, matched);
    if (matched == path && triedAsWritten) {
        errno = ENOENT;
        return -1;
    }
    path = matched;
    return OpenWithoutWaiting(path.c_str(), flags);
}

}  // namespace

void DosForgetHostNames()
{
    FoldedDirectories.clear();
    FirstDirAbsent.clear();
}

uint16_t DosHostPath(std::string_view name, std::string& hostPath)
{
    DosStopPoint();
    struct stat st;
    size_t firstDir = std::string::npos;
    if (uint16_t e = SpellHostPath(name, Spelling::AsWritten, hostPath, &firstDir)) return e;
    if (!AbsentAsWritten(hostPath, firstDir) && lstat(hostPath.c_str(), &st) == 0) return DosOk;
    SpellHostPath(name, Spelling::Lowered, hostPath);
    if (lstat(hostPath.c_str(), &st) == 0) return DosOk;
    return SpellHostPath(name, Spelling::CaseBlind, hostPath);
}

uint16_t DosOpen(std::string_view name, DosOpenMode mode, uint16_t& handle)
{
    DosStopPoint();
    if (name.empty()) return DosFileNotFound;
    std::string path;
    int flags = mode == DosOpenRead ? O_RDONLY : (mode == DosOpenWrite ? O_WRONLY : O_RDWR);
    uint16_t error;
    int fd = OpenExisting(name, flags, path, error);
    if (error) return error;
    // ENXIO: a socket, or a FIFO that nobody reads opened for writing.
    if (fd < 0 && errno == ENXIO) return DosFileNotFound;
    if (fd < 0) return DosCodeFor(errno, path);
    if (uint16_t e = KeepOnlyAFile(fd, flags, DosFileNotFound)) return e;
    PcNoteActivity();
    return NewHandle(fd, mode, handle);
}

// Creating over what is no file is refused: the name is taken, as by a
// directory.
uint16_t DosCreate(std::string_view name, uint16_t& handle)
{
    DosStopPoint();
    if (name.empty()) return DosFileNotFound;
    std::string path;
    if (uint16_t e = DosHostPath(name, path)) return e;
    constexpr int flags = O_RDWR | O_CREAT | O_TRUNC;
    int fd = OpenWithoutWaiting(path.c_str(), flags, 0666);
    if (fd < 0) return DosCodeFor(errno, path);
    if (uint16_t e = KeepOnlyAFile(fd, flags, DosAccessDenied)) return e;
    PcNoteActivity();
    return NewHandle(fd, DosOpenReadWrite, handle);
}

uint16_t DosOpenOrCreate(std::string_view name, uint16_t& handle)
{
    DosStopPoint();
    if (name.empty()) return DosFileNotFound;
    std::string path;
    if (uint16_t e = DosHostPath(name, path)) return e;
    constexpr int flags = O_RDWR | O_CREAT;
    int fd = OpenWithoutWaiting(path.c_str(), flags, 0666);
    if (fd < 0) return DosCodeFor(errno, path);
    if (uint16_t e = KeepOnlyAFile(fd, flags, DosAccessDenied)) return e;
    return NewHandle(fd, DosOpenReadWrite, handle);
}

uint16_t DosRead(uint16_t handle, void* buf, uint32_t count, uint32_t& got)
{
    DosStopPoint();
    got = 0;
    Handle* h = Lookup(handle);
    if (!h) return DosInvalidHandle;
    if (h->mode == DosOpenWrite) return DosAccessDenied;
    char* p = static_cast<char*>(buf);
    while (h->fd >= 0 && got < count) {
        ssize_t r = HostRead(h->fd, p + got, count - got);
        if (r < 0) return DosCodeFor(errno);
        if (r == 0) break;
        got += static_cast<uint32_t>(r);
        // A device gives what it has, as DOS does for the console.
        if (handle <= 2) break;
    }
    PcNoteActivity();
    return DosOk;
}

namespace {

// Kept out of line, so that the console's writes, one per line the door
// shows, carry none of this path's frame.
[[gnu::noinline]] uint16_t FileWrite(uint16_t handle, const char* p, uint32_t count, uint32_t& written)
{
    DosStopPoint();
    Handle* h = Lookup(handle);
    if (!h) return DosInvalidHandle;
    if (h->mode == DosOpenRead) return DosAccessDenied;
    PcNoteActivity();
    return WriteAll(h->fd, p, count, written);
}

}  // namespace

uint16_t DosWrite(uint16_t handle, const void* buf, uint32_t count, uint32_t& written)
{
    written = 0;
    const char* p = static_cast<const char*>(buf);
    if (handle != DosStdOut) return FileWrite(handle, p, count, written);
    // Standard output is always open for writing: the console.
    DosStopPoint();
    PcNoteActivity();
    int err = ConsoleWrite(p, count);
    if (err == 0) written = count;
    if (err == 0 || err == ENOSPC) return DosOk;
    return DosCodeFor(err);
}

uint16_t DosAppend(uint16_t handle, const void* buf, uint32_t count, uint32_t& written)
{
    DosStopPoint();
    written = 0;
    Handle* h = Lookup(handle);
    if (!h || handle <= 2) return DosInvalidHandle;
    if (h->mode == DosOpenRead) return DosAccessDenied;
    int flags = fcntl(h->fd, F_GETFL);
    if (flags < 0) return DosCodeFor(errno);
    // O_APPEND makes finding the end and writing one step for the kernel;
    // a seek to the end followed by a write would let another node's record
    // land on the same offset.
    if (fcntl(h->fd, F_SETFL, flags | O_APPEND) < 0) return DosCodeFor(errno);
    // One write, never resumed after a short count: a second part would land
    // behind whatever another node appended meanwhile, splitting the record.
    uint16_t e = DosOk;
    ssize_t w = HostWriteSome(h->fd, buf, count);
    if (w >= 0) written = static_cast<uint32_t>(w);
    else if (!DiskFull(errno)) e = DosCodeFor(errno);
    fcntl(h->fd, F_SETFL, flags);
    PcNoteActivity();
    return e;
}

uint16_t DosOpenAppend(std::string_view name, uint16_t& handle)
{
    DosStopPoint();
    if (name.empty()) return DosFileNotFound;
    std::string path;
    if (uint16_t e = DosHostPath(name, path)) return e;
    // A directory fails here with EISDIR: DOS writes no directory.
    constexpr int flags = O_WRONLY | O_APPEND | O_CREAT;
    int fd = OpenWithoutWaiting(path.c_str(), flags, 0666);
    if (fd < 0) return DosCodeFor(errno, path);
    if (uint16_t e = KeepOnlyAFile(fd, flags, DosAccessDenied)) return e;
    PcNoteActivity();
    return NewHandle(fd, DosOpenWrite, handle);
}

uint16_t DosTruncate(uint16_t handle)
{
    DosStopPoint();
    Handle* h = Lookup(handle);
    if (!h || handle <= 2) return DosInvalidHandle;
    if (h->mode == DosOpenRead) return DosAccessDenied;
    off_t at = lseek(h->fd, 0, SEEK_CUR);
    if (at < 0) return DosCodeFor(errno);
    int r;
    do r = ftruncate(h->fd, at);
    while (r < 0 && errno == EINTR);
    if (r < 0) return DosCodeFor(errno);
    return DosOk;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, DosSeekFrom from, uint32_t& position)
{
    DosStopPoint();
    position = 0;
    Handle* h = Lookup(handle);
    if (!h) return DosInvalidHandle;
    if (h->fd < 0) return DosOk;
    int whence = from == DosSeekStart ? SEEK_SET : (from == DosSeekCurrent ? SEEK_CUR : SEEK_END);
    // DOS takes the offset of a seek from the start as unsigned.
    off_t off = from == DosSeekStart ? static_cast<off_t>(static_cast<uint32_t>(offset)) : static_cast<off_t>(offset);
    off_t r = lseek(h->fd, off, whence);
    if (r < 0) return DosCodeFor(errno);
    position = static_cast<uint32_t>(r);
    return DosOk;
}

uint16_t DosClose(uint16_t handle)
{
    DosStopPoint();
    Handle* h = Lookup(handle);
    if (!h) return DosInvalidHandle;
    if (handle <= 2) return DosOk;  // the devices stay with the host
    // Closing the companion drops its locks with the file, as DOS does.
    if (h->lockFd >= 0) HostClose(h->lockFd);
    int r = HostClose(h->fd);
    int err = errno;
    *h = Handle{};
    if (r < 0) return DosCodeFor(err);
    return DosOk;
}

// ---- byte-range locks -------------------------------------------------------
//
// DOS region locks belong to an open file and exclude every other open file,
// in this process or another. Classic POSIX fcntl locks are the wrong tool:
// they belong to the process, so two opens in one process never conflict,
// and any close() of the file, through any descriptor, drops them all.
// Open-file-description locks (F_OFD_SETLK) have the DOS semantics. A write
// lock needs a descriptor open for writing, and the door opens its
// configuration and drop files for reading only, so a read-write companion
// of the same file is opened beside the handle (through /proc/self/fd, which
// reaches the same inode even if the name has changed). When the file cannot
// be opened for writing, a read lock is the best the host can do: it still
// excludes writers, though not other readers.

uint16_t DosLock(uint16_t handle, bool unlock, uint32_t offset, uint32_t length)
{
    DosStopPoint();
    if (VersionMajor < 3) return DosInvalidFunction;
    Handle* h = Lookup(handle);
    if (!h || handle <= 2) return DosInvalidHandle;
    if (h->mode == DosOpenRead && h->lockFd < 0 && !h->readLockOnly) {
        std::string self = "/proc/self/fd/" + std::to_string(h->fd);
        int fd = HostOpen(self.c_str(), O_RDWR);
        if (fd >= 0) h->lockFd = fd;
        else h->readLockOnly = true;
    }
    auto held = std::find(h->locked.begin(), h->locked.end(), std::make_pair(offset, length));
    if (unlock && held == h->locked.end()) return DosLockViolation;
    int fd = h->lockFd >= 0 ? h->lockFd : h->fd;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = unlock ? F_UNLCK : (h->readLockOnly ? F_RDLCK : F_WRLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    int r;
    do r = fcntl(fd, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);  // a lock that is refused never waits
    if (r == 0) {
        if (unlock) h->locked.erase(held);
        else h->locked.emplace_back(offset, length);
        return DosOk;
    }
    if (errno == EAGAIN || errno == EACCES) return DosLockViolation;
    return DosCodeFor(errno);
}

// ---- critical sections ------------------------------------------------------

namespace DosCritical {
int Depth = 0;
}  // namespace DosCritical

void DosBeginCritical() { ++DosCritical::Depth; }

void DosEndCritical()
{
    if (DosCritical::Depth > 0) --DosCritical::Depth;
}

// ---- file tests ---------------------------------------------------

bool DosFileExists(std::string_view name)
{
    return DosEntryOf(name) == DosEntry::File;
}

DosEntry DosEntryOf(std::string_view name)
{
    DosStopPoint();
    if (name.empty()) return DosEntry::None;
    std::string path;
    if (DosHostPath(name, path) != DosOk) return DosEntry::None;
    // What an open would reach: a link is followed.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? DosEntry::BrokenLink : DosEntry::None;
    if (S_ISREG(st.st_mode)) return DosEntry::File;
    if (S_ISDIR(st.st_mode)) return DosEntry::Directory;
    if (S_ISFIFO(st.st_mode)) return DosEntry::Fifo;
    if (S_ISSOCK(st.st_mode)) return DosEntry::Socket;
    return DosEntry::Device;
}

uint16_t DosCreateAnswer(std::string_view name)
{
    DosStopPoint();
    if (name.empty()) return DosFileNotFound;
    std::string path;
    if (uint16_t e = DosHostPath(name, path)) return e;
    // A create follows a link to where it points, through links after it.
    std::string target = path;
    struct stat st;
    // As many links as the kernel follows; past that the open fails.
    constexpr int MaxLinks = 40;
    for (int hops = 0; lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
        if (hops == MaxLinks) return DosCodeFor(ELOOP, path);
        char to[4096];
        ssize_t n = readlink(target.c_str(), to, sizeof to - 1);
        if (n < 0) return DosCodeFor(errno, path);
        std::string next(to, static_cast<size_t>(n));
        size_t slash = target.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    if (stat(dir.c_str(), &st) != 0) return DosCodeFor(errno == ENOTDIR ? ENOTDIR : ENOENT, path);
    if (!S_ISDIR(st.st_mode)) return DosCodeFor(ENOTDIR, path);
    if (access(dir.c_str(), W_OK | X_OK) != 0) return DosCodeFor(errno, path);
    return DosOk;
}

// ---- version, clock, environment, delays ------------------------------------

uint16_t DosVersion()
{
    DosStopPoint();
    return static_cast<uint16_t>(VersionMinor << 8 | VersionMajor);
}

void DosSetVersionForTest(uint8_t major, uint8_t minor)
{
    if (major == 0 && minor == 0) {
        major = 6;
        minor = 22;
    }
    VersionMajor = major;
    VersionMinor = minor;
}

void DosGetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek)
{
    DosStopPoint();
    struct tm now;
    long nanoseconds = 0;
    HostCalls.localTime(now, nanoseconds);
    year = static_cast<uint16_t>(now.tm_year + 1900);
    month = static_cast<uint16_t>(now.tm_mon + 1);
    day = static_cast<uint16_t>(now.tm_mday);
    // The day of the week of the date as given, at noon, whatever else the
    // host's answer holds.
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    timegm(&tm);
    dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
}

void DosGetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths)
{
    // A clock read is where a prompt's loop looks at the machine: a safe
    // point, so that a driver's ring holds what came meanwhile.
    DosStopPoint();
    PcSafePoint();
    struct tm now;
    long nanoseconds = 0;
    HostCalls.localTime(now, nanoseconds);
    hour = static_cast<uint16_t>(now.tm_hour);
    minute = static_cast<uint16_t>(now.tm_min);
    second = static_cast<uint16_t>(now.tm_sec);
    hundredths = static_cast<uint16_t>(nanoseconds / 10000000);
}

std::string DosGetEnv(std::string_view name)
{
    DosStopPoint();
    std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (!v) return {};
    std::string value(v);
    if (key == "PATH") {
        for (char& c : value) {
            if (c == ':') c = ';';
        }
    }
    return value;
}

void DosDelay(uint32_t milliseconds)
{
    DosStopPoint();
    PcWaitUntil(PcClockMs() + milliseconds);
}

void DosCaptureStdOut(std::string* sink) { ConsoleCapture(sink); }

// ---- reset -------------------------------------------------------------------

void DosReset()
{
    for (int i = FirstFileHandle; i < MaxHandles; ++i) {
        Handle& h = Handles[i];
        if (h.lockFd >= 0) HostClose(h.lockFd);
        if (h.used && h.fd >= 0) HostClose(h.fd);
    }
    for (Handle& h : Handles) h = Handle{};
    DosSetVersionForTest(0, 0);
    DosCritical::Depth = 0;
    DosForgetHostNames();
}

