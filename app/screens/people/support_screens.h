#pragma once

// The external support detail and the company detail dialogs, and the
// company management (rename, retire, delete).

#include "core/support_figures.h"

#include <QDialog>
#include <QString>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace saku {

class ShellContext;

// The worker's dialog: figures computed once when it opens, the sites and
// the entries behind them. Modal; returns when closed. Nothing for an
// unknown id.
void showSupportDetail(ShellContext& ctx, const QString& supportId);

// The company's dialog with its period filter; it recomputes on every
// rebuild (after a period change or a rename). Modal; returns when closed.
void showCompanyDetail(ShellContext& ctx, const QString& companyId);

// The management menu of a company ("会社名を編集", "状態変更・削除") and
// what the choice starts.
void manageExternalSupportCompany(ShellContext& ctx, const QString& companyId);

// Asks for the new name and renames the company (with its workers'
// affiliation). Returns whether it was renamed.
bool renameExternalSupportCompany(ShellContext& ctx, const QString& companyId);

// Start-up review: "SAKU_MANAGER_REVIEW_SUPPORT_COMPANY" = "1" opens the
// detail of the first company, "SAKU_MANAGER_REVIEW_SUPPORT_DETAIL" = "1"
// the detail of the first external support worker.
void reviewSupportCompany(ShellContext& ctx);
void reviewSupportDetail(ShellContext& ctx);

// The dialog of one worker, built but not shown (the caller owns it).
class SupportDetailDialog : public QDialog {
    Q_OBJECT
public:
    SupportDetailDialog(ShellContext& ctx, const ExternalSupport& support, QWidget* parent);

private:
    ShellContext& ctx_;
};

// The dialog of one company, built but not shown (the caller owns it).
class CompanyDetailDialog : public QDialog {
    Q_OBJECT
public:
    // Follows every save of the data set while it exists.
    CompanyDetailDialog(ShellContext& ctx, const QString& companyId, QWidget* parent);

    const SupportPeriod& period() const { return period_; }
    // Asks for a new start or end with the date picker; a picked date
    // rebuilds the content.
    void pickStart();
    void pickEnd();
    // Builds the content again from the data set (closes the dialog when
    // the company no longer exists).
    void rebuild();

private:
    ShellContext& ctx_;
    QString companyId_;
    SupportPeriod period_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace saku
