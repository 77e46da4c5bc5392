#pragma once
#include <QJsonObject>
#include <QSqlDatabase>
#include <QWidget>

class QModelIndex;
class QSqlTableModel;
class QToolButton;
class AuditedTableModel;
class CellTableView;
class ComboxDelegate;

// The Program tab: test points with their limits. A program's number is its row position, which
// the plans refer to; every removal is announced so that the plans can follow.
class ProgramEdit : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxPrograms = 1999;

    explicit ProgramEdit(QWidget *parent = nullptr);
    ~ProgramEdit() override;

    // False while a newly added row is still incomplete.
    bool valid = true;
    // A new program is held in the page until Location, Surface, Lower and Upper are valid, then
    // written with one entry. The row it is held in, or -1.
    int heldRow() const;
    int programCount = 0;
    QSqlTableModel *model() const { return programModel; }

    // Exposed for tests that drive the page like a user.
    CellTableView *view() const { return programView; }
    QToolButton *addButton() const { return progAddButton; }
    QToolButton *removeButton() const { return progRemoveButton; }
    QToolButton *suggestButton() const { return progSuggestButton; }

    // New limits for one program, taken the way an accepted edit of its limit cells is: the same
    // rules, the same write through the page's model, and the plans told as after any edit.
    // key holds the row's Location, Surface, Lower and Upper as the caller read them; a row that
    // no longer holds them is left alone.
    // NoReason: the person cancelled the question for the change's reason; nothing was written.
    enum class LimitChange { Written, RowChanged, OutOfRange, OutOfOrder, Duplicate, WriteFailed, NoReason };
    // `basis` (what the limits were worked out from) goes into the change's audit entry.
    LimitChange setLimits(int row, const QStringList &key, int lower, int upper, const QJsonObject &basis = {});

signals:
    void progDelete(int count);
    void progNew();

public slots:
    void loadData();

private slots:
    void progAdd();
    void progRemove();
    void showme();
    void editNext(const QModelIndex &index);
    void itemInvalidProcess(const QModelIndex &index, const QString &oldText, int code);
    void enterEditor(const QModelIndex &index);
    void exitEditorProcess(const QModelIndex &index);
    void nameOverflow();
    void suggestLimits();

private:
    void fetchAll();
    // A new program left incomplete (another row chosen, another program added, the table read
    // again, the page closed) is written as it stands: nothing typed is lost.
    void keepHeldProgram();
    void removeProgram(int row);
    bool pageActive() const;

    CellTableView *programView = nullptr;
    QSqlTableModel *programModel = nullptr;
    AuditedTableModel *auditedModel = nullptr;
    bool droppingHeld = false;
    QSqlDatabase db;
    ComboxDelegate *delegate = nullptr;
    QToolButton *progAddButton = nullptr;
    QToolButton *progRemoveButton = nullptr;
    QToolButton *progSuggestButton = nullptr;
};
