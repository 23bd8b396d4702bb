/*
 * Turns the month-end sheets into CSV texts and hands a finished text to the Exporter for writing.
 * Each builder grows one string through appendLine, which tells from the string being empty
 * whether the byte order mark or a line break comes first. statementsCsv reuses statementCsv for
 * each company and joins the results. The sheets bring their own sums and day headings; here they
 * are put in column order and formatted.
 */
#include "formats/month_end_csv.h"

#include "core/format.h"
#include "formats/exporter.h"

namespace saku {

namespace {

// The break goes in front of each later line, so a text ends without one and whoever joins two
// texts has to add it.
void appendLine(QString& out, const QStringList& fields) {
    if (!out.isEmpty())
        out += QLatin1String("\r\n");
    else
        out += QChar(0xFEFF);
    out += Exporter::csvLine(fields);
}

QString number(int64_t value) { return QString::number(value); }

}  // namespace

QString attendanceCsv(const AttendanceSheet& sheet) {
    QString out;
    QStringList header{QStringLiteral("区分"), QStringLiteral("会社"), QStringLiteral("氏名")};
    for (const MonthDay& day : sheet.days) header << day.header();
    header << QStringLiteral("出面日数") << QStringLiteral("人工計") << QStringLiteral("人工代");
    appendLine(out, header);
    for (const AttendanceRow& row : sheet.rows) {
        QStringList fields{label(row.kind), row.company, row.name};
        for (int64_t m : row.minutes) fields << sheet.dayText(m);
        QString cost;
        // A row of kind other stays blank here; for the rest a missing cost is spelled out, so
        // that it can't be read as zero.
        if (row.kind != AttendanceKind::other) cost = row.cost ? number(*row.cost) : QStringLiteral("算出未完了");
        fields << QString::number(row.days) << sheet.manDayTotalText(row.totalMinutes) << cost;
        appendLine(out, fields);
    }
    QStringList totals{QStringLiteral("合計"), QString(), QString()};
    for (int64_t m : sheet.totals.minutes) totals << sheet.dayText(m);
    // The last field is blank to keep the header's width: with 30 days both lines have 3 + 30 + 3
    // = 36 fields.
    totals << QString::number(sheet.totals.days) << sheet.manDayTotalText(sheet.totals.totalMinutes) << QString();
    appendLine(out, totals);
    return out;
}

QString statementCsv(const SupportStatement& st) {
    QString out;
    appendLine(out,
               {QStringLiteral("日付"), QStringLiteral("現場"), QStringLiteral("氏名"), QStringLiteral("報告者"),
                QStringLiteral("作業時間"), QStringLiteral("人工"), QStringLiteral("単価"), QStringLiteral("金額")});
    const QString unrated = QStringLiteral("未設定");
    for (const StatementLine& line : st.lines)
        appendLine(out, {formatDate(line.date), line.siteName, line.name, line.reporter,
                         formatHoursMinutes(line.minutes), formatManDays(st.manDays(line.minutes)),
                         line.rate ? number(*line.rate) : unrated, line.amount ? number(*line.amount) : QString()});
    // Fills the same eight columns as a statement line; reporter and rate stay blank, since a sum
    // has no single one.
    auto subtotal = [&](const QString& what, const QString& site, const QString& person, int64_t minutes,
                        int64_t amount) {
        appendLine(out, {what, site, person, QString(), formatHoursMinutes(minutes), formatManDays(st.manDays(minutes)),
                         QString(), number(amount)});
    };
    for (const StatementSubtotal& w : st.workers)
        subtotal(QStringLiteral("氏名別小計"), QString(), w.name, w.minutes, w.amount);
    for (const StatementSubtotal& s : st.sites)
        subtotal(QStringLiteral("現場別小計"), s.name, QString(), s.minutes, s.amount);
    subtotal(QStringLiteral("合計"), QString(), QString(), st.minutes, st.amount);
    if (st.unratedLines > 0)
        appendLine(out, {QStringLiteral("単価未設定の%1件は金額に含みません").arg(st.unratedLines)});
    return out;
}

QString statementsCsv(const std::vector<SupportStatement>& statements) {
    if (statements.empty()) return statementCsv(SupportStatement());
    QString out;
    for (const SupportStatement& st : statements) {
        // The statement before ends without a break, so this one closes its last line, and the one
        // appendLine adds makes the empty line between the two.
        if (!out.isEmpty()) out += QLatin1String("\r\n");
        appendLine(out, {st.companyName, monthTitle(st.month)});
        QString sheet = statementCsv(st);
        // Each statement text starts with its own byte order mark; left inside the joined text it
        // would be a stray character before the first heading.
        if (sheet.startsWith(QChar(0xFEFF))) sheet.remove(0, 1);
        out += QLatin1String("\r\n") + sheet;
    }
    return out;
}

QString overtimeCsv(const OvertimeWatch& watch) {
    QString out;
    appendLine(out, {QStringLiteral("氏名"), QStringLiteral("時間外"), QStringLiteral("休日労働"),
                     QStringLiteral("合計"), QStringLiteral("2〜6か月平均の最大"), QStringLiteral("年累計"),
                     QStringLiteral("45時間超の回数"), QStringLiteral("注意")});
    for (const OvertimeRow* row : watch.tableOrder())
        appendLine(out, {row->name, formatHoursMinutes(row->overtimeMinutes), formatHoursMinutes(row->holidayMinutes),
                         formatHoursMinutes(row->totalMinutes()), formatHoursMinutes(row->maxAverageMinutes),
                         formatHoursMinutes(row->yearOvertimeMinutes), QString::number(row->monthsOver45),
                         row->flagTexts().join(QStringLiteral("、"))});
    return out;
}

void writeMonthEndCsv(const QString& path, const DataSet& store, const QString& text) {
    Exporter::writeCsvText(path, store, text);
}

}  // namespace saku
