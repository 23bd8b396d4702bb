/*
 * Reads a data set from JSON text in one forward pass, without a tree of the whole document.
 * readDataFile maps a file and readDataText takes text in memory; both leave the work to
 * DataTextReader. Top-level members other than the reports are parsed one at a time into a small
 * object, each report becomes a Report as soon as it is reached, and Data::fromJson joins the two
 * at the end. Between reports the reader gives back pages it has passed and tells the progress.
 */
#include "formats/data_file.h"

#include "formats/json.h"
#include "platform/file_io.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace saku {

namespace {

// Nesting levels of the data file around a report's original: the data set,
// the report list and the report.
constexpr int kMaxNesting = int(kJsonMaxDepth);
// An original is measured apart from its surroundings, so the levels around it are taken off the
// limit beforehand.
constexpr int kOriginalNesting = kMaxNesting - Report::kOriginalDepth;

// Pages already read are handed back this often.
constexpr size_t kReleaseStep = size_t(16) << 20;

[[noreturn]] void syntaxError() { throw JsonParseError(QString::fromUtf8("JSONとして読み取れません")); }

[[noreturn]] void formatError(const char* key, const char* problem) {
    throw DataFormatError(QStringLiteral("データの形式が正しくありません（%1: %2）")
                              .arg(QString::fromUtf8(key), QString::fromUtf8(problem)));
}

class DataTextReader {
public:
    DataTextReader(std::string_view text, std::function<void(size_t)> release, const ReadProgress& progress)
        : text_(text), release_(std::move(release)), progress_(progress) {}

    Data read() {
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '{') {
            // Not an object (or not JSON): the whole reader gives the reason.
            return Data::fromJson(parseJson(text_));
        }
        ++pos_;
        Json top{JsonObject{}};
        // Stays unset when there is no "reports" member, which Data::fromJson is then left to
        // handle. A null member gives an empty list instead.
        std::optional<std::vector<Report>> reports;
        skipBlanks();
        if (peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                const std::string key = readKey();
                expect(':');
                skipBlanks();
                if (key == "reports") {
                    // Should the member occur twice, the later list replaces the earlier one.
                    reports = readReports();
                } else {
                    const size_t n = valueLength();
                    top.set(key, parseJson(text_.substr(pos_, n)));
                    pos_ += n;
                }
                skipBlanks();
                if (peek() == ',') {
                    ++pos_;
                    // The loop goes back to readKey, which demands a quote, so a trailing comma as
                    // in {"a":1,} is a syntax error.
                    skipBlanks();
                    continue;
                }
                expect('}');
                break;
            }
        }
        skipBlanks();
        // Only blanks may follow the closing brace.
        if (pos_ != text_.size()) syntaxError();
        report();
        if (reports) return Data::fromJson(top, std::move(*reports));
        return Data::fromJson(top);
    }

private:
    // At the end of the text this gives a NUL, which matches none of the expected characters, so
    // truncated input ends in a syntax error and not in a read past the end.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void skipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++pos_;
        }
    }

    void expect(char c) {
        skipBlanks();
        if (peek() != c) syntaxError();
        ++pos_;
    }

    // Finds where the value at the position ends without moving there; the caller advances.
    size_t valueLength() const {
        const size_t n = jsonValueLength(text_.substr(pos_));
        if (n == 0) syntaxError();
        return n;
    }

    // A member name; the position ends after it.
    std::string readKey() {
        if (peek() != '"') syntaxError();
        const size_t n = valueLength();
        const std::string_view raw = text_.substr(pos_, n);
        pos_ += n;
        if (raw.find('\\') == std::string_view::npos && isValidUtf8(raw))
            return std::string(raw.substr(1, raw.size() - 2));
        return parseJson(raw).asString();
    }

    std::vector<Report> readReports() {
        std::vector<Report> out;
        if (peek() != '[') {
            const size_t n = valueLength();
            // Parsed before the type is judged, so that broken JSON is reported as such and not as
            // a wrong type.
            const Json value = parseJson(text_.substr(pos_, n));
            pos_ += n;
            if (!value.isNull()) formatError("reports", "配列ではありません");
            return out;
        }
        ++pos_;
        skipBlanks();
        if (peek() == ']') {
            ++pos_;
            return out;
        }
        for (;;) {
            if (peek() != '{') {
                const size_t n = valueLength();
                // The result is dropped: the call is there to let a syntax error come before the
                // format error.
                parseJson(text_.substr(pos_, n));
                formatError("reports", "オブジェクトではありません");
            }
            // The index of the report about to be read, counted from 0; readReport puts it into a
            // range error.
            reportsRead_ = out.size();
            out.push_back(readReport());
            report();
            skipBlanks();
            if (peek() == ',') {
                ++pos_;
                skipBlanks();
                continue;
            }
            expect(']');
            return out;
        }
    }

    // One report object: its members without the original are read as a
    // document of their own, the original is kept as text.
    Report readReport() {
        // The text is copied in pieces around the original. For
        // {"id":"a","original":{"x":1},"n":2} the copy in rest_ is {"id":"a","original":{},"n":2},
        // and {"x":1} is kept aside.
        const size_t start = pos_;
        size_t copiedTo = start;
        // Being a member, the buffer can keep its capacity from one report to the next.
        rest_.clear();
        std::string_view original;
        bool canonical = false;
        ++pos_;
        skipBlanks();
        if (peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                const std::string key = readKey();
                expect(':');
                skipBlanks();
                // An original that is not an object, such as null, stays among the other members
                // and the kept text remains empty.
                if (key == "original" && peek() == '{') {
                    const std::string_view from = text_.substr(pos_);
                    // A canonical original can be kept as it stands, with no tree built. With a
                    // length of 0, or with invalid UTF-8, it goes through the parser further down.
                    size_t n = canonicalJsonLength(from, Report::kOriginalDepth, kOriginalNesting);
                    canonical = n > 0 && isValidUtf8(from.substr(0, n));
                    if (n == 0) n = valueLength();
                    original = from.substr(0, n);
                    // The rest keeps an empty object in its place.
                    rest_.append(text_.substr(copiedTo, pos_ - copiedTo));
                    rest_.append("{}");
                    pos_ += n;
                    copiedTo = pos_;
                } else {
                    pos_ += valueLength();
                }
                skipBlanks();
                if (peek() == ',') {
                    ++pos_;
                    skipBlanks();
                    continue;
                }
                expect('}');
                break;
            }
        }
        // Adds what follows the last cut, closing brace included; without an original this is the
        // whole report.
        rest_.append(text_.substr(copiedTo, pos_ - copiedTo));
        const Json fields = parseJson(rest_);
        JsonText kept;
        if (canonical)
            kept = JsonText::fromCanonical(std::string(original), Report::kOriginalDepth);
        else if (!original.empty())
            kept = JsonText(parseJson(original), Report::kOriginalDepth);
        try {
            return Report::fromJson(fields, std::move(kept));
        } catch (const DataRangeError& inner) {
            // Rethrown with the list's name, the report's fields and its index, which the inner
            // error lacks.
            throw inner.inList("reports", fields, reportsRead_);
        }
    }

    // Both steps are measured from the last call, so a text under 4 MiB causes no progress call.
    // It runs only between reports and at the end, when no view into the passed text is still in
    // use.
    void report() {
        if (release_ && pos_ >= released_ + kReleaseStep) {
            release_(pos_);
            released_ = pos_;
        }
        if (progress_ && pos_ >= reported_ + (size_t(4) << 20)) {
            progress_(int64_t(pos_), int64_t(text_.size()));
            reported_ = pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string rest_;
    size_t reportsRead_ = 0;
    std::function<void(size_t)> release_;
    size_t released_ = 0;
    // A reference, not a copy: the caller's function must outlive the reader.
    const ReadProgress& progress_;
    size_t reported_ = 0;
};

}  // namespace

Data readDataText(std::string_view text, const ReadProgress& progress) {
    return DataTextReader(text, {}, progress).read();
}

Data readDataFile(const QString& path, const ReadProgress& progress) {
    const ReadOnlyFile file(path);
    const int fd = file.fd();
    const size_t size = file.size();
    // mmap refuses a length of zero, so an empty file is read as empty text.
    if (size == 0) return readDataText({}, progress);

    // The file is mapped and read in order; pages already read are given
    // back as the reading goes on, so the memory held is the data set itself.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) throw Error(QString::fromUtf8("ファイルを読み込めません: %1").arg(path));
    // Unmaps on a throw as well. Declared after the file, it runs before the descriptor is closed.
    struct Unmapper {
        void* p;
        size_t n;
        ~Unmapper() { ::munmap(p, n); }
    } unmapper{mapped, size};
#ifdef MADV_SEQUENTIAL
    ::madvise(mapped, size, MADV_SEQUENTIAL);
#endif
    const char* base = static_cast<const char*>(mapped);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    auto release = [base, page](size_t upTo) {
#ifdef MADV_DONTNEED
        // Rounded down to whole pages, so the page at the position stays: with pages of 4096
        // bytes, 10000 gives 8192. A dropped page would be loaded from the file again if touched.
        const size_t n = upTo / page * page;
        if (n > 0) ::madvise(const_cast<char*>(base), n, MADV_DONTNEED);
#else
        (void)base;
        (void)page;
        (void)upTo;
#endif
    };
    return DataTextReader(std::string_view(base, size), release, progress).read();
}

}  // namespace saku
