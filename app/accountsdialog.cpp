/*
 * Shows every account in a read-only table that allows one selected row, and turns each side
 * button into one Accounts call. Each action takes the selected row's name through selectedName,
 * calls the matching Accounts function and passes its outcome to report. report shows any message,
 * then refresh reloads the table, selects the same name again and updates the buttons. Buttons are
 * set from a fresh find of the selected account, not from the table's cells. The administrator's
 * own account cannot be disabled or given another role.
 */
#include "accountsdialog.h"

#include "app/accounts.h"
#include "app/logindialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QStringList roleTexts()
{
    // The three roles offered, in this order; roleOfText maps a chosen text back to its role, and
    // any other text to Role::None.
    return {Access::roleText(Access::Role::Operator), Access::roleText(Access::Role::Supervisor),
            Access::roleText(Access::Role::Administrator)};
}

Access::Role roleOfText(const QString &text)
{
    for (Access::Role r : {Access::Role::Operator, Access::Role::Supervisor, Access::Role::Administrator}) {
        if (Access::roleText(r) == text)
            return r;
    }
    return Access::Role::None;
}
}

AccountsDialog::AccountsDialog(QSqlDatabase database, QWidget *parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("Accounts"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Columns follow the Column enum; refresh fills the cells in the same order.
    list = new QTableWidget(0, ColumnCount);
    list->setHorizontalHeaderLabels(
        {tr("Name"), tr("Role"), tr("Enabled"), tr("Locked"), tr("Must change password"), tr("Password changed")});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    addAct = new QPushButton(tr("Add..."));
    enableAct = new QPushButton(tr("Disable"));
    unlockAct = new QPushButton(tr("Unlock"));
    resetAct = new QPushButton(tr("Reset password..."));
    roleAct = new QPushButton(tr("Change role..."));
    auto *side = new QVBoxLayout;
    for (QPushButton *button : {addAct, enableAct, unlockAct, resetAct, roleAct}) {
        // Without auto-default, pressing Enter in the dialog does not press a side button.
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addLayout(side);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(close);
    resize(760, 360);

    connect(addAct, &QPushButton::clicked, this, &AccountsDialog::addAccount);
    connect(enableAct, &QPushButton::clicked, this, &AccountsDialog::toggleEnabled);
    connect(unlockAct, &QPushButton::clicked, this, &AccountsDialog::unlockAccount);
    connect(resetAct, &QPushButton::clicked, this, &AccountsDialog::resetPassword);
    connect(roleAct, &QPushButton::clicked, this, &AccountsDialog::changeRole);
    connect(list, &QTableWidget::itemSelectionChanged, this, &AccountsDialog::updateButtons);
    // Called last, since refresh ends in updateButtons and needs every button to exist.
    refresh();
}

void AccountsDialog::refresh()
{
    // The name is taken before the rows are cleared, so the same account can be selected again
    // after the reload.
    const QString keep = selectedName();
    const std::optional<QList<Accounts::Account>> accounts = Accounts::list(db);
    list->setRowCount(0);
    // When the table cannot be read, the list stays empty and updateButtons disables the buttons;
    // no message is shown.
    if (!accounts) {
        updateButtons();
        return;
    }
    list->setRowCount(int(accounts->size()));
    auto yes = [](bool on) { return on ? tr("Yes") : tr("No"); };
    for (int r = 0; r < accounts->size(); ++r) {
        const Accounts::Account &a = accounts->at(r);
        const QStringList cells{a.name,
                                Access::roleText(a.role),
                                yes(a.enabled),
                                yes(a.locked()),
                                yes(a.mustChange),
                                a.passwordChangedAt.left(19).replace(QLatin1Char('T'), QLatin1Char(' '))};
        for (int c = 0; c < ColumnCount; ++c)
            list->setItem(r, c, new QTableWidgetItem(cells.at(c)));
        // An exact match, since both names come from the stored spelling.
        if (a.name == keep)
            list->selectRow(r);
    }
    // Every heading readable ("Must change password" is longer than its Yes and No).
    list->resizeColumnsToContents();
    updateButtons();
}

QString AccountsDialog::selectedName() const
{
    // With whole-row selection every cell of the row is selected, and only the Name column's item
    // gives the name; empty when nothing is selected.
    const QList<QTableWidgetItem *> items = list->selectedItems();
    for (QTableWidgetItem *item : items) {
        if (item->column() == Name)
            return item->text();
    }
    return QString();
}

void AccountsDialog::updateButtons()
{
    const QString name = selectedName();
    // Add is never disabled; the other four buttons need an existing account, and Unlock also
    // needs it locked.
    const std::optional<Accounts::Account> account = name.isEmpty() ? std::nullopt : Accounts::find(db, name);
    for (QPushButton *button : {enableAct, unlockAct, resetAct, roleAct})
        button->setEnabled(account.has_value());
    // Reads Enable only for a disabled account; with nothing selected it reads Disable and is
    // disabled.
    enableAct->setText(account && !account->enabled ? tr("Enable") : tr("Disable"));
    unlockAct->setEnabled(account && account->locked());
}

bool AccountsDialog::notOwnAccount(const QString &name)
{
    // Compared without regard to case, as account names are matched in the store.
    if (name.compare(Access::personName(), Qt::CaseInsensitive) != 0)
        return true;
    QMessageBox::warning(this, tr("Accounts"), tr("Your own account cannot be disabled nor given another role."));
    return false;
}

void AccountsDialog::report(int outcome, const QString &error)
{
    // outcome is an Accounts::Outcome passed as int. Done shows nothing, Exists and BadName warn,
    // and any other outcome, TooShort included, shows the error text, which stays empty for
    // outcomes that set none. The table is reloaded in every case.
    switch (Accounts::Outcome(outcome)) {
    case Accounts::Outcome::Done:
        break;
    case Accounts::Outcome::Exists:
        QMessageBox::warning(this, tr("Accounts"), tr("An account of that name exists already."));
        break;
    case Accounts::Outcome::BadName:
        QMessageBox::warning(this, tr("Accounts"), tr("That cannot be an account's name."));
        break;
    default:
        QMessageBox::critical(this, tr("Accounts"), tr("The account could not be changed: %1").arg(error));
        break;
    }
    refresh();
}

void AccountsDialog::addAccount()
{
    bool ok = false;
    const QString typed
        = QInputDialog::getText(this, tr("Add an account"), tr("Name:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    // Name and existence are checked before the role and password are asked for, so no password is
    // typed for a name that will be refused; Accounts::add checks both again.
    const QString name = Accounts::cleanName(typed);
    if (name.isEmpty()) {
        report(int(Accounts::Outcome::BadName), QString());
        return;
    }
    if (Accounts::find(db, name)) {
        report(int(Accounts::Outcome::Exists), QString());
        return;
    }
    const QString roleText = QInputDialog::getItem(this, tr("Add an account"), tr("Role:"), roleTexts(), 0, false, &ok);
    if (!ok)
        return;
    NewPasswordDialog password(tr("Add an account"),
                               tr("A first password for %1, to be changed at the first login.").arg(name), this);
    if (password.exec() != QDialog::Accepted)
        return;
    QString error;
    // mustChange is true for every account added here, so its owner chooses a new password at the
    // first login.
    report(int(Accounts::add(db, name, roleOfText(roleText), password.password(), true, &error)), error);
}

void AccountsDialog::toggleEnabled()
{
    const QString name = selectedName();
    const std::optional<Accounts::Account> account = Accounts::find(db, name);
    // A missing account returns silently; the own account returns after a warning.
    if (!account || !notOwnAccount(name))
        return;
    QString error;
    // Sets the opposite of the state find has just read.
    report(int(Accounts::setEnabled(db, name, !account->enabled, &error)), error);
}

void AccountsDialog::unlockAccount()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    QString error;
    // No own-account check here: an administrator may unlock or reset their own account.
    report(int(Accounts::unlock(db, name, &error)), error);
}

void AccountsDialog::resetPassword()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    NewPasswordDialog password(tr("Reset password"),
                               tr("A new password for %1, to be changed at the next login.").arg(name), this);
    if (password.exec() != QDialog::Accepted)
        return;
    QString error;
    report(int(Accounts::resetPassword(db, name, password.password(), &error)), error);
}

void AccountsDialog::changeRole()
{
    const QString name = selectedName();
    const std::optional<Accounts::Account> account = Accounts::find(db, name);
    if (!account || !notOwnAccount(name))
        return;
    bool ok = false;
    // indexOf gives -1 for a role not in the list, such as None; max turns that into 0, so
    // Operator is preselected.
    const int current = std::max(0, int(roleTexts().indexOf(Access::roleText(account->role))));
    const QString roleText
        = QInputDialog::getItem(this, tr("Change role"), tr("Role of %1:").arg(name), roleTexts(), current, false, &ok);
    if (!ok)
        return;
    QString error;
    report(int(Accounts::setRole(db, name, roleOfText(roleText), &error)), error);
}
