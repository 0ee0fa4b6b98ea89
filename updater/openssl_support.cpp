/*
 * Feeds the leading bytes of an open file to OpenSSL through BIO callbacks. NewFileRangeBio
 * fetches the shared method table and creates a BIO, whose create callback attaches an empty
 * FileRange; the descriptor and end are filled in afterwards. Each read advances the offset held
 * in that range, and freeing the BIO deletes it.
 */
#include "openssl_support.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace orvane {

namespace {

struct FileRange {
    // Borrowed: DestroyRange deletes this struct without closing the descriptor, so the caller
    // must keep it open while the BIO is read.
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
};

FileRange* RangeOf(BIO* bio) {
    return static_cast<FileRange*>(BIO_get_data(bio));
}

int ReadRange(BIO* bio, char* out, int size) {
    FileRange* range = RangeOf(bio);
    BIO_clear_retry_flags(bio);
    if (!range || size <= 0 || range->offset >= range->end) {
        return 0;
    }
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(range->end - range->offset, static_cast<std::uint64_t>(size)));
    ssize_t got = 0;
    do {
        got = pread(range->fd, out, wanted, static_cast<off_t>(range->offset));
    } while (got < 0 && errno == EINTR);
    // Bytes were still due, so a pread result of 0 is an error too; returning 0 would make a
    // shortened file look complete.
    if (got <= 0) {
        return -1; // the file is shorter than it was, or unreadable
    }
    range->offset += static_cast<std::uint64_t>(got);
    return static_cast<int>(got);
}

long ControlRange(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF: {
        const FileRange* range = RangeOf(bio);
        return !range || range->offset >= range->end;
    }
    default:
        return 0;
    }
}

int CreateRange(BIO* bio) {
    BIO_set_data(bio, new FileRange);
    BIO_set_init(bio, 1);
    return 1;
}

int DestroyRange(BIO* bio) {
    delete RangeOf(bio);
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

BIO_METHOD* FileRangeMethod() {
    // Built on first use and kept for the life of the process; a failed build is kept as well, so
    // later calls also get null.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orvane file range");
        if (made) {
            BIO_meth_set_read(made, ReadRange);
            BIO_meth_set_ctrl(made, ControlRange);
            BIO_meth_set_create(made, CreateRange);
            BIO_meth_set_destroy(made, DestroyRange);
        }
        return made;
    }();
    return method;
}

} // namespace

BioPtr NewFileRangeBio(int fd, std::uint64_t length) {
    BIO_METHOD* method = FileRangeMethod();
    BioPtr bio(method ? BIO_new(method) : nullptr);
    if (bio) {
        FileRange* range = RangeOf(bio.get());
        range->fd = fd;
        range->end = length;
    }
    return bio;
}

} // namespace orvane
