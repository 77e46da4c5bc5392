#pragma once
#include <QCoreApplication>
#include <QProgressDialog>
#include <QString>

#include <algorithm>

// Progress with Cancel for long lists put on paper; the dialog appears only when the work takes
// a while. The caller's render() calls it once per page.
class PageProgress
{
public:
    PageProgress(QWidget *parent, const QString &label)
        : dialog(parent)
    {
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setLabelText(label);
        dialog.setMinimumDuration(1000);
        dialog.setRange(0, 0);
    }
    bool operator()(int done, int total)
    {
        dialog.setRange(0, total);
        dialog.setValue(std::min(done, total));
        QCoreApplication::processEvents();
        return !dialog.wasCanceled();
    }
    bool cancelled() const { return dialog.wasCanceled(); }

private:
    QProgressDialog dialog;
};
