#include "formats/zip_writer.h"

#include "core/clock.h"
#include "platform/error.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <vector>

namespace saku {

namespace {

uint64_t largeLimit = 0xffffffffu;  // sizes from here on need ZIP64 records
size_t pieceSize = size_t(1) << 20;

constexpr uint32_t k32 = 0xffffffffu;

QString systemMessage(int err) { return systemErrorText(err); }

// Little-endian fields.
void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// One piece of a deflated entry, compressed on its own thread. Pieces end
// on a byte boundary (a sync flush), the last one with the final block, so
// their outputs joined in order are one deflate stream.
struct Piece {
    std::string input;
    size_t plainSize = 0;
    bool last = false;
    std::string output;
    uint32_t crc = 0;
};

// The CRC-32 of a ZIP entry, continued over more bytes.
uint32_t crcOf(uint32_t crc, const char* data, size_t size) {
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), size);
}

// Deflates one piece with the fast level of ISA-L's deflate (several times
// the speed of zlib's fastest level at about the same size): a piece that is
// not the last ends with a sync flush, the last one ends the stream.
std::shared_ptr<Piece> compress(std::shared_ptr<Piece> piece) {
    piece->plainSize = piece->input.size();
    piece->crc = crcOf(0, piece->input.data(), piece->input.size());
    thread_local std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = levelBuffer.data();
    z.level_buf_size = uint32_t(levelBuffer.size());
    z.flush = SYNC_FLUSH;
    z.end_of_stream = piece->last ? 1 : 0;
    // Incompressible input is kept in stored blocks: 5 bytes for each 64 KiB
    // at most, plus the headers and the flush.
    piece->output.resize(piece->input.size() + piece->input.size() / 1024 + 1024);
    z.next_in = reinterpret_cast<uint8_t*>(piece->input.data());
    z.avail_in = uint32_t(piece->input.size());
    z.next_out = reinterpret_cast<uint8_t*>(piece->output.data());
    z.avail_out = uint32_t(piece->output.size());
    const int rc = isal_deflate(&z);
    // The stream is done at its end state; a sync flush is done once the
    // next block header is due.
    const bool finished = z.internal_state.state == (piece->last ? ZSTATE_END : ZSTATE_NEW_HDR);
    if (rc != COMP_OK || z.avail_in != 0 || !finished) throw Error(QStringLiteral("圧縮できませんでした"));
    piece->output.resize(piece->output.size() - z.avail_out);
    piece->input.clear();
    piece->input.shrink_to_fit();
    return piece;
}

struct CentralEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    bool zip64 = false;
};

}  // namespace

struct ZipWriter::Impl {
    QString path;
    int fd = -1;
    uint64_t offset = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    std::vector<CentralEntry> entries;

    void write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                throw Error(QStringLiteral("ファイルに書き込めませんでした: %1 (%2)").arg(path, systemMessage(err)));
            }
            data += n;
            size -= size_t(n);
            offset += uint64_t(n);
        }
    }
    void write(const std::string& s) { write(s.data(), s.size()); }

    // Local header; sizes follow the data in a descriptor.
    CentralEntry begin(const std::string& name, uint16_t method, bool zip64) {
        CentralEntry e;
        e.name = name;
        e.method = method;
        e.offset = offset;
        e.zip64 = zip64;
        std::string h;
        put32(h, 0x04034b50);
        put16(h, zip64 ? 45 : 20);
        put16(h, (1 << 3) | (1 << 11));  // data descriptor, UTF-8 name
        put16(h, method);
        put16(h, dosTime);
        put16(h, dosDate);
        put32(h, 0);
        put32(h, zip64 ? k32 : 0);
        put32(h, zip64 ? k32 : 0);
        put16(h, uint16_t(name.size()));
        put16(h, zip64 ? 20 : 0);
        h += name;
        if (zip64) {
            put16(h, 0x0001);
            put16(h, 16);
            put64(h, 0);
            put64(h, 0);
        }
        write(h);
        return e;
    }

    void end(CentralEntry e) {
        if (!e.zip64 && (e.size >= k32 || e.compressed >= k32))
            throw Error(QStringLiteral("バックアップの項目が大きすぎます: %1").arg(QString::fromStdString(e.name)));
        std::string dd;
        put32(dd, 0x08074b50);
        put32(dd, e.crc);
        if (e.zip64) {
            put64(dd, e.compressed);
            put64(dd, e.size);
        } else {
            put32(dd, uint32_t(e.compressed));
            put32(dd, uint32_t(e.size));
        }
        write(dd);
        entries.push_back(std::move(e));
    }
};

// A sink that cuts the produced bytes into pieces and has them deflated on
// several threads, writing the results in order.
class DeflateSink : public ByteSink {
public:
    explicit DeflateSink(std::function<void(const std::string&)> out) : out_(std::move(out)) {
        threads_ = size_t(std::clamp(QThread::idealThreadCount(), 1, 4));
        current_ = std::make_shared<Piece>();
        current_->input.reserve(pieceSize);
    }

    void write(const char* data, size_t size) override {
        while (size > 0) {
            const size_t n = std::min(size, pieceSize - current_->input.size());
            current_->input.append(data, n);
            size_ += n;
            data += n;
            size -= n;
            if (current_->input.size() == pieceSize) submit(false);
        }
    }

    // Ends the stream; returns CRC, compressed and plain sizes.
    void finish(CentralEntry& e) {
        submit(true);
        while (!running_.empty()) collect();
        e.crc = crc_;
        e.compressed = compressed_;
        e.size = size_;
    }

private:
    // The piece being filled is handed on only once the next byte comes (or
    // the end), so the last piece is known to be the last.
    void submit(bool last) {
        if (!last && pending_) dispatch(std::move(pending_), false);
        if (last) {
            if (pending_) dispatch(std::move(pending_), false);
            dispatch(std::move(current_), true);
            return;
        }
        pending_ = std::move(current_);
        current_ = std::make_shared<Piece>();
        current_->input.reserve(pieceSize);
    }

    void dispatch(std::shared_ptr<Piece> piece, bool last) {
        piece->last = last;
        while (running_.size() >= 2 * threads_) collect();
        running_.push_back(std::async(std::launch::async, compress, std::move(piece)));
    }

    void collect() {
        std::shared_ptr<Piece> done = running_.front().get();
        running_.pop_front();
        crc_ = uint32_t(crc32_combine(crc_, done->crc, z_off_t(done->plainSize)));
        compressed_ += done->output.size();
        out_(done->output);
    }

    std::function<void(const std::string&)> out_;
    size_t threads_ = 1;
    std::shared_ptr<Piece> current_;
    std::shared_ptr<Piece> pending_;
    std::deque<std::future<std::shared_ptr<Piece>>> running_;
    uint32_t crc_ = 0;
    uint64_t compressed_ = 0;
    uint64_t size_ = 0;
};

ZipWriter::ZipWriter(const QString& path) : d(std::make_unique<Impl>()) {
    d->path = path;
    // Archives are backups inside the data directory: their owner's only.
    d->fd = createFile(path, O_TRUNC);
    if (d->fd < 0) {
        const int err = errno;
        throw Error(QStringLiteral("ファイルを作成できませんでした: %1 (%2)").arg(path, systemMessage(err)));
    }
    const DateTime now = clock::now();
    const int year = std::clamp(now.year(), 1980, 2107);
    d->dosTime = uint16_t((now.hour() << 11) | (now.minute() << 5) | (now.second() / 2));
    d->dosDate = uint16_t(((year - 1980) << 9) | (now.month() << 5) | now.day());
}

ZipWriter::~ZipWriter() {
    if (d->fd >= 0) ::close(d->fd);
}

void ZipWriter::setLimitsForTesting(uint64_t large, size_t piece) {
    largeLimit = large;
    pieceSize = std::max<size_t>(piece, 1);
}

void ZipWriter::addDeflated(const std::string& name, uint64_t expectedSize,
                            const std::function<void(ByteSink&)>& produce) {
    // The size is known only at the end: a stream that may come near 4 GiB
    // gets ZIP64 sizes from the start.
    const uint64_t margin = expectedSize / 8 + (uint64_t(64) << 20);
    CentralEntry e = d->begin(name, 8, expectedSize + margin >= largeLimit);
    DeflateSink sink([this](const std::string& bytes) { d->write(bytes); });
    produce(sink);
    sink.finish(e);
    d->end(std::move(e));
}

int64_t ZipWriter::addStoredFile(const std::string& name, const QString& file,
                                 const std::function<void(const char*, size_t)>& consume) {
    const int in = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        throw Error(QStringLiteral("ファイルを読み込めませんでした: %1 (%2)").arg(file, systemMessage(err)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat st {};
    ::fstat(in, &st);
    CentralEntry e = d->begin(name, 0, uint64_t(st.st_size) >= largeLimit);
    std::string buffer(size_t(1) << 20, '\0');
    uint32_t crc = 0;
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            throw Error(QStringLiteral("ファイルを読み込めませんでした: %1 (%2)").arg(file, systemMessage(err)));
        }
        if (n == 0) break;
        crc = crcOf(crc, buffer.data(), size_t(n));
        if (consume) consume(buffer.data(), size_t(n));
        d->write(buffer.data(), size_t(n));
        total += uint64_t(n);
    }
    e.crc = crc;
    e.size = e.compressed = total;
    d->end(std::move(e));
    return int64_t(total);
}

void ZipWriter::finish() {
    const uint64_t limit = std::min<uint64_t>(largeLimit, k32);
    const uint64_t cdStart = d->offset;
    for (const CentralEntry& e : d->entries) {
        std::string extra;
        const bool bigSize = e.size >= limit, bigCompressed = e.compressed >= limit, bigOffset = e.offset >= limit;
        if (bigSize || bigCompressed || bigOffset) {
            std::string fields;
            if (bigSize) put64(fields, e.size);
            if (bigCompressed) put64(fields, e.compressed);
            if (bigOffset) put64(fields, e.offset);
            put16(extra, 0x0001);
            put16(extra, uint16_t(fields.size()));
            extra += fields;
        }
        std::string h;
        put32(h, 0x02014b50);
        put16(h, (3 << 8) | 45);  // made on Unix
        put16(h, (e.zip64 || !extra.empty()) ? 45 : 20);
        put16(h, (1 << 3) | (1 << 11));
        put16(h, e.method);
        put16(h, d->dosTime);
        put16(h, d->dosDate);
        put32(h, e.crc);
        put32(h, bigCompressed ? k32 : uint32_t(e.compressed));
        put32(h, bigSize ? k32 : uint32_t(e.size));
        put16(h, uint16_t(e.name.size()));
        put16(h, uint16_t(extra.size()));
        put16(h, 0);                        // comment
        put16(h, 0);                        // disk
        put16(h, 0);                        // internal attributes
        put32(h, uint32_t(0100644) << 16);  // regular file, rw-r--r--
        put32(h, bigOffset ? k32 : uint32_t(e.offset));
        h += e.name;
        h += extra;
        d->write(h);
    }
    const uint64_t cdSize = d->offset - cdStart;
    const uint64_t count = d->entries.size();
    std::string tail;
    const bool zip64End = count >= 0xffff || cdStart >= limit || cdSize >= limit;
    if (zip64End) {
        const uint64_t recordAt = d->offset;
        put32(tail, 0x06064b50);
        put64(tail, 44);
        put16(tail, (3 << 8) | 45);
        put16(tail, 45);
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, cdSize);
        put64(tail, cdStart);
        put32(tail, 0x07064b50);
        put32(tail, 0);
        put64(tail, recordAt);
        put32(tail, 1);
    }
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, count >= 0xffff ? 0xffff : uint16_t(count));
    put16(tail, count >= 0xffff ? 0xffff : uint16_t(count));
    put32(tail, cdSize >= limit ? k32 : uint32_t(cdSize));
    put32(tail, cdStart >= limit ? k32 : uint32_t(cdStart));
    put16(tail, 0);
    d->write(tail);
    if (::fsync(d->fd) != 0) {
        const int err = errno;
        throw Error(
            QStringLiteral("ファイルをディスクに書き出せませんでした: %1 (%2)").arg(d->path, systemMessage(err)));
    }
    const int fd = d->fd;
    d->fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        throw Error(QStringLiteral("ファイルを閉じられませんでした: %1 (%2)").arg(d->path, systemMessage(err)));
    }
}

}  // namespace saku
