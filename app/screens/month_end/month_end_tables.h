#pragma once

// The table models of the month-end tabs: each holds the figures of one
// month as the month-end rules computed them and shows them in a QTableView.

#include "core/month_end.h"

#include <QAbstractTableModel>
#include <vector>

namespace saku {

// "出面表": one row per person, then the totals row.
class AttendanceTableModel : public QAbstractTableModel {
public:
    // Columns before and after the days.
    static constexpr int kLeadingColumns = 3;   // 区分, 会社, 氏名
    static constexpr int kTrailingColumns = 3;  // 出面日数, 人工計, 人工代

    AttendanceTableModel(AttendanceSheet sheet, QObject* parent);

    const AttendanceSheet& sheet() const { return sheet_; }
    // The column of a day of the month (1 …).
    int dayColumn(int day) const { return kLeadingColumns + day - 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    AttendanceSheet sheet_;
};

// "応援会社別明細": the statements one after the other, each with its
// heading, its lines, the subtotals per worker and per site and its total.
class StatementTableModel : public QAbstractTableModel {
public:
    enum class LineKind { heading, line, workerSubtotal, siteSubtotal, total, unratedNote };

    StatementTableModel(std::vector<SupportStatement> statements, QObject* parent);

    const std::vector<SupportStatement>& statements() const { return statements_; }
    LineKind kindAt(int row) const { return rows_[size_t(row)].kind; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        LineKind kind;
        size_t statement;
        size_t item;  // the line, worker or site of the statement
    };
    QString text(const Row& row, int column) const;

    std::vector<SupportStatement> statements_;
    std::vector<Row> rows_;
};

// "時間外の目安": the employees with a flag first.
class OvertimeTableModel : public QAbstractTableModel {
public:
    OvertimeTableModel(OvertimeWatch watch, QObject* parent);

    const OvertimeWatch& watch() const { return watch_; }
    const OvertimeRow& rowAt(int row) const { return *order_[size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    OvertimeWatch watch_;
    std::vector<const OvertimeRow*> order_;
};

}  // namespace saku
