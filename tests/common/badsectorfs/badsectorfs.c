// badsectorfs: a FUSE file system for tests that stands in for a failing disk. It shows one
// backing image file as one file of the same size, and the 512-byte sectors listed in a side
// file fail the way a disk's unreadable sectors do. Reads fail in one of two ways (--fail):
//   - short (the default): a read that starts in a bad sector fails with EIO; a read that
//     starts in a good sector and runs into a bad one returns the good bytes before it (a short
//     read), as some disks hand over what they read before the error;
//   - whole: every request that touches a bad sector fails whole with EIO, as most drives,
//     USB sticks, network shares and file systems on a failing disk do.
// Writes fail as reads do: with --fail=whole (or --cached) every write that touches a sector
// marked unwritable fails whole with EIO; otherwise it fails with EIO when it starts there and
// is cut short before it. Other writes go to the backing file (a bad sector that is written
// stays unreadable).
// Files are opened with direct_io, so each read of a program is one request here, unless
// --cached is given: then the kernel's page cache serves the file, and requests come as the
// cache makes them (whole pages, read-ahead windows, the cache's own retries). Cached reads
// fail whole: the cache would take a short answer for the end of the file.
//
// The file `stats` beside the image lists, for every listed sector, one line
// "SECTOR FAILED_READS CUT_READS FAILED_WRITES": requests answered with EIO that touched that
// sector (with --fail=short only those that started at it), reads cut short at it, writes
// refused there (counted as the reads are). Writing to `stats` (or truncating it) sets every count back to 0.
//
// Side file: one entry per line, "SECTOR" or "FIRST-LAST" (inclusive), optionally followed by
// "r" (reads fail, the default), "w" (writes fail) or "rw"; '#' starts a comment.
//
// usage: badsectorfs --image=BACKING --sectors=SIDEFILE [--name=disk.img] [--delay-ms=N]
//                    [--fail=short|whole] [--cached] [--die-with-parent] MOUNTPOINT [FUSE options]
// --delay-ms makes every read that meets a bad sector take N milliseconds, as a disk's own
// retries do (also one that hands over the good bytes before it).
// --die-with-parent unmounts when the process that started it ends (a test that crashed).
//
// The disk can also go away, as a pulled USB disk or a dropped share does: writing
// "vanish ERRNO" to the file `control` makes every later request fail with that error (ENXIO,
// ENODEV, ENOTCONN, ESHUTDOWN or EIO), and "vanish-at SECTOR ERRNO" does so from the first
// request that reaches SECTOR or beyond (that request fails too). --delay-ms applies to those
// requests as well. Reading `control` gives "vanished 0|1 REQUESTS", REQUESTS being the
// requests refused since the disk went away: what a program that did not notice would pay.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { SECTOR = 512, BAD_READ = 1, BAD_WRITE = 2 };

struct bad_sector {
    uint64_t sector;
    int flags;
    uint64_t failed_reads, cut_reads, failed_writes;
};

static struct {
    char* image;
    char* sectors;
    char* name;
    int delay_ms;
    char* fail;
    int cached;
    int die_with_parent;
} options;

static int fail_whole;

// The disk going away: set once, never undone.
static struct {
    int vanished;
    int error;            // errno of every request once vanished
    uint64_t at_sector;   // vanish when a request reaches this sector (UINT64_MAX: not armed)
    int at_error;
    uint64_t refused;     // requests refused since
} gone = {0, 0, UINT64_MAX, 0, 0};

static struct fuse_opt option_spec[] = {
    {"--image=%s", offsetof(__typeof__(options), image), 0},
    {"--sectors=%s", offsetof(__typeof__(options), sectors), 0},
    {"--name=%s", offsetof(__typeof__(options), name), 0},
    {"--delay-ms=%d", offsetof(__typeof__(options), delay_ms), 0},
    {"--fail=%s", offsetof(__typeof__(options), fail), 0},
    {"--cached", offsetof(__typeof__(options), cached), 1},
    {"--die-with-parent", offsetof(__typeof__(options), die_with_parent), 1},
    FUSE_OPT_END,
};

static int backing_fd = -1;
static struct bad_sector* bad;
static size_t bad_count;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char image_path[512];

static int by_sector(const void* a, const void* b)
{
    const uint64_t x = ((const struct bad_sector*)a)->sector, y = ((const struct bad_sector*)b)->sector;
    return x < y ? -1 : x > y;
}

static int add_bad(uint64_t sector, int flags)
{
    static size_t capacity;
    if (bad_count == capacity) {
        capacity = capacity ? capacity * 2 : 64;
        struct bad_sector* grown = realloc(bad, capacity * sizeof *bad);
        if (!grown)
            return -1;
        bad = grown;
    }
    bad[bad_count++] = (struct bad_sector){sector, flags, 0, 0, 0};
    return 0;
}

// Reads the side file; entries named twice merge their flags.
static int load_sectors(const char* path)
{
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "badsectorfs: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    char line[256];
    int number = 0;
    while (fgets(line, sizeof line, f)) {
        ++number;
        char* hash = strchr(line, '#');
        if (hash)
            *hash = '\0';
        uint64_t first, last;
        char mode[8] = "r";
        int n = sscanf(line, "%" SCNu64 "-%" SCNu64 " %7s", &first, &last, mode);
        if (n < 2) {
            strcpy(mode, "r");
            n = sscanf(line, "%" SCNu64 " %7s", &first, mode);
            if (n < 1) {
                char rest[2];
                if (sscanf(line, " %1s", rest) == 1) {
                    fprintf(stderr, "badsectorfs: %s:%d: not a sector\n", path, number);
                    fclose(f);
                    return -1;
                }
                continue;
            }
            last = first;
        }
        const int flags = (strchr(mode, 'r') ? BAD_READ : 0) | (strchr(mode, 'w') ? BAD_WRITE : 0);
        if (!flags || last < first || last - first > (1u << 24)) {
            fprintf(stderr, "badsectorfs: %s:%d: bad entry\n", path, number);
            fclose(f);
            return -1;
        }
        for (uint64_t s = first; s <= last; ++s)
            if (add_bad(s, flags) != 0) {
                fclose(f);
                return -1;
            }
    }
    fclose(f);
    if (bad_count)
        qsort(bad, bad_count, sizeof *bad, by_sector);
    size_t out = 0;
    for (size_t i = 0; i < bad_count; ++i) {
        if (out && bad[out - 1].sector == bad[i].sector)
            bad[out - 1].flags |= bad[i].flags;
        else
            bad[out++] = bad[i];
    }
    bad_count = out;
    return 0;
}

// The first listed sector in [first, last] with any of `flags`, or null.
static struct bad_sector* first_bad(uint64_t first, uint64_t last, int flags)
{
    size_t lo = 0, hi = bad_count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (bad[mid].sector < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t i = lo; i < bad_count && bad[i].sector <= last; ++i)
        if (bad[i].flags & flags)
            return &bad[i];
    return NULL;
}

static int is_image(const char* path) { return strcmp(path, image_path) == 0; }
static int is_stats(const char* path) { return strcmp(path, "/stats") == 0; }
static int is_control(const char* path) { return strcmp(path, "/control") == 0; }

static int errno_named(const char* name)
{
    static const struct {
        const char* name;
        int value;
    } names[] = {{"ENXIO", ENXIO}, {"ENODEV", ENODEV}, {"ENOTCONN", ENOTCONN}, {"ESHUTDOWN", ESHUTDOWN}, {"EIO", EIO}};
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i)
        if (strcmp(names[i].name, name) == 0)
            return names[i].value;
    return 0;
}

static char* control_text(size_t* length)
{
    char* text = malloc(64);
    if (!text)
        return NULL;
    pthread_mutex_lock(&lock);
    *length = (size_t)snprintf(text, 64, "vanished %d %" PRIu64 "\n", gone.vanished, gone.refused);
    pthread_mutex_unlock(&lock);
    return text;
}

// "vanish ERRNO" or "vanish-at SECTOR ERRNO".
static int control_command(const char* buf, size_t size)
{
    char line[128];
    if (size >= sizeof line)
        return -EINVAL;
    memcpy(line, buf, size);
    line[size] = '\0';
    char name[32];
    uint64_t sector;
    int error;
    if (sscanf(line, "vanish-at %" SCNu64 " %31s", &sector, name) == 2 && (error = errno_named(name)) != 0) {
        pthread_mutex_lock(&lock);
        gone.at_sector = sector;
        gone.at_error = error;
        pthread_mutex_unlock(&lock);
        return 0;
    }
    if (sscanf(line, "vanish %31s", name) == 1 && (error = errno_named(name)) != 0) {
        pthread_mutex_lock(&lock);
        if (!gone.vanished) {
            gone.vanished = 1;
            gone.error = error;
        }
        pthread_mutex_unlock(&lock);
        return 0;
    }
    return -EINVAL;
}

static char* stats_text(size_t* length)
{
    size_t capacity = 64 + bad_count * 80;
    char* text = malloc(capacity);
    if (!text)
        return NULL;
    size_t used = 0;
    pthread_mutex_lock(&lock);
    for (size_t i = 0; i < bad_count; ++i)
        used += (size_t)snprintf(text + used, capacity - used, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                                 bad[i].sector, bad[i].failed_reads, bad[i].cut_reads, bad[i].failed_writes);
    pthread_mutex_unlock(&lock);
    *length = used;
    return text;
}

static void reset_counts(void)
{
    pthread_mutex_lock(&lock);
    for (size_t i = 0; i < bad_count; ++i)
        bad[i].failed_reads = bad[i].cut_reads = bad[i].failed_writes = 0;
    pthread_mutex_unlock(&lock);
}

static void* bs_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->direct_io = !options.cached;
    // Without kernel_cache the cache is dropped at every open: each open reads the disk anew.
    cfg->kernel_cache = 0;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    return NULL;
}

static int bs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (is_image(path)) {
        struct stat backing;
        if (fstat(backing_fd, &backing) != 0)
            return -errno;
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = backing.st_size;
        st->st_mtim = backing.st_mtim;
        return 0;
    }
    if (is_stats(path) || is_control(path)) {
        size_t length = 0;
        free(is_stats(path) ? stats_text(&length) : control_text(&length));
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = (off_t)length;
        return 0;
    }
    return -ENOENT;
}

static int bs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags)
{
    (void)offset, (void)fi, (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, image_path + 1, NULL, 0, 0);
    fill(buf, "stats", NULL, 0, 0);
    fill(buf, "control", NULL, 0, 0);
    return 0;
}

static int bs_open(const char* path, struct fuse_file_info* fi)
{
    if (!is_image(path) && !is_stats(path) && !is_control(path))
        return -ENOENT;
    fi->direct_io = !is_image(path) || !options.cached;
    if (is_stats(path) && (fi->flags & O_TRUNC))
        reset_counts();
    return 0;
}

static void failing_delay(void)
{
    if (options.delay_ms > 0) {
        struct timespec t = {options.delay_ms / 1000, (long)(options.delay_ms % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
}

// Reads into or writes from `buf` at `offset`, failing at the first sector in the range that
// has `flag`: with EIO when the transfer starts there, cut short before it otherwise; with
// --fail=whole it fails with EIO when any of its sectors is bad.
static int transfer(char* buf, size_t size, off_t offset, int flag)
{
    if (size == 0)
        return 0;
    const uint64_t first = (uint64_t)offset / SECTOR, last = ((uint64_t)offset + size - 1) / SECTOR;
    pthread_mutex_lock(&lock);
    if (!gone.vanished && last >= gone.at_sector) {
        gone.vanished = 1;
        gone.error = gone.at_error;
    }
    if (gone.vanished) {
        ++gone.refused;
        const int error = gone.error;
        pthread_mutex_unlock(&lock);
        failing_delay();
        return -error;
    }
    struct bad_sector* hit = first_bad(first, last, flag);
    const int whole = hit && fail_whole;
    if (whole) {
        // Every bad sector the request touched was asked of the disk.
        for (struct bad_sector* b = hit; b < bad + bad_count && b->sector <= last; ++b)
            if (b->flags & flag)
                ++*(flag == BAD_READ ? &b->failed_reads : &b->failed_writes);
    } else if (hit && flag == BAD_READ) {
        ++*(hit->sector == first ? &hit->failed_reads : &hit->cut_reads);
    } else if (hit && hit->sector == first) {
        ++hit->failed_writes;
    }
    pthread_mutex_unlock(&lock);
    if (hit && flag == BAD_READ)
        failing_delay();
    if (whole || (hit && hit->sector == first))
        return -EIO;
    if (hit)
        size = (size_t)(hit->sector * SECTOR - (uint64_t)offset);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = flag == BAD_READ ? pread(backing_fd, buf + done, size - done, offset + (off_t)done)
                                           : pwrite(backing_fd, buf + done, size - done, offset + (off_t)done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? (int)done : -errno;
        }
        if (n == 0)
            break; // the end of the image
        done += (size_t)n;
    }
    return (int)done;
}

static int bs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)fi;
    if (is_stats(path) || is_control(path)) {
        size_t length = 0;
        char* text = is_stats(path) ? stats_text(&length) : control_text(&length);
        if (!text)
            return -ENOMEM;
        size_t n = 0;
        if ((size_t)offset < length) {
            n = length - (size_t)offset < size ? length - (size_t)offset : size;
            memcpy(buf, text + offset, n);
        }
        free(text);
        return (int)n;
    }
    return is_image(path) ? transfer(buf, size, offset, BAD_READ) : -ENOENT;
}

static int bs_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)fi;
    if (is_stats(path)) {
        reset_counts();
        return (int)size;
    }
    if (is_control(path)) {
        const int result = control_command(buf, size);
        return result == 0 ? (int)size : result;
    }
    return is_image(path) ? transfer((char*)buf, size, offset, BAD_WRITE) : -ENOENT;
}

static int bs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    (void)size, (void)fi;
    if (is_stats(path)) {
        reset_counts();
        return 0;
    }
    if (is_control(path))
        return 0;
    // The image keeps its size, as a disk does.
    return is_image(path) ? -EPERM : -ENOENT;
}

static int bs_fsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)datasync, (void)fi;
    pthread_mutex_lock(&lock);
    const int vanished = gone.vanished ? gone.error : 0;
    pthread_mutex_unlock(&lock);
    if (is_image(path) && vanished)
        return -vanished;
    if (is_image(path) && fdatasync(backing_fd) != 0)
        return -errno;
    return 0;
}

static const struct fuse_operations operations = {
    .init = bs_init,
    .getattr = bs_getattr,
    .readdir = bs_readdir,
    .open = bs_open,
    .read = bs_read,
    .write = bs_write,
    .truncate = bs_truncate,
    .fsync = bs_fsync,
};

int main(int argc, char* argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_spec, NULL) != 0)
        return 1;
    if (!options.image || !options.sectors) {
        fprintf(stderr,
                "usage: badsectorfs --image=BACKING --sectors=SIDEFILE [--name=disk.img] [--delay-ms=N] "
                "[--fail=short|whole] [--cached] [--die-with-parent] MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    if (options.fail && strcmp(options.fail, "whole") != 0 && strcmp(options.fail, "short") != 0) {
        fprintf(stderr, "badsectorfs: --fail is short or whole, not %s\n", options.fail);
        return 2;
    }
    fail_whole = options.cached || (options.fail && strcmp(options.fail, "whole") == 0);
    const char* name = options.name ? options.name : "disk.img";
    if (strchr(name, '/') || strcmp(name, "stats") == 0 || strcmp(name, "control") == 0 || strlen(name) + 2 > sizeof image_path) {
        fprintf(stderr, "badsectorfs: bad file name %s\n", name);
        return 2;
    }
    snprintf(image_path, sizeof image_path, "/%s", name);
    if (options.die_with_parent) {
        // SIGTERM ends the FUSE loop, which then unmounts.
        const pid_t parent = getppid();
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            return 1;
    }
    if (load_sectors(options.sectors) != 0)
        return 1;
    backing_fd = open(options.image, O_RDWR | O_CLOEXEC);
    if (backing_fd < 0)
        backing_fd = open(options.image, O_RDONLY | O_CLOEXEC);
    if (backing_fd < 0) {
        fprintf(stderr, "badsectorfs: cannot open %s: %s\n", options.image, strerror(errno));
        return 1;
    }
    const int result = fuse_main(args.argc, args.argv, &operations, NULL);
    fuse_opt_free_args(&args);
    close(backing_fd);
    free(bad);
    return result;
}
